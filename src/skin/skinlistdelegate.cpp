/*
 * Turns list cells into pixels and tooltips, asking the list for the cell's style on every call
 * and keeping no copy of it. Painting goes one of three ways: plain default drawing, a selection
 * band with default drawing over it, or the delegate's own text, image and progress drawing inside
 * a saved and clipped painter. The progress way takes its bar position from the number in the
 * cell's text. The tooltip check uses the same text margin as the painting, so the two must change
 * together.
 */
#include "skinlistdelegate.h"

#include "drawhelpers.h"
#include "skin.h"
#include "skinlist.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <charconv>
#include <cmath>
#include <string>

// "45.9%" gives 45, "150%" gives 100 and "-3%" gives 0. "Done 45%" also gives 0, because the
// number must start at the first character that is not blank. "10% of 80%" is cut at the last "%"
// but still read from the front, which gives 10.
int ProgressCellPosition(const QString& text) {
    const qsizetype percent = text.lastIndexOf(QLatin1Char('%'));
    if (percent <= 0) return 0;
    // Read like a C number: leading blanks, a sign, digits, a fraction and an exponent; whatever
    // follows is ignored.  from_chars does not depend on the locale.
    std::string number = text.left(percent).trimmed().toStdString();
    // from_chars takes a minus sign but no plus sign, so "+5" would fail without this.
    if (!number.empty() && number[0] == '+') number.erase(0, 1);
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error == std::errc::result_out_of_range)
        value = !number.empty() && number[0] == '-' ? 0.0 : 100.0;
    else if (error != std::errc() || std::isnan(value))
        value = 0;
    // The limits come before the cast, because converting a double beyond the range of int is
    // undefined.
    if (value <= 0) return 0;
    if (value >= 100) return 100;
    return static_cast<int>(value);
}

CSkinListDelegate::CSkinListDelegate(CSkinList* list) : QStyledItemDelegate(list), m_list(list) {}

void CSkinListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const int row = index.row();
    const int column = index.column();
    const bool selected = option.state & QStyle::State_Selected;
    const QRect cell = option.rect;
    const QString text = index.data(Qt::DisplayRole).toString();

    tagCELLSTYLE style;
    const bool styled = m_list->GetCellStyle(row, column, &style);
    const bool known =
        style.kind == kCellText || style.kind == kCellImage || style.kind == kCellProgress;
    if (!styled && !selected) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    if (styled && !known) {
        // A kind the list does not know: the band, then the default drawing.
        if (selected) painter->fillRect(cell, m_list->SelectedColor());
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }

    painter->save();
    // IntersectClip keeps a clip that the caller has already set, and the restore() at the end
    // brings the caller's painter state back.
    painter->setClipRect(cell, Qt::IntersectClip);
    painter->setFont(option.font);
    if (selected) painter->fillRect(cell, m_list->SelectedColor());
    const QColor textColour = selected ? QColor(Qt::black) : option.palette.color(QPalette::Text);

    if (!styled) {
        painter->setPen(Qt::black);
        DrawTextFormat(painter, cell.adjusted(kTextCellMargin, 0, 0, 0), text,
                       DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    } else if (style.kind == kCellText) {
        painter->setPen(textColour);
        DrawTextFormat(painter, cell.adjusted(kTextCellMargin, 0, -kTextCellMargin, 0), text,
                       style.format);
    } else if (style.kind == kCellImage) {
        const SkinImagePtr image = g_pSkinManager != nullptr && !text.isEmpty()
                                       ? g_pSkinManager->FindImage(text)
                                       : nullptr;
        // The image keeps its size and is centred vertically: 20 high in a cell 30 high, it starts
        // 5 pixels down. A text that names no image leaves only the band.
        if (image)
            painter->drawImage(cell.x(), cell.y() + (cell.height() - image->Height()) / 2,
                               image->Frame());
    } else if (style.kind == kCellProgress) {
        const QRect bar = cell.adjusted(3, 3, -2, -2);
        // The progress object belongs to the list, not to the cell, so range and position are set
        // again before each bar.
        CSkinProgress& progress = m_list->Progress();
        progress.SetRange(0, 100, ProgressCellPosition(text));
        painter->save();
        painter->setClipRect(bar, Qt::IntersectClip);
        progress.DrawBar(*painter, bar);
        painter->restore();
        painter->setPen(Qt::black);
        DrawTextFormat(painter, bar, text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    painter->restore();
}

bool CSkinListDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                  const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (!event || event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    tagCELLSTYLE style;
    const bool image = m_list->GetCellStyle(index.row(), index.column(), &style) &&
                       style.kind == kCellImage;
    const QString text = index.data(Qt::DisplayRole).toString();
    // The text's room: the cell less the margins the drawing leaves.
    const int room = option.rect.width() - 2 * kTextCellMargin;
    // A cell 100 pixels wide has room for 88 pixels of text. In an image cell the text is only the
    // image's name, so it is not shown as a tip.
    if (image || text.isEmpty() || QFontMetrics(option.font).horizontalAdvance(text) <= room) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), text, view, option.rect);
    return true;
}
