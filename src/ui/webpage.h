#pragma once
// PLACEHOLDER: the web page (the embedded browser) comes with its own screen work.  Until then a
// page only remembers the address it was sent to.

#include "skin/skinframe.h"

#include <QString>

class CWebPage : public CSkinFrame {
public:
    explicit CWebPage(QWidget* parent = nullptr) : CSkinFrame(parent) {}
    void Navigate(const QString& url) { m_url = url; }
    const QString& Url() const { return m_url; }

private:
    QString m_url;
};
