/*
 * Draws a push button into an off-screen buffer and copies it to the screen in one step. The face
 * is loaded once through PreSubclassWindow, by a dialog template or by the first polish event, and
 * sets images, size, slices and caption format. Later state changes only set flags and ask for a
 * repaint; paintEvent then picks the image and layers parent background, image and caption. The
 * same buffer serves as background for child widgets.
 */
#include "skinbutton.h"

#include "platform/markup.h"
#include "skinface.h"

#include <QEvent>
#include <QPainter>

#include <string>

CSkinButton::CSkinButton(const QString& faceName, QWidget* parent)
    : QAbstractButton(parent), m_strFaceName(faceName) {}

void CSkinButton::PreSubclassWindow() {
    // Set before the face loads, so that the later polish event does not load it a second time.
    m_bSubclassed = true;
    SetSkin(m_strFaceName);
    PrepareBackground();
}

bool CSkinButton::event(QEvent* event) {
    // A button not placed by a dialog template applies its face before it is first shown, once
    // its whole class is constructed (a derived button may read keys of its own).
    if (event->type() == QEvent::Polish && !m_bSubclassed) PreSubclassWindow();
    return QAbstractButton::event(event);
}

bool CSkinButton::SetSkin(const QString& name) {
    if (name.isEmpty()) return true;
    // The name is kept even when loading fails, so FaceName can name a face that was not applied.
    m_strFaceName = name;
    return LoadSkin(m_strFaceName);
}

bool CSkinButton::LoadSkin(const QString& /*name*/) {
    m_nDrawType = 0;
    platform::CMarkup xml;
    if (!OpenSkinFace(m_strFaceName, "Button", xml)) return false;
    int width = 0;
    int height = 0;
    bool resizeTo = false;
    // Keys a face does not mention keep the values of the face loaded before; only the draw type
    // was reset above.
    while (xml.FindElem()) {
        const std::string key = xml.GetTagName();
        const std::string value = xml.GetData();
        if (key == "NormalImage") {
            m_pNormal = FaceImage(value);
        } else if (key == "HoverImage") {
            m_pHover = FaceImage(value);
        } else if (key == "DownImage") {
            m_pDown = FaceImage(value);
        } else if (key == "DisableImage") {
            m_pDisabled = FaceImage(value);
        } else if (key == "FontColor") {
            m_crFont = FaceColor(value);
        } else if (key == "Width") {
            width = FaceNumber(value);
            resizeTo = true;
        } else if (key == "Height") {
            height = FaceNumber(value);
            resizeTo = true;
        } else if (key == "AutoSize") {
            // Works only with a normal image already at hand, from this face or an earlier one. A
            // Width or Height key that follows overrides the size taken here.
            if (FaceNumber(value) != 0 && m_pNormal) {
                width = m_pNormal->Width();
                height = m_pNormal->Height();
                resizeTo = true;
            }
        } else if (key == "CaptionAlign") {
            m_uCaptionFormat = FaceCaptionFormat(value, m_uCaptionFormat);
        } else if (key == "DrawType") {
            m_nDrawType = FaceNumber(value);
        } else if (key == "LeftWidth") {
            m_nLeftWidth = FaceNumber(value);
        } else if (key == "RightWidth") {
            m_nRightWidth = FaceNumber(value);
        } else if (key == "TopWidth") {
            m_nTopWidth = FaceNumber(value);
        } else if (key == "BottomWidth") {
            m_nBottomWidth = FaceNumber(value);
        }
    }
    // The size is applied after the loop because DrawType may come after Width. A three-slice
    // button keeps its present width: with Width 80, Height 22 and DrawType 1, a button 120 wide
    // becomes 120 by 22.
    if (resizeTo) {
        if (m_nDrawType == 1) width = this->width();
        resize(std::max(width, 0), std::max(height, 0));
    }
    update();
    return true;
}

void CSkinButton::SetDown(bool down) {
    if (down == m_bKeptDown) return;
    m_bKeptDown = down;
    update();
}

void CSkinButton::SetCaptionFormat(unsigned format) {
    if (format == m_uCaptionFormat) return;
    m_uCaptionFormat = format;
    update();
}

void CSkinButton::SetAnimatedImage(const SkinImagePtr& image) {
    m_animation.SetImage(image);
}

