#pragma once
// Texts and addresses that come from the platform (game names, categories, news titles, tool
// links) are shown as they stand: never as markup, never with "&" making a keyboard shortcut.
// Their addresses open only as the client's own web pages, and only over http or https.

#include <QString>

#include <string>

class CSkinButton;
class CSkinStatic;

void SetPlainCaption(CSkinButton* button, const QString& text);
void SetPlainCaption(CSkinStatic* label, const QString& text);

// The address when it is an absolute http or https URL with a host; otherwise empty.
QString WebPageUrl(const QString& url);
inline QString WebPageUrl(const std::u16string& url) {
    return WebPageUrl(QString::fromStdU16String(url));
}

// A tool tip that shows the text as it stands (tips are taken as markup when they look like it).
QString PlainToolTip(const QString& text);
