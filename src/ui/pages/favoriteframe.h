#pragma once

#include "skin/skinframe.h"

class QTreeWidget;

// The favourites list: four columns and one sample row, with a context menu whose commands do
// nothing.  The transfer window holds one but shows none.
class CFavoriteFrame : public CSkinFrame {
    Q_OBJECT

public:
    enum : int { IDC_LIST = 1038, ID_DOWNLOAD = 1324, ID_DETAILS = 1325 };

    explicit CFavoriteFrame(QWidget* parent = nullptr);
    QTreeWidget* List() const { return m_list; }
    bool DrawSkin(QPainter* target, QImage* cache) override;
    void UpdateRegion(const QImage& cache) override;
    // The context menu of the list, at a global position; its choice does nothing.
    void ShowContextMenu(const QPoint& globalPos);

protected:
    bool OnInitDialog() override;
    void resizeEvent(QResizeEvent* event) override;
    void reject() override {}

private:
    QTreeWidget* m_list;
};
