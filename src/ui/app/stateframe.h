#pragma once

#include "skin/skinbutton.h"
#include "skin/skinframe.h"
#include "skin/skinframesimple.h"

#include <QPointer>
#include <QWidget>

#include <vector>

// The row of task windows inside the status strip.  The tasks stand side by side at y = 0, the
// first at x = 3 and each 3 pixels after the previous one, shifted left by the offset the row is
// scrolled to.  The row only re-parents, places, shows and lists the tasks; their owner creates
// and destroys them.  A task destroyed while still listed drops out of the row as if removed.
// GUI thread only.
class CStateTaskFrame : public CSkinFrameSimple {
    Q_OBJECT

public:
    explicit CStateTaskFrame(QWidget* parent = nullptr);
    ~CStateTaskFrame() override;

    // Adopts the task (keeping its size) at the right end of the row and shows it.  A null task
    // or one already in the row changes nothing.
    void AddTask(QWidget* task);
    // Takes the task out and closes the gap; a task that is not in the row changes nothing but
    // the final check of the offset.  The task keeps this row as its parent.
    void RemoveTask(QWidget* task);
    int GetTaskCount() const { return static_cast<int>(m_tasks.size()); }
    // The task at index (left to right), or null.
    QWidget* GetTask(int index) const;

    void ScrollLeft(int pixels);
    void ScrollRight(int pixels);
    void ScrollToStart();
    void ScrollToEnd();
    bool CanScrollLeft() const { return m_bCanScrollLeft; }
    bool CanScrollRight() const { return m_bCanScrollRight; }

    // The row's size handling (also run by the band's layout, as a hidden row gets its resize
    // event only when shown): the visible width, and a scroll back where the content no longer
    // fills the row.
    void OnSize(int width);

    int Offset() const { return m_nOffset; }
    int ContentWidth() const { return m_nContentWidth; }
    int VisibleWidth() const { return m_nVisibleWidth; }

signals:
    // A press on the row, or on a task that leaves the press to its parent (a task strip does,
    // its buttons do not): the band takes the keyboard focus.
    void focusRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    struct Task {
        QPointer<QWidget> window;
        QObject* key;  // identity, also once the window is gone
        int width;     // the window's width when last placed (tasks keep their size)
    };

    int EndOffset() const;
    // Moves the content by (old offset - new offset) pixels to the right.
    void ScrollContent(int oldOffset, int newOffset);
    void OnTaskDestroyed(QObject* task);
    void RemoveAt(size_t index, int left, int width);
    void CheckOffsetAfterRemoval();

    std::vector<Task> m_tasks;
    int m_nOffset = 0;
    int m_nContentWidth = 0;
    int m_nVisibleWidth = 0;
    bool m_bCanScrollLeft = false;
    bool m_bCanScrollRight = false;
};

// The band at the bottom of the main window that holds the task row between a left and a right
// scroll button, 52 pixels high.  The main window owns it, lays it out, and shows it while it
// holds tasks.  GUI thread only.
//
// Face keys (a "Dialog" face, "StateFrame"), read in document order:
//   LeftImage, MiddleImage, RightImage   the band's background
//   LeftButton, RightButton              the scroll buttons' faces
class CStateFrame : public CSkinFrame {
    Q_OBJECT

public:
    enum ControlId { IDC_SCROLL_RIGHT = 1002, IDC_SCROLL_LEFT = 1019 };
    static constexpr int kHeight = 52;
    // Pixels a click on a scroll button moves the row; a wheel step moves it kWheelStep.
    static constexpr int kButtonStep = 223;
    static constexpr int kWheelStep = 20;

    explicit CStateFrame(QWidget* parent = nullptr);

    // Adds the task at the row's end and scrolls to it.
    void AddTask(QWidget* task);
    void RemoveTask(QWidget* task);
    int GetTaskCount() const;
    void ScrollToStart();
    void ScrollToEnd();

    CStateTaskFrame* TaskRow() { return &m_taskRow; }
    CSkinButton* LeftButton() { return &m_btnLeft; }
    CSkinButton* RightButton() { return &m_btnRight; }

    bool LoadSkin(const QString& name) override;
    // White, then the left image, the middle one tiled and the right one; false, drawing
    // nothing, when one of them is missing.
    bool DrawSkin(QPainter* target, QImage* cache) override;
    // A rectangle with 20-by-20 rounded corners.
    void UpdateRegion(const QImage& cache) override;

protected:
    bool OnInitDialog() override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LayoutControls();
    void UpdateButtons();
    void OnScrollLeft();
    void OnScrollRight();

    CSkinButton m_btnLeft{QStringLiteral("GeneralButton")};
    CSkinButton m_btnRight{QStringLiteral("GeneralButton")};
    CStateTaskFrame m_taskRow;
    SkinImagePtr m_pLeft, m_pMiddle, m_pRight;
};
