#include "filepicker.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QTreeView>

namespace {

// Columns as QFileSystemModel has them: name, size, kind, date.
constexpr int kFirstValueColumn = 1;
constexpr int kLastValueColumn = 3;

// The folder the last accepted picker of this run ended in (GUI thread only).
QString& LastFolder() {
    static QString folder;
    return folder;
}

// The picker's list with the kind of a folder and the modification dates in the application's
// locale.
class LocalFileTexts : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (files == nullptr || role != Qt::DisplayRole)
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        if (index.column() == 2 && files->isDir(source)) return QStringLiteral("文件夹");
        if (index.column() == 3)
            return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
        return QIdentityProxyModel::data(index, role);
    }
};

// Qt sizes the size, kind and date columns for short Latin texts; in the client's font the sizes
// and dates are wider.  Each time a folder's entries are in, those columns take the width of
// their widest text (and title); the name column keeps the rest and elides.
void FitValueColumns(QFileDialog& picker) {
    auto* view = picker.findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* files = picker.findChild<QFileSystemModel*>();
    if (view == nullptr || files == nullptr) return;
    auto fit = [view] {
        for (int column = kFirstValueColumn; column <= kLastValueColumn; ++column)
            view->resizeColumnToContents(column);
    };
    QObject::connect(files, &QFileSystemModel::directoryLoaded, view, fit);
    fit();
}

QString RunPicker(QFileDialog& picker) {
    picker.setProxyModel(new LocalFileTexts(&picker));
    FitValueColumns(picker);
    if (picker.exec() != QDialog::Accepted || picker.selectedFiles().isEmpty()) return QString();
    return picker.selectedFiles().constFirst();
}

}  // namespace

QString NearestExistingPath(const QString& path) {
    if (!QDir::isAbsolutePath(path)) return {};
    QFileInfo info(QDir::cleanPath(path));
    while (!info.exists()) {
        const QString parent = info.absolutePath();
        if (parent == info.absoluteFilePath()) return {};
        info = QFileInfo(parent);
    }
    return info.absoluteFilePath();
}

QString PickerStartFolder(const QString& start) {
    const QFileInfo near(NearestExistingPath(start.trimmed()));
    if (near.isDir()) return near.absoluteFilePath();
    if (near.isFile()) return near.absolutePath();
    if (!LastFolder().isEmpty() && QFileInfo(LastFolder()).isDir()) return LastFolder();
    return QDir::homePath();
}

QString PickExistingFolder(QWidget* parent, const QString& title, const QString& start) {
    QFileDialog picker(parent, title, PickerStartFolder(start));
    picker.setFileMode(QFileDialog::Directory);
    picker.setOption(QFileDialog::ShowDirsOnly);
    const QString folder = RunPicker(picker);
    if (!folder.isEmpty()) LastFolder() = folder;
    return folder;
}

QString PickFileToOpen(QWidget* parent, const QString& title, const QString& start) {
    QFileDialog picker(parent, title, PickerStartFolder(start));
    picker.setFileMode(QFileDialog::ExistingFile);
    const QFileInfo startFile(start.trimmed());
    if (QDir::isAbsolutePath(start.trimmed()) && startFile.isFile())
        picker.selectFile(startFile.absoluteFilePath());
    const QString file = RunPicker(picker);
    if (!file.isEmpty()) LastFolder() = QFileInfo(file).absolutePath();
    return file;
}
