#pragma once
// Messages of the page container and the records they carry.  Pages and frames send them to the
// main window, which hands them to the container; the records belong to the sender and live until
// the send returns.

#include "platform/messagethread.h"

#include <QEvent>
#include <QString>

#include <cstdint>

class QWidget;

inline constexpr uint32_t WM_PAGE_SETTITLE = platform::kUserMessage + 512;  // tagPageTitleInfo*
inline constexpr uint32_t WM_PAGE_INSERT = platform::kUserMessage + 513;    // tagInsertPageInfo*
inline constexpr uint32_t WM_PAGE_CLOSE = platform::kUserMessage + 514;     // the page window
inline constexpr uint32_t WM_PAGE_REPLACE = platform::kUserMessage + 515;   // tagReplacePageInfo*
inline constexpr uint32_t WM_PAGE_ACTIVATE = platform::kUserMessage + 516;  // the page window
// To a page's owner when the page leaves the container; lParam the page window.
inline constexpr uint32_t WM_POPUP_DESTROY = platform::kUserMessage + 517;

// Delivered to a page once the container has made it the current page.
inline constexpr QEvent::Type kPageBecameActiveEvent = static_cast<QEvent::Type>(QEvent::User + 1516);

struct tagPageTitleInfo {
    QWidget* page = nullptr;
    QString title;
};

struct tagInsertPageInfo {
    QWidget* page = nullptr;
    QString title;
    uint8_t closable = 0;
    int position = 0;
};

struct tagReplacePageInfo {
    QWidget* oldPage = nullptr;
    QWidget* newPage = nullptr;
};

// A window that owns pages: told when one of its pages leaves the container (WM_POPUP_DESTROY).
// The main window destroys such a page; the category panel takes it back as its own child.
class IPageOwner {
public:
    virtual void OnPopupDestroy(QWidget* page) = 0;

protected:
    ~IPageOwner() = default;
};
