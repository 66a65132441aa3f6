#pragma once
// The space lines of the new-download dialogs: what a folder's file system offers against what a
// download or an installation needs, as the line's text and look.

#include <QString>

#include <cstdint>

class CSkinStatic;

struct SpaceLine {
    QString text;
    bool warning = false;   // the warning look; OK stays disabled
    bool accepted = false;  // the folder can take the file
    QString drive;          // where the folder's file system is mounted
    int64_t freeSpace = -1;
};

// 4 GiB: the largest file a FAT file system cannot hold.
inline constexpr int64_t kFatFileLimit = 4'294'967'296;

// The download line for a folder as typed: "请输入有效目录" for a folder that is not an absolute
// path or whose free space cannot be read, with what is wrong for a name too long for the file
// system or one that names a file (FolderNameUse); the FAT refusal for a file of 4 GiB or more;
// else the size against the free space, with "  磁盘空间不足！" when it does not fit.
SpaceLine DownloadSpaceLine(const QString& folder, int64_t size);

// The install line.  On the file system of the download folder the download takes its part
// first: the space expected is the free space less the download.
SpaceLine InstallSpaceLine(const QString& folder, int64_t installSize,
                           const QString& downloadFolder, int64_t downloadSize);

// Draws the line with border and fill, centred on one line, in the normal or warning colours.
void ApplySpaceLook(CSkinStatic* line, bool warning);

// The folder as the probe and the file functions take it; empty when it cannot be one.
std::string FolderForProbe(const QString& folder);