void CSkinButton::PrepareBackground() {
    const QSize size = this->size();
    // Reallocated only when the size differs. QImage leaves new pixels unset, so paintEvent clears
    // the buffer before drawing.
    if (m_buffer.size() != size) m_buffer = QImage(size, QImage::Format_ARGB32_Premultiplied);
}

// The order of the tests is the priority: a disabled button ignores pressed and hover. There is no
// fallback to the normal image; if the chosen one is null, DrawImage draws nothing and the
// background and caption remain. m_bChecked is as fresh as the last paintEvent.
const SkinImagePtr& CSkinButton::ChooseImage() const {
    if (!isEnabled()) return m_pDisabled;
    if (isDown() || m_bChecked || m_bKeptDown) return m_pDown;
    if (m_bHover) return m_pHover;
    return m_pNormal;
}

void CSkinButton::DrawImage(QPainter& dc, const SkinImagePtr& image) {
    if (!image) return;
    // The image must be current before Frame is asked, since the frame drawn comes from the
    // animation and not from the image itself.
    SetAnimatedImage(image);
    const QImage* frame = m_animation.Frame();
    if (frame == nullptr) return;
    const int cw = width();
    const int ch = height();
    if (m_nDrawType == 1) {
        const int iw = frame->width();
        const int ih = frame->height();
        const int lw = m_nLeftWidth;
        const int rw = m_nRightWidth;
        // A slice that does not lie within the image is not drawn.
        auto part = [&](long long x, long long w) {
            // The widths come from the face unchecked, so the sums are done in 64 bits, where they
            // cannot overflow before the comparison.
            if (x < 0 || w <= 0 || x + w > iw) return QImage();
            return frame->copy(static_cast<int>(x), 0, static_cast<int>(w), ih);
        };
        const QImage left = part(0, lw);
        const QImage right = part(static_cast<long long>(iw) - rw, rw);
        // For an image 100 wide with caps 10 and 15, the middle is 75 wide from x 10 and the right
        // cap starts at x 85. On a button 200 wide the middle is tiled over 175 pixels. Slices
        // keep the image's height.
        const QImage middle = part(lw, static_cast<long long>(iw) - lw - rw);
        if (!left.isNull()) dc.drawImage(0, 0, left);
        if (!right.isNull()) dc.drawImage(cw - rw, 0, right);
        if (!middle.isNull()) FillTexture(&dc, middle, WrapModeTileFlipX, lw, 0, cw - lw - rw, ih);
        return;
    }
    dc.save();
    dc.setRenderHint(QPainter::SmoothPixmapTransform);
    dc.drawImage(QRect(0, 0, cw, ch), *frame);
    dc.restore();
}

void CSkinButton::DrawCaption(QPainter& dc, const QString& caption) {
    if (caption.isEmpty()) return;
    dc.save();
    dc.setFont(m_pFont != nullptr ? *m_pFont : font());
    DrawControlCaption(&dc, rect(), caption, m_uCaptionFormat, m_crFont, isEnabled(), palette());
    dc.restore();
}

void CSkinButton::paintEvent(QPaintEvent* /*event*/) {
    // Copied before ChooseImage runs, which reads the member and not isChecked.
    m_bChecked = isChecked();
    PrepareBackground();
    m_buffer.fill(Qt::transparent);
    {
        // The inner block ends this painter before the buffer is itself drawn on the widget. The
        // parent's picture goes in first, as the image and caption are laid over it.
        QPainter dc(&m_buffer);
        DrawParentBackground(this, dc);
        DrawImage(dc, ChooseImage());
        DrawCaption(dc, text());
    }
    QPainter painter(this);
    painter.drawImage(0, 0, m_buffer);
}

void CSkinButton::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    PrepareBackground();
}

void CSkinButton::enterEvent(QEnterEvent* event) {
    m_bHover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CSkinButton::leaveEvent(QEvent* event) {
    m_bHover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

bool CSkinButton::DrawChildBackground(QWidget* child, QPainter& painter) {
    if (m_buffer.isNull()) return false;
    // Copies from the last painted buffer, so a child sees this button's image and caption behind
    // it, not just the parent's picture.
    painter.drawImage(QPoint(0, 0), m_buffer,
                      QRect(child->mapTo(this, QPoint(0, 0)), child->size()));
    return true;
}

QSize CSkinButton::sizeHint() const {
    if (m_pNormal) return QSize(m_pNormal->Width(), m_pNormal->Height());
    return QAbstractButton::sizeHint();
}
