/*
 * Runs a frameless dialog whose look, shape and resize borders all come from one face.
 * OnInitDialog opens the gate: before it SetSkin only stores a name, after it each face change or
 * resize redraws the cache and then derives the window mask from it. Painting and child
 * backgrounds copy from that cache. Mouse events pass through HitTest, whose code selects a system
 * move, a system resize or a cursor shape.
 */
#include "skindialog.h"

#include "platform/markup.h"
#include "skinface.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

CSkinDialog::CSkinDialog(QWidget* parent) : CTemplateDialog(parent) {
    SetUp();
}

CSkinDialog::CSkinDialog(const DialogTemplate* tpl, QWidget* parent)
    : CTemplateDialog(tpl, parent) {
    SetUp();
}

void CSkinDialog::SetUp() {
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    // The picture covers every pixel: nothing is erased first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // Without tracking, move events arrive only while a button is held, and mouseMoveEvent sets
    // the cursor only when none is.
    setMouseTracking(true);
}

bool CSkinDialog::LoadSkin(const QString& /*name*/) {
    platform::CMarkup xml;
    if (!OpenSkinFace(m_strFaceName, "Dialog", xml)) return false;
    m_border.ReadKeys(xml);
    // Each named search continues after the last match, so the face must list its border keys
    // first, then CenterImage, then the margins in the order below. A key that is absent leaves
    // the value from the previous face.
    if (xml.FindElem("CenterImage")) m_pCenter = FaceImage(xml.GetData());
    const std::pair<const char*, int CSkinDialog::*> margins[] = {
        {"NCLeft", &CSkinDialog::m_nNCLeft},       {"NCTop", &CSkinDialog::m_nNCTop},
        {"NCRight", &CSkinDialog::m_nNCRight},     {"NCBottom", &CSkinDialog::m_nNCBottom},
        {"NCCaption", &CSkinDialog::m_nNCCaption},
    };
    for (const auto& [key, member] : margins) {
        if (xml.FindElem(key)) this->*member = FaceNumber(xml.GetData());
    }
    return true;
}

void CSkinDialog::SetSkin(const QString& name) {
    m_strFaceName = name;
    if (!m_bInitialised) return;
    // On failure the old picture, mask and margins stay in use, though the new name is already
    // stored.
    if (!LoadSkin(m_strFaceName)) return;
    // The cache must be redrawn first, as the mask is read from its corner pixels.
    DrawSkin(nullptr, &m_cache);
    UpdateRegion(m_cache);
    update();
}

bool CSkinDialog::DrawSkin(QPainter* target, QImage* cache) {
    const int w = width();
    const int h = height();
    if (cache != nullptr) {
        *cache = QImage(w, h, QImage::Format_RGB32);
        if (cache->isNull()) return false;
        // The format has no alpha and new pixels are unset, so black is what shows where a piece
        // is missing or transparent.
        cache->fill(Qt::black);
        QPainter painter(cache);
        m_border.Draw(painter, w, h, m_pCenter.get());
        return true;
    }
    if (target == nullptr) return false;
    m_border.Draw(*target, w, h, m_pCenter.get());
    return true;
}

void CSkinDialog::UpdateRegion(const QImage& cache) {
    // White is the key here, and only inside the corner squares; white elsewhere in the picture
    // stays part of the window.
    setMask(CornerMaskRegion(cache, qRgb(255, 255, 255)));
    if (isVisible()) {
        raise();
        activateWindow();
    }
}

bool CSkinDialog::OnInitDialog() {
    CTemplateDialog::OnInitDialog();
    // Must be set before SetSkin, which otherwise returns without loading the face.
    m_bInitialised = true;
    SetSkin(m_strFaceName);
    return true;
}

void CSkinDialog::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    // A paint that finds no cache builds one and keeps it. Only if the image cannot be created is
    // the border drawn straight to the widget.
    if (!m_cache.isNull() || DrawSkin(&painter, &m_cache))
        painter.drawImage(0, 0, m_cache);
    else
        DrawSkin(&painter, nullptr);
}

void CSkinDialog::resizeEvent(QResizeEvent* event) {
    CTemplateDialog::resizeEvent(event);
    if (!m_bInitialised) return;
    DrawSkin(nullptr, &m_cache);
    UpdateRegion(m_cache);
    update();
}

