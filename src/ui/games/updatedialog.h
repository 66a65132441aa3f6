#pragma once
// The update notice of a game: the versions of the game in a list under a fixed notice text.

#include "skin/popupdialog.h"

#include <QString>

class CSkinList;

class CUpdateDialog : public CPopupDialog {
    Q_OBJECT

public:
    enum : int { IDC_ICON = 1146, IDC_TEXT = 1147, IDC_OK = 1004, IDC_CANCEL = 1003,
                 IDC_LIST = 1144 };

    explicit CUpdateDialog(QWidget* parent = nullptr);

    void AddUpdateItem(const QString& version, const QString& date, const QString& size,
                       const QString& description);
    void AddVersionRow(const QString& version, const QString& date);
    CSkinList* List() const { return m_list; }
    int RowCount() const { return m_nRows; }

protected:
    bool OnInitDialog() override;

private:
    CSkinList* m_list;
    CSkinButton* m_ok;
    CSkinButton* m_cancel;
    int m_nRows = 0;
};
