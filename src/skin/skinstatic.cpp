/*
 * Draws a label through an off-screen buffer. Each paint clears the buffer, adds the parent's
 * background, lets DrawContent put the picture and caption on top, and copies the result to the
 * widget. The picture and its animation are replaced together through SetPicture and ReleaseImage,
 * and DrawImage takes the current frame from the animation. A derived control changes what is
 * shown by overriding DrawContent.
 */
#include "skinstatic.h"

#include "skin.h"
#include "skinparent.h"

#include <QEvent>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>

CSkinStatic::CSkinStatic(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
}

CSkinStatic::~CSkinStatic() {
    ReleaseImage();
}

bool CSkinStatic::event(QEvent* event) {
    // The flag keeps a polish that follows a dialog template's own call from taking the parent's
    // font again, which would overwrite a font set in between.
    if (event->type() == QEvent::Polish && !m_bSubclassed) PreSubclassWindow();
    return QLabel::event(event);
}

void CSkinStatic::PreSubclassWindow() {
    m_bSubclassed = true;
    if (parentWidget() != nullptr) setFont(parentWidget()->font());
    PrepareBackground();
}

void CSkinStatic::SetSkin(const QString& faceName) {
    m_strFaceName = faceName;
}

void CSkinStatic::SetDrawStyle(int style) {
    m_nDrawStyle = style;
    // Styles 1 and 3 make the static a link.
    if (style == 1 || style == 3)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void CSkinStatic::SetPicture(SkinImagePtr image) {
    m_pImage = std::move(image);
    // Passes the member because image is empty after the move.
    m_animation.SetImage(m_pImage);
}

void CSkinStatic::ReleaseImage() {
    m_pImage.reset();
    m_animation.SetImage(nullptr);
}

bool CSkinStatic::SetImage(const QString& name) {
    ReleaseImage();
    // Without a skin manager every name counts as unknown.
    SkinImagePtr image = g_pSkinManager != nullptr ? g_pSkinManager->FindImage(name) : nullptr;
    if (!image) return false;
    SetPicture(std::move(image));
    update();
    return true;
}

bool CSkinStatic::LoadImageFile(const QString& path) {
    ReleaseImage();
    SkinImagePtr image = LoadBitmapFromFile(path);
    if (!image) return false;
    SetPicture(std::move(image));
    update();
    return true;
}

void CSkinStatic::LoadImageResource(const QString& name) {
    ReleaseImage();
    // Bypasses SetPicture, so the animation stays without an image and DrawImage falls back to
    // frame 0.
    m_pImage = LoadBitmapFromFile(QStringLiteral(":/") + name);
}

void CSkinStatic::SetTextColor(const QColor& color) {
    m_crText = color;
    update();
}

void CSkinStatic::SetLinePitch(int pixels) {
    m_nLinePitch = std::max(0, pixels);
    update();
}

void CSkinStatic::SetCaptionFormat(unsigned format) {
    m_uCaptionFormat = format;
    update();
}

void CSkinStatic::SetBorderColor(const QColor& color) {
    m_crBorder = color;
    update();
}

void CSkinStatic::SetFillColor(const QColor& color) {
    m_crFill = color;
    update();
}

void CSkinStatic::PrepareBackground() {
    // A new buffer holds undefined pixels, so paintEvent must fill it before drawing. It is kept
    // while the size stays the same.
    if (m_buffer.size() != size()) m_buffer = QImage(size(), QImage::Format_ARGB32_Premultiplied);
}

void CSkinStatic::DrawContent(QPainter& dc) {
    DrawImage(dc);
    DrawCaption(dc, text());
}

void CSkinStatic::SetKeepAspect(bool keep) {
    m_bKeepAspect = keep;
    update();
}

QRect CSkinStatic::PictureRect() const {
    if (!m_pImage) return {};
    const int w = width();
    const int h = height();
    QRect area;
    switch (m_nDrawStyle) {
        case 0:
        case 3:
            area = QRect(0, 0, w, h);
            break;
        case 1:
        case 2:
            area = QRect(2, 2, w - 4, h - 4);
            break;
        default:
            return {};
    }
    // Styles 1 and 2 leave an empty area when a side is 4 pixels or less; DrawImage then skips the
    // picture.
    if (!m_bKeepAspect || area.isEmpty()) return area;
    const QSize picture = m_pImage->Frame(0).size();
    if (picture.isEmpty()) return area;
    // A 200 by 50 picture in a 96 by 46 area becomes 96 by 24, with 11 rows free above and below.
    QRect fitted(QPoint(0, 0), picture.scaled(area.size(), Qt::KeepAspectRatio));
    fitted.moveCenter(area.center());
    return fitted;
}

void CSkinStatic::DrawImage(QPainter& dc) {
    const int w = width();
    const int h = height();
    const QImage* frame = m_pImage ? m_animation.Frame() : nullptr;
    if (frame == nullptr && m_pImage) frame = &m_pImage->Frame(0);
    if (m_nDrawStyle == 1 || m_nDrawStyle == 2) {
        // The border's inside is white, or the fill colour for style 2.
        dc.fillRect(QRect(0, 0, w, h), Qt::white);
        if (m_nDrawStyle == 2) dc.fillRect(QRect(1, 1, w - 2, h - 2), m_crFill);
        dc.save();
        dc.setPen(QPen(m_crBorder, 1));
        dc.setBrush(Qt::NoBrush);
        // A 1-pixel pen draws one pixel beyond the rectangle's width and height, so w - 1 and h -
        // 1 keep the right and bottom edges visible.
        dc.drawRect(QRect(0, 0, w - 1, h - 1));
        dc.restore();
    }
    const QRect target = PictureRect();
    if (frame == nullptr || target.width() <= 0 || target.height() <= 0) return;
    dc.save();
    dc.setRenderHint(QPainter::SmoothPixmapTransform);
    dc.drawImage(target, *frame);
    dc.restore();
}

void CSkinStatic::DrawCaption(QPainter& dc, const QString& caption) {
    if (caption.isEmpty()) return;
    dc.save();
    // The caption font is read at each paint, so it must outlive its use here.
    dc.setFont(m_pFont != nullptr ? *m_pFont : font());
    // The default format contains DT_SINGLELINE, so a line pitch takes effect only once
    // SetCaptionFormat has cleared that flag.
    if (m_nLinePitch > 0 && !(m_uCaptionFormat & DT_SINGLELINE)) {
        // The two-character break comes first, so it counts as one break and adds no empty line.
        static const QRegularExpression kLineBreak(QStringLiteral("\r\n|\r|\n"));
        const QStringList lines = caption.split(kLineBreak);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // With a pitch of 14 the third line starts at 28; its rectangle reaches the static's
            // bottom, so tall characters have room beyond the pitch.
            const int top = static_cast<int>(i) * m_nLinePitch;
            DrawControlCaption(&dc, QRect(0, top, width(), height() - top), lines[i],
                               m_uCaptionFormat, m_crText, isEnabled(), palette());
        }
    } else {
        DrawControlCaption(&dc, rect(), caption, m_uCaptionFormat, m_crText, isEnabled(),
                           palette());
    }
    dc.restore();
}

void CSkinStatic::paintEvent(QPaintEvent* /*event*/) {
    PrepareBackground();
    // Wipes the previous paint, which would otherwise show through wherever the parent supplies no
    // background.
    m_buffer.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the buffer is copied to the screen.
        QPainter dc(&m_buffer);
        DrawParentBackground(this, dc);
        DrawContent(dc);
    }
    QPainter painter(this);
    painter.drawImage(0, 0, m_buffer);
}

void CSkinStatic::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    PrepareBackground();
}

void CSkinStatic::enterEvent(QEnterEvent* event) {
    m_bHover = true;
    // The hover flag is kept for every style, but only style 4 repaints on it.
    if (m_nDrawStyle == 4) update();
    QLabel::enterEvent(event);
}

void CSkinStatic::leaveEvent(QEvent* event) {
    m_bHover = false;
    if (m_nDrawStyle == 4) update();
    QLabel::leaveEvent(event);
}
