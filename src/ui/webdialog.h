#pragma once
// PLACEHOLDER: the web popup dialog (a page in a window of its own) comes with its own screen
// work.  Until then it is an empty popup of the requested size and title, run modally.

#include "skin/popupdialog.h"

#include <QString>

class CWebDialog : public CPopupDialog {
public:
    explicit CWebDialog(QWidget* parent = nullptr) : CPopupDialog(parent) {}
    void SetSize(int width, int height) { resize(width, height); }
    void SetUrl(const QString& url) { m_url = url; }
    void SetTitle(const QString& title) { setWindowTitle(title); }
    const QString& Url() const { return m_url; }

private:
    QString m_url;
};
