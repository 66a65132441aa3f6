/*
 * Works out the one-line verdict on a chosen folder: whether its file system can take a download
 * or an installation, and the text and colours that say so. Probe turns the typed name into facts
 * about the volume, Refusal rejects what no amount of space can cure, and the two public functions
 * then compare sizes. A non-empty text from Refusal ends the work early, with accepted still
 * false.
 */
#include "transfer/spaceline.h"

#include "platform/codepage.h"
#include "services/apphelpers.h"
#include "skin/skinstatic.h"
#include "transfer/volumeprobe.h"

namespace {

QString SizeText(int64_t size) {
    return QString::fromStdU16String(FormatSizeText(size));
}

struct Volume {
    bool valid = false;
    FolderUse use = FolderUse::kCannotBeMade;  // what the folder's name tells
    int64_t freeSpace = -1;
    int kind = 0;
    QString drive;
};

// valid is set only once the free space has been read, so an early return for an unusable name or
// a failed reading leaves it false; the caller still learns the reason from use.
Volume Probe(const QString& folder) {
    Volume volume;
    const std::string path = FolderForProbe(folder);
    if (path.empty()) return volume;
    volume.use = FolderNameUse(path);
    if (volume.use != FolderUse::kUsable) return volume;
    const VolumeProbe& probe = CurrentVolumeProbe();
    volume.freeSpace = probe.freeSpace(path);
    if (volume.freeSpace < 0) return volume;
    volume.valid = true;
    volume.kind = probe.fileSystem(path);
    volume.drive = QString::fromStdString(platform::Utf8FromCp936(probe.mountPoint(path)));
    return volume;
}

// The line of a folder that cannot be used whatever the space: not readable, or FAT for a file of
// 4 GiB (fatText with the size and the drive).  An empty text when neither.
SpaceLine Refusal(const Volume& volume, int64_t size, const QString& fatText) {
    SpaceLine line;
    line.drive = volume.drive;
    line.freeSpace = volume.freeSpace;
    if (!volume.valid) {
        line.text =
            volume.use == FolderUse::kNameTooLong ? QStringLiteral("目录名太长，请输入有效目录")
            : volume.use == FolderUse::kIsFile ? QStringLiteral("这是一个文件，请输入有效目录")
                                               : QStringLiteral("请输入有效目录");
        line.warning = true;
    } else if (size >= kFatFileLimit && volume.kind == 1) {
        line.text = fatText.arg(SizeText(size), volume.drive);
        line.warning = true;
    }
    return line;
}

}  // namespace

// Relative names and names that CP936 cannot express come back empty, which Probe treats as an
// unusable folder.
std::string FolderForProbe(const QString& folder) {
    const QString trimmed = folder.trimmed();
    if (!trimmed.startsWith(QLatin1Char('/'))) return {};
    return platform::StrictCp936FromUtf8(trimmed.toStdString()).value_or(std::string());
}

SpaceLine DownloadSpaceLine(const QString& folder, int64_t size) {
    const Volume volume = Probe(folder);
    SpaceLine line =
        Refusal(volume, size, QStringLiteral("下载所需磁盘空间: %1   %2盘不支持超过4G的文件！"));
    if (!line.text.isEmpty()) return line;
    line.text = QStringLiteral("下载所需磁盘空间: %1   %2盘可用空间: %3")
                    .arg(SizeText(size), volume.drive, SizeText(volume.freeSpace));
    // Free space exactly equal to the size is accepted.
    line.accepted = volume.freeSpace >= size;
    if (!line.accepted) line.text += QStringLiteral("  磁盘空间不足！");
    line.warning = !line.accepted;
    return line;
}

SpaceLine InstallSpaceLine(const QString& folder, int64_t installSize,
                           const QString& downloadFolder, int64_t downloadSize) {
    const Volume volume = Probe(folder);
    SpaceLine line =
        Refusal(volume, installSize,
                QStringLiteral("安装所需磁盘空间: %1   %2盘为FAT32格式，不支持超过4G的文件！"));
    if (!line.text.isEmpty()) return line;
    int64_t expected = volume.freeSpace;
    bool shortOfSpace = installSize > volume.freeSpace;
    const Volume download = Probe(downloadFolder);
    // Both needs count only when the two folders share a mount point. With 10 GiB free, a 3 GiB
    // download and an 8 GiB installation, 7 GiB is expected and 11 is more than 10, so the line
    // warns, though 8 alone would fit.
    if (download.valid && download.drive == volume.drive) {
        expected = volume.freeSpace - downloadSize;
        shortOfSpace = downloadSize + installSize > volume.freeSpace;
    }
    line.text = QStringLiteral("安装所需磁盘空间: %1   %2盘预计可用空间: %3")
                    .arg(SizeText(installSize), volume.drive, SizeText(expected));
    if (shortOfSpace) line.text += QStringLiteral("  磁盘空间不足！");
    line.accepted = !shortOfSpace;
    line.warning = shortOfSpace;
    return line;
}

void ApplySpaceLook(CSkinStatic* line, bool warning) {
    if (!line) return;
    line->SetDrawStyle(2);
    line->SetCaptionFormat(DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    // COLORREF 0xFFFCED / 0xE4D890, and 0xF2F2FF / 0xB7B7F5 for a warning.
    line->SetBorderColor(warning ? QColor(0xF5, 0xB7, 0xB7) : QColor(0x90, 0xD8, 0xE4));
    // A COLORREF keeps blue in its high byte, so 0xFFFCED becomes red 0xED, green 0xFC, blue 0xFF.
    line->SetFillColor(warning ? QColor(0xFF, 0xF2, 0xF2) : QColor(0xED, 0xFC, 0xFF));
}
