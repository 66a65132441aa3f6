/*
 * Draws a caption as a link and opens a page on click; SetLink only stores the target, which the
 * click handler reads when it runs, so a link can be changed without reconnecting.
 */
#include "linkbutton.h"

#include "pageopener.h"

#include <QPainter>

CLinkButton::CLinkButton(QWidget* parent) : CSkinButton(QStringLiteral("GeneralButton"), parent) {
    m_uCaptionFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
    // Connected first: the page is asked for before anyone else hears of the click.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!m_strUrl.isEmpty()) OpenWebPage(m_strTitle, m_strUrl);
    });
}

void CLinkButton::SetLink(const QString& title, const QString& url) {
    m_strTitle = title;
    m_strUrl = url;
}

void CLinkButton::SetTextColor(const QColor& color) {
    m_crText = color;
    update();
}

void CLinkButton::SetHoverColor(const QColor& color) {
    m_crHover = color;
    update();
}

void CLinkButton::DrawImage(QPainter& /*dc*/, const SkinImagePtr& /*image*/) {}

void CLinkButton::DrawCaption(QPainter& dc, const QString& caption) {
    if (caption.isEmpty()) return;
    dc.save();
    if (isEnabled()) {
        // A copy, so that underlining leaves the font behind m_pFont unchanged.
        QFont underlined = m_pFont != nullptr ? *m_pFont : font();
        underlined.setUnderline(true);
        dc.setFont(underlined);
    } else {
        dc.setFont(font());
    }
    // Hover wins over checked, and checked over the normal colour; a disabled caption is engraved
    // and does not use it.
    const QColor color = m_bHover ? m_crHover : m_bChecked ? QColor(Qt::red) : m_crText;
    DrawControlCaption(&dc, rect(), caption, m_uCaptionFormat, color, isEnabled(), palette());
    dc.restore();
}
