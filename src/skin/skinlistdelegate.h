#pragma once

#include <QStyledItemDelegate>

class CSkinList;

// The position (0 to 100) that a progress cell shows for its text: the number before the text's
// last "%", truncated.  0 when there is no "%" after the first character or no number before it;
// numbers outside 0..100 are clamped.
int ProgressCellPosition(const QString& text);

// Draws the cells of a skinned list by their styles: the selection band, then text, a skin image
// or a progress bar; cells without a style are drawn by default unless their row is selected.
class CSkinListDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit CSkinListDelegate(CSkinList* list);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    // A text that the cell cuts short shows whole in a tooltip.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    CSkinList* m_list;
};
