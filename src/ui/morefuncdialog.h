#pragma once
// PLACEHOLDER: the more-functions drop-down of a game tile (news and tools) comes with its own
// screen work.  Until then it is an empty popup that collects what it is given.

#include "skin/popupdialog.h"

#include <QString>

class CMoreFuncDialog : public CPopupDialog {
public:
    explicit CMoreFuncDialog(QWidget* parent = nullptr) : CPopupDialog(parent) { resize(260, 200); }
    void Clear() { m_count = 0; }
    void AddNews(const QString&, const QString&, const QString&) { ++m_count; }
    void AddTool(const QString&, const QString&, const QString&) { ++m_count; }
    int ItemCount() const { return m_count; }

private:
    int m_count = 0;
};
