/*
 * Runs a page tab: its selection, its painting from three image pieces, and its requests to the
 * parent. A click selects the tab and tells the parent at once, while a close request is queued
 * and the parent decides what to do with it. Selection is the inherited m_bKeptDown flag, which
 * picks the images, shows the close button and narrows the caption. Nothing here deselects a tab
 * by itself; that is left to the caller of SetSelected.
 */
#include "pagebutton.h"

#include "platform/markup.h"
#include "skinface.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>

#include <string>

CPageButton::CPageButton(bool closable, QWidget* parent)
    : CSkinButton(QStringLiteral("GeneralButton"), parent), m_bClosable(closable) {
    if (m_bClosable) {
        m_closeButton = new CSkinButton(QStringLiteral("GeneralButton"), this);
        // A placeholder size; the button stays hidden until the tab is selected.
        m_closeButton->setGeometry(0, 0, 1, 1);
        m_closeButton->hide();
        m_closeButton->PreSubclassWindow();
        connect(m_closeButton, &QAbstractButton::clicked, this, &CPageButton::PostClose);
    }
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!IsSelected()) SetSelected(true);
    });
}

bool CPageButton::LoadSkin(const QString& name) {
    m_strFaceName = name;
    platform::CMarkup xml;
    // The pieces are stored as 0 left, 1 middle, 2 right, the order the painting code indexes them
    // in.
    if (!OpenSkinFace(name, "Button", xml)) return false;
    ReadFaceKeys(xml, {
                          FaceImageKey("NormalImage_Left", m_normal[0]),
                          FaceImageKey("NormalImage_Middle", m_normal[1]),
                          FaceImageKey("NormalImage_Right", m_normal[2]),
                          FaceImageKey("HoverImage_Left", m_hover[0]),
                          FaceImageKey("HoverImage_Middle", m_hover[1]),
                          FaceImageKey("HoverImage_Right", m_hover[2]),
                          FaceImageKey("SelectImage_Left", m_select[0]),
                          FaceImageKey("SelectImage_Middle", m_select[1]),
                          FaceImageKey("SelectImage_Right", m_select[2]),
                          {"CloseButton",
                           [this](const std::string& value) {
                               if (m_closeButton == nullptr) return;
                               m_closeButton->SetSkin(QString::fromStdString(value));
                               // The new face may change the button's size, so a visible one is
                               // placed again; a hidden one is placed when the tab is selected.
                               if (IsSelected()) PlaceCloseButton();
                           }},
                      });
    update();
    return true;
}

void CPageButton::SetSelected(bool selected) {
    if (selected == IsSelected()) return;
    // Set before the event goes out, so the parent's handler already sees this tab as selected and
    // a nested SetSelected(true) returns at once.
    m_bKeptDown = selected;
    if (selected) {
        if (QWidget* parent = parentWidget()) {
            CPageActivateEvent event(this);
            QCoreApplication::sendEvent(parent, &event);
        }
        if (m_closeButton != nullptr) {
            PlaceCloseButton();
            m_closeButton->show();
        }
    } else if (m_closeButton != nullptr) {
        m_closeButton->hide();
    }
    update();
}

void CPageButton::SetTitle(const QString& title) {
    setText(title);
    if (IsSelected() && m_closeButton != nullptr) m_closeButton->update();
}

void CPageButton::PlaceCloseButton() {
    if (m_closeButton == nullptr) return;
    const QSize size = m_closeButton->size();
    // Six pixels from the right edge and centred vertically: a 16x16 button on a 120x28 tab lands
    // at (98, 6).
    m_closeButton->move(width() - size.width() - 6, (height() - size.height()) / 2);
}

void CPageButton::PostClose() {
    QWidget* parent = parentWidget();
    if (parent == nullptr) return;
    // The page may be gone by the time the parent gets to it: then there is nothing to close.
    QPointer<QWidget> page = m_page;
    // Queued, so the parent handles the close after the present click or double-click has unwound.
    // The lambda holds no pointer to the tab, which may be deleted meanwhile, and Qt drops the
    // call if the parent is destroyed first. A tab without a page sends nothing.
    QMetaObject::invokeMethod(
        parent,
        [parent, page] {
            if (!page) return;
            CPageCloseEvent event(page.data());
            QCoreApplication::sendEvent(parent, &event);
        },
        Qt::QueuedConnection);
}

void CPageButton::mouseDoubleClickEvent(QMouseEvent* event) {
    if (m_bClosable && event->button() == Qt::LeftButton) {
        PostClose();
        event->accept();
        return;
    }
    CSkinButton::mouseDoubleClickEvent(event);
}

void CPageButton::resizeEvent(QResizeEvent* event) {
    CSkinButton::resizeEvent(event);
    // The position depends on the tab's width and height, so it has to follow every resize.
    if (IsSelected()) PlaceCloseButton();
    update();
}

const SkinImagePtr* CPageButton::CurrentImages() const {
    // Selection outranks hover, so a selected tab looks the same under the mouse. The result
    // points into this object's own arrays of three.
    if (IsSelected()) return m_select;
    if (m_bHover) return m_hover;
    return m_normal;
}

void CPageButton::paintEvent(QPaintEvent* /*event*/) {
    PrepareBackground();
    // Clears the previous paint, which would otherwise show through wherever the new pictures are
    // transparent.
    m_buffer.fill(Qt::transparent);
    {
        QPainter dc(&m_buffer);
        DrawParentBackground(this, dc);
        const SkinImagePtr* images = CurrentImages();
        const int W = width();
        // A missing piece counts as 0 pixels wide and is not drawn.
        const int lw = images[0] ? images[0]->Width() : 0;
        const int rw = images[2] ? images[2]->Width() : 0;
        if (images[0]) dc.drawImage(0, 0, images[0]->Frame());
        // The middle fills what the ends leave: with W 100, lw 8 and rw 10 it starts at 8 and is
        // 82 wide. If the ends leave no room, the rectangle is empty and FillTexture draws
        // nothing.
        if (images[1])
            FillTexture(&dc, images[1].get(), WrapModeTileFlipX, lw, 0, W - lw - rw,
                        images[1]->Height());
        if (images[2]) dc.drawImage(W - rw, 0, images[2]->Frame());

        const QString caption = text();
        if (!caption.isEmpty()) {
            QRect r = rect().adjusted(6, 0, -6, 0);
            // Ends the caption just before the close button, so its position must be up to date by
            // now; the text is then centred in the narrower space.
            if (IsSelected() && m_closeButton != nullptr) r.setRight(m_closeButton->x() - 2);
            const unsigned format = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
            dc.setFont(font());
            DrawControlCaption(&dc, r, caption, format, m_crText, isEnabled(), palette());
        }
    }
    QPainter painter(this);
    painter.drawImage(0, 0, m_buffer);
}

bool CPageButton::DrawChildBackground(QWidget* child, QPainter& painter) {
    // The middle of the present state, tiled as it lies on the tab; then the tab's own picture.
    const SkinImagePtr& middle = CurrentImages()[1];
    if (middle) {
        const QPoint at = child->mapTo(this, QPoint(0, 0));
        // The negated offset puts the tiling origin at the tab's top-left corner: a child at (98,
        // 6) starts with the pixel 98 across and 6 down in the pattern.
        FillTextureRect(&painter, 0, 0, child->width(), child->height(), middle->Frame(),
                        WrapModeTileFlipX, -at.x(), -at.y());
    }
    // The base call stands first because || would skip it whenever there is a middle image.
    return CSkinButton::DrawChildBackground(child, painter) || middle;
}
