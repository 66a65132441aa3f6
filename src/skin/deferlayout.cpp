#include "deferlayout.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <utility>
#include <vector>

namespace {

struct LayoutBatch {
    bool open = false;
    // A window may be destroyed between the record and the end of the batch.
    std::vector<std::pair<QPointer<QWidget>, QRect>> moves;
};

LayoutBatch& Batch() {
    static LayoutBatch batch;
    return batch;
}

}  // namespace

void BeginDeferLayout() {
    Batch().open = true;
    Batch().moves.clear();
}

void DeferMoveWindow(QWidget* window, const QRect& rect) {
    if (window == nullptr) return;
    if (Batch().open)
        Batch().moves.emplace_back(window, rect);
    else
        window->setGeometry(rect);
}

void DeferMoveWindowCoords(QWidget* window, int left, int top, int right, int bottom) {
    DeferMoveWindow(window, QRect(left, top, right - left, bottom - top));
}

bool EndDeferLayout() {
    LayoutBatch& batch = Batch();
    bool allMoved = true;
    // Qt repaints after the event loop regains control, so the moves below show together.
    for (const auto& [window, rect] : batch.moves) {
        if (window)
            window->setGeometry(rect);
        else
            allMoved = false;
    }
    batch.open = false;
    return allMoved;
}
