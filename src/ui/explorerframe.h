#pragma once
// PLACEHOLDER: the page container comes with its own screen work (tabs, web pages, the category
// panel's tab).  Until then the main window holds this empty frame in its place, with the calls
// the main window makes; it keeps the list of pages it was given so that the page messages stay
// consistent (a page inserted once is found again), and shows none of them.

#include "skin/skinframe.h"

#include <QPointer>
#include <QString>

#include <algorithm>
#include <vector>

class CExplorerFrame : public CSkinFrame {
public:
    explicit CExplorerFrame(QWidget* parent = nullptr) : CSkinFrame(parent) {}

    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    bool InsertPage(QWidget* page, const QString& title, bool /*closable*/, int position) {
        if (page == nullptr || IndexOf(page) >= 0) return false;
        position = std::clamp(position, 0, GetPageCount());
        m_pages.insert(m_pages.begin() + position, {page, title});
        page->setParent(this);
        page->hide();
        return true;
    }
    bool ActivatePage(QWidget* page) { return IndexOf(page) >= 0; }
    bool ClosePage(QWidget* page) {
        const int i = IndexOf(page);
        if (i < 0) return false;
        m_pages.erase(m_pages.begin() + i);
        return true;
    }
    bool ReplacePage(QWidget* oldPage, QWidget* newPage) {
        const int i = IndexOf(oldPage);
        if (i < 0 || newPage == nullptr) return false;
        m_pages[static_cast<size_t>(i)].page = newPage;
        newPage->setParent(this);
        return true;
    }
    bool SetPageTitle(QWidget* page, const QString& title) {
        const int i = IndexOf(page);
        if (i < 0) return false;
        m_pages[static_cast<size_t>(i)].title = title;
        return true;
    }
    void RemoveAllPages() {
        for (auto& entry : m_pages) delete entry.page.data();
        m_pages.clear();
    }
    QString PageTitle(int index) const {
        return index >= 0 && index < GetPageCount() ? m_pages[static_cast<size_t>(index)].title
                                                    : QString();
    }

private:
    struct Page {
        QPointer<QWidget> page;
        QString title;
    };
    int IndexOf(QWidget* page) const {
        for (size_t i = 0; i < m_pages.size(); ++i)
            if (m_pages[i].page == page) return static_cast<int>(i);
        return -1;
    }
    std::vector<Page> m_pages;
};