int CSkinDialog::HitTest(const QPoint& globalPos) const {
    const QRect frame = frameGeometry();
    const int left = frame.x();
    const int top = frame.y();
    const int right = frame.x() + frame.width();
    const int bottom = frame.y() + frame.height();
    const int x = globalPos.x();
    const int y = globalPos.y();
    // The resize grip is three margins wide and high and is tested first, or the edge tests would
    // claim part of it. In a 400 by 300 window at the origin with margins of 4 it starts at (388,
    // 288), so (397, 290) gives the corner and not HTRIGHT.
    if (x >= right - 3 * m_nNCRight && y >= bottom - 3 * m_nNCBottom) return HTBOTTOMRIGHT;
    if (x <= left + m_nNCLeft) {
        if (y <= top + m_nNCTop) return HTTOPLEFT;
        return y < bottom - m_nNCBottom ? HTLEFT : HTBOTTOMLEFT;
    }
    if (x >= right - m_nNCRight) {
        if (y <= top + m_nNCTop) return HTTOPRIGHT;
        return y < bottom - m_nNCBottom ? HTRIGHT : HTBOTTOMRIGHT;
    }
    if (y <= top + m_nNCTop) return HTTOP;
    if (y >= bottom - m_nNCBottom) return HTBOTTOM;
    // The caption height counts from the top of the frame, not from below the top margin: with
    // NCTop 4 and NCCaption 28, rows 5 to 28 move the window.
    if (y <= top + m_nNCCaption) return HTCAPTION;
    return HTCLIENT;
}

namespace {

Qt::Edges EdgesOf(int hit) {
    switch (hit) {
        case HTLEFT:
            return Qt::LeftEdge;
        case HTRIGHT:
            return Qt::RightEdge;
        case HTTOP:
            return Qt::TopEdge;
        case HTBOTTOM:
            return Qt::BottomEdge;
        case HTTOPLEFT:
            return Qt::TopEdge | Qt::LeftEdge;
        case HTTOPRIGHT:
            return Qt::TopEdge | Qt::RightEdge;
        case HTBOTTOMLEFT:
            return Qt::BottomEdge | Qt::LeftEdge;
        case HTBOTTOMRIGHT:
            return Qt::BottomEdge | Qt::RightEdge;
        // Caption and client give no edges, so mousePressEvent starts no resize for them.
        default:
            return {};
    }
}

Qt::CursorShape CursorOf(int hit) {
    switch (hit) {
        case HTLEFT:
        case HTRIGHT:
            return Qt::SizeHorCursor;
        case HTTOP:
        case HTBOTTOM:
            return Qt::SizeVerCursor;
        case HTTOPLEFT:
        case HTBOTTOMRIGHT:
            return Qt::SizeFDiagCursor;
        case HTTOPRIGHT:
        case HTBOTTOMLEFT:
            return Qt::SizeBDiagCursor;
        default:
            return Qt::ArrowCursor;
    }
}

}  // namespace

void CSkinDialog::mousePressEvent(QMouseEvent* event) {
    // The window handle is null until the native window exists. Both system calls return false
    // where the platform does not support them, and the press then goes on to the base class.
    if (event->button() == Qt::LeftButton && windowHandle() != nullptr) {
        const int hit = HitTest(event->globalPosition().toPoint());
        if (hit == HTCAPTION && windowHandle()->startSystemMove()) {
            event->accept();
            return;
        }
        const Qt::Edges edges = EdgesOf(hit);
        if (edges && windowHandle()->startSystemResize(edges)) {
            event->accept();
            return;
        }
    }
    CTemplateDialog::mousePressEvent(event);
}

void CSkinDialog::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() == Qt::NoButton) {
        // Children inherit the dialog's cursor: leave it unset away from the edges.
        const Qt::CursorShape shape = CursorOf(HitTest(event->globalPosition().toPoint()));
        if (shape == Qt::ArrowCursor)
            unsetCursor();
        else
            setCursor(shape);
    }
    CTemplateDialog::mouseMoveEvent(event);
}

bool CSkinDialog::DrawChildBackground(QWidget* child, QPainter& painter) {
    if (m_cache.isNull()) return false;
    // The child may be nested several levels deep; mapTo gives its position in the dialog, which
    // is also its position in the cache.
    const QPoint offset = child->mapTo(this, QPoint(0, 0));
    painter.drawImage(QPoint(0, 0), m_cache, QRect(offset, child->size()));
    return true;
}
