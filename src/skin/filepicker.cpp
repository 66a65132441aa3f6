#include "filepicker.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>

namespace {

// The picker's list with the kind of a folder and the modification dates in the application's
// locale.  Columns as QFileSystemModel has them: name, size, kind, date.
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

QString RunPicker(QFileDialog& picker) {
    picker.setProxyModel(new LocalFileTexts(&picker));
    if (picker.exec() != QDialog::Accepted || picker.selectedFiles().isEmpty()) return QString();
    return picker.selectedFiles().constFirst();
}

}  // namespace

QString PickExistingFolder(QWidget* parent, const QString& title, const QString& start) {
    QFileDialog picker(parent, title, start);
    picker.setFileMode(QFileDialog::Directory);
    picker.setOption(QFileDialog::ShowDirsOnly);
    return RunPicker(picker);
}

QString PickFileToOpen(QWidget* parent, const QString& title, const QString& start) {
    QFileDialog picker(parent, title, start);
    picker.setFileMode(QFileDialog::ExistingFile);
    return RunPicker(picker);
}
