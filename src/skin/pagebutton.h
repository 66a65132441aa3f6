#pragma once

#include "skinbutton.h"

#include <QEvent>
#include <QPointer>

class CPageButton;

// Sent (synchronously) to a tab's parent when the tab becomes selected.
inline constexpr QEvent::Type kPageActivateEvent = static_cast<QEvent::Type>(QEvent::User + 516);
// Posted to a tab's parent when the user closes the tab; delivered only while its page exists.
inline constexpr QEvent::Type kPageCloseEvent = static_cast<QEvent::Type>(QEvent::User + 514);

class CPageActivateEvent : public QEvent {
public:
    explicit CPageActivateEvent(CPageButton* tab) : QEvent(kPageActivateEvent), m_tab(tab) {}
    CPageButton* Tab() const { return m_tab; }

private:
    CPageButton* m_tab;
};

class CPageCloseEvent : public QEvent {
public:
    explicit CPageCloseEvent(QWidget* page) : QEvent(kPageCloseEvent), m_page(page) {}
    QWidget* Page() const { return m_page; }

private:
    QWidget* m_page;
};

// The tab of a page container: drawn from three-slice images per state (normal, hover, selected),
// selectable, and, when closable, with a small close button of its own shown while it is selected.
// Face keys (kind "Button", any order): NormalImage_Left, NormalImage_Middle, NormalImage_Right,
// the same for HoverImage_ and SelectImage_, and CloseButton (the close button's face).
class CPageButton : public CSkinButton {
    Q_OBJECT

public:
    // The close button's id among the tab's children.
    static constexpr int kCloseButtonId = 1019;

    explicit CPageButton(bool closable, QWidget* parent = nullptr);

    // The page the tab stands for (not owned).
    void SetPageWnd(QWidget* page) { m_page = page; }
    QWidget* GetPageWnd() const { return m_page.data(); }

    // Selecting tells the parent (kPageActivateEvent) and shows the close button; a call that does
    // not change the state does nothing.
    void SetSelected(bool selected);
    bool IsSelected() const { return m_bKeptDown; }
    void SetTitle(const QString& title);

    // Stores the face name and reads the tab's keys; the tab is not resized.  False (nothing
    // changed) when the face is missing, malformed or not of kind "Button".
    bool LoadSkin(const QString& name) override;

    bool IsClosable() const { return m_bClosable; }
    // The close button; null for a tab that cannot be closed.
    CSkinButton* CloseButton() const { return m_closeButton; }

    bool DrawChildBackground(QWidget* child, QPainter& painter) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // The images of the present state: left, middle, right.
    const SkinImagePtr* CurrentImages() const;
    void PlaceCloseButton();
    void PostClose();

    SkinImagePtr m_normal[3], m_hover[3], m_select[3];
    QColor m_crText = Qt::black;
    QPointer<QWidget> m_page;
    CSkinButton* m_closeButton = nullptr;  // a child of the tab
    bool m_bClosable;
};
