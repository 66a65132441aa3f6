#include "skingroupbox.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace {

const QColor kGroupLineDark(0xA0, 0xA0, 0xA0);
const QColor kGroupLineLight(Qt::white);
constexpr int kGroupTitleLeft = 8;     // where the title starts
constexpr int kGroupTitlePadding = 2;  // gap in the line on each side of the title

}  // namespace

CSkinGroupBox::CSkinGroupBox(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

int CSkinGroupBox::FrameTop() const {
    return QFontMetrics(font()).height() / 2;
}

void CSkinGroupBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int top = FrameTop();
    const QRect frame(0, top, width() - 1, height() - top - 1);
    const QFontMetrics metrics(font());
    const QString text = metrics.elidedText(title(), Qt::ElideRight,
                                            std::max(0, width() - 2 * kGroupTitleLeft));
    const int textWidth = text.isEmpty() ? 0 : metrics.horizontalAdvance(text);
    const QRect gap(kGroupTitleLeft - kGroupTitlePadding, 0, textWidth + 2 * kGroupTitlePadding, top + 2);

    // Etched: a dark rectangle with a light one a pixel down and right; the title cuts the top.
    painter.save();
    if (textWidth > 0) painter.setClipRegion(QRegion(rect()).subtracted(gap));
    painter.setPen(kGroupLineLight);
    painter.drawRect(frame.translated(1, 1).adjusted(0, 0, -1, -1));
    painter.setPen(kGroupLineDark);
    painter.drawRect(frame.adjusted(0, 0, -1, -1));
    painter.restore();

    if (textWidth > 0) {
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                       QPalette::WindowText));
        painter.drawText(QRect(kGroupTitleLeft, 0, textWidth, metrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }
}
