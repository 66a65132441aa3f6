/*
 * Prepares texts and addresses for display: captions lose mnemonics, label and tip texts lose
 * markup, and an address comes back trimmed or, when refused, as an empty string.
 */
#include "ui/app/platformtext.h"

#include "skin/drawhelpers.h"
#include "skin/skinbutton.h"
#include "skin/skinstatic.h"

#include <QKeySequence>
#include <QUrl>

void SetPlainCaption(CSkinButton* button, const QString& text) {
    button->setText(text);
    // setText takes an "&" as a mnemonic and grabs a shortcut for it: drop it.
    button->setShortcut(QKeySequence());
    button->SetCaptionFormat(button->CaptionFormat() | DT_NOPREFIX);
}

void SetPlainCaption(CSkinStatic* label, const QString& text) {
    // Set before the text, so that the text is not first examined for markup.
    label->setTextFormat(Qt::PlainText);
    label->SetCaptionFormat(label->CaptionFormat() | DT_NOPREFIX);
    label->setText(text);
}

QString WebPageUrl(const QString& url) {
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty()) return {};
    const QString scheme = parsed.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return {};
    return url.trimmed();
}

QString PlainToolTip(const QString& text) {
    if (text.isEmpty()) return {};
    // The tag makes Qt read the tip as rich text, where the escaped "a<b" shows literally.
    return QStringLiteral("<span>") + text.toHtmlEscaped() + QStringLiteral("</span>");
}
