/*
 * Paints a column header from skin images and scales its columns to a given width. Loading a face
 * fills the background and splitter images, and the background's height then sets the header's
 * height through both resize and sizeHint. Painting composes the whole header in an off-screen
 * image and copies just the exposed part to the viewport. Both images stay null until a face
 * supplies them.
 */
#include "skinheader.h"

#include "drawhelpers.h"
#include "platform/markup.h"
#include "skinface.h"

#include <QPaintEvent>
#include <QPainter>

#include <cstdint>

CSkinHeader::CSkinHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsClickable(true);
    setStretchLastSection(false);
    setHighlightSections(false);
}

bool CSkinHeader::SetSkin(const QString& name) {
    m_strFaceName = name;
    return LoadSkin(name);
}

bool CSkinHeader::LoadSkin(const QString& name) {
    platform::CMarkup xml;
    if (!OpenSkinFace(name, "Header", xml)) return false;
    if (xml.FindElem("Image")) {
        m_pBackground = FaceImage(xml.GetData());
        // The header takes the background's height; a list lays its rows out below it.
        if (m_pBackground) {
            resize(width(), m_pBackground->Height());
            updateGeometry();
        }
    }
    if (xml.FindElem("SpliteImage")) m_pSplitter = FaceImage(xml.GetData());
    viewport()->update();
    return true;
}

QSize CSkinHeader::sizeHint() const {
    QSize hint = QHeaderView::sizeHint();
    // The layout asks for this hint, so without it the height set by LoadSkin would fall back to
    // the style's own.
    if (m_pBackground) hint.setHeight(m_pBackground->Height());
    return hint;
}

// Each width becomes available * width / sum, rounded down: with 300 pixels available, columns of
// 100 and 50 become 200 and 100. Rounding can leave a few pixels at the right unused.
void CSkinHeader::FitColumns(int skipped, int skippedWidth) {
    const int available = viewport()->width() - skippedWidth;
    int64_t sum = 0;
    for (int i = 0; i < count(); ++i) {
        if (i != skipped) sum += sectionSize(i);
    }
    // A zero sum would be a division by zero below; an equal sum already fills the space.
    if (sum == 0 || sum == available) return;
    setUpdatesEnabled(false);
    for (int i = 0; i < count(); ++i) {
        if (i != skipped)
            resizeSection(i, static_cast<int>(int64_t{available} * sectionSize(i) / sum));
    }
    setUpdatesEnabled(true);
    viewport()->update();
}

void CSkinHeader::paintEvent(QPaintEvent* event) {
    QWidget* surface = viewport();
    const int W = surface->width();
    const int H = surface->height();
    QImage buffer(surface->size(), QImage::Format_ARGB32_Premultiplied);
    buffer.fill(Qt::white);
    {
        QPainter dc(&buffer);
        const int bh = m_pBackground ? m_pBackground->Height() : 0;
        FillTexture(&dc, m_pBackground.get(), WrapModeTileFlipX, 0, H - bh, W, bh);

        dc.setFont(font());
        dc.setPen(Qt::black);
        int end = 0;  // right end of the last column shown
        // Walks the columns in screen order, so end finishes at the rightmost shown column even
        // after columns were moved.
        for (int visual = 0; visual < count(); ++visual) {
            const int logical = logicalIndex(visual);
            if (isSectionHidden(logical)) continue;
            const QRect item(sectionViewportPosition(logical), 0, sectionSize(logical), H);
            end = item.x() + item.width();
            const QString heading =
                model() != nullptr
                    ? model()->headerData(logical, orientation(), Qt::DisplayRole).toString()
                    : QString();
            DrawTextFormat(&dc, item, heading.left(256),
                           DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
            if (m_pSplitter) dc.drawImage(end, H - m_pSplitter->Height() - 2, m_pSplitter->Frame());
        }
        // The header beyond the last column.
        if (m_pBackground && end < W) {
            // This fill starts at end and covers the splitter the loop drew there, so that one is
            // drawn again, now from the top of the background.
            FillTexture(&dc, m_pBackground.get(), WrapModeTileFlipX, end, H - bh, W - end, bh);
            if (m_pSplitter) dc.drawImage(end, H - bh, m_pSplitter->Frame());
        }
    }
    QPainter painter(surface);
    painter.drawImage(event->rect(), buffer, event->rect());
}
