/*
 * Gives a child frame a picture made from the border pieces of a dialog face, with a white inside.
 * SetSkin loads the pieces at any time, but the cache and mask are built only once m_bInitialised
 * is set, and again on each resize. Painting and child backgrounds read the cache.
 */
#include "skinframe.h"

#include "platform/markup.h"
#include "skinface.h"

#include <QPaintEvent>
#include <QPainter>

// Without its eight images the frame draws no picture of its own and the parent shows through,
// so it cannot promise to cover every pixel.
CSkinFrame::CSkinFrame(QWidget* parent) : CSkinFrameSimple(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

CSkinFrame::CSkinFrame(const DialogTemplate* tpl, QWidget* parent) : CSkinFrameSimple(tpl, parent) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

bool CSkinFrame::LoadSkin(const QString& name) {
    platform::CMarkup xml;
    // Opens the face by the argument, so a caller can load pieces from a face other than the
    // stored one.
    if (!OpenSkinFace(name, "Dialog", xml)) return false;
    m_border.ReadKeys(xml);
    return true;
}

void CSkinFrame::SetSkin(const QString& name) {
    m_strFaceName = name;
    if (!LoadSkin(m_strFaceName) || !m_bInitialised) return;
    DrawSkin(nullptr, &m_cache);
    UpdateRegion(m_cache);
    update();
}

bool CSkinFrame::DrawSkin(QPainter* target, QImage* cache) {
    // Returns before the cache is touched. If none was ever built, UpdateRegion gets a null image
    // and an empty region, which removes the mask.
    if (!m_border.Complete()) return false;
    const int w = width();
    const int h = height();
    if (cache != nullptr) {
        *cache = QImage(w, h, QImage::Format_RGB32);
        if (cache->isNull()) return false;
        cache->fill(Qt::black);
        QPainter painter(cache);
        m_border.Draw(painter, w, h, nullptr);
        return true;
    }
    if (target == nullptr) return false;
    m_border.Draw(*target, w, h, nullptr);
    return true;
}

void CSkinFrame::UpdateRegion(const QImage& cache) {
    // Magenta is the key here, so white corner pixels stay visible.
    setMask(CornerMaskRegion(cache, qRgb(255, 0, 255)));
    if (isVisible()) window()->activateWindow();
}

bool CSkinFrame::OnInitDialog() {
    CSkinFrameSimple::OnInitDialog();
    // Run after the base class, since SetSkin draws only when m_bInitialised is set.
    SetSkin(m_strFaceName);
    return true;
}

void CSkinFrame::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Copies just the area to be repainted; cache and widget share coordinates, so one rectangle
    // serves both.
    if (!m_cache.isNull() || DrawSkin(&painter, &m_cache))
        painter.drawImage(event->rect(), m_cache, event->rect());
    else
        DrawSkin(&painter, nullptr);
}

void CSkinFrame::resizeEvent(QResizeEvent* event) {
    CSkinFrameSimple::resizeEvent(event);
    if (m_bInitialised) {
        DrawSkin(nullptr, &m_cache);
        UpdateRegion(m_cache);
    }
    update();
}

bool CSkinFrame::DrawChildBackground(QWidget* child, QPainter& painter) {
    // Without a cache the child is told that nothing was drawn.
    if (m_cache.isNull()) return false;
    painter.drawImage(QPoint(0, 0), m_cache,
                      QRect(child->mapTo(this, QPoint(0, 0)), child->size()));
    return true;
}
