#pragma once
// A web page of the page container: the content under a toolbar strip with back, forward and
// refresh buttons and, for catalogue pages, sort-by-date, sort-by-popularity and view buttons.
// While a page loads a waiting animation and "数据加载中..." stand in its place; a failed load shows
// the error text.  Titles, close requests and new-window requests go to the main window
// (WM_PAGE_SETTITLE, WM_PAGE_CLOSE, WM_TV_NEWWEBPAGE).  GUI thread only.

#include "skin/skinbutton.h"
#include "skin/skinframe.h"
#include "skin/skinstatic.h"
#include "ui/pages/webexplorer.h"

class CWebPage : public CSkinFrame {
    Q_OBJECT

public:
    enum : int {
        IDC_BROWSER = 1079,
        IDC_FORWARD = 1019,
        IDC_BACK = 1020,
        IDC_BY_DATE = 1021,
        IDC_BY_HOT = 1022,
        IDC_VIEW = 1023,
        IDC_REFRESH = 1024,
        ID_PICTURE_VIEW = 32785,
        ID_LIST_VIEW = 32786,
    };

    explicit CWebPage(QWidget* parent = nullptr);

    // Loads the address (blanks around it trimmed); a blank address hides the content.
    void Navigate(const QString& url);
    void ShowSortButtons(bool byDate, bool byPopularity, bool viewMode);
    bool LoadSkin(const QString& name) override;
    bool DrawSkin(QPainter* target, QImage* cache) override;
    void UpdateRegion(const QImage& cache) override;
    bool DrawChildBackground(QWidget* child, QPainter& painter) override;

    // Commands of the toolbar and the view menu.
    void OnCommand(unsigned id);
    void ShowViewMenu();

    const QString& CurrentUrl() const { return m_strUrl; }
    bool HasError() const { return m_bError; }
    QString LoadingText() const { return m_loadingText->text(); }
    bool IsShowingContent() const { return m_browser->isVisibleTo(this); }
    bool IsShowingIndicators() const { return m_loadingText->isVisibleTo(this); }
    CWebExplorer* Browser() const { return m_browser; }
    CSkinButton* Button(int id) const;

protected:
    bool OnInitDialog() override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void reject() override {}

private:
    void ShowIndicators(const QString& text, const QColor& color);
    void ShowContent();
    void NavigateCatalogue(const QString& url);
    int TopHeight() const;

    void OnBeforeNavigate(const QUrl& url);
    void OnNavigateComplete();
    void OnDocumentComplete();
    void OnNavigateError(uint32_t status);
    void OnTitleChange(const QString& title);
    void OnWindowClosing();
    void OnNewWindow(const QUrl& url);
    void OnCommandStateChange(int command, bool enable);

    CWebExplorer* m_browser;
    CSkinButton* m_forward;
    CSkinButton* m_back;
    CSkinButton* m_byDate;
    CSkinButton* m_byHot;
    CSkinButton* m_view;
    CSkinButton* m_refresh;
    QString m_strUrl;
    QString m_strLastTitle;
    CSkinStatic* m_waitImage = nullptr;
    CSkinStatic* m_loadingText = nullptr;
    SkinImagePtr m_topImage;
    bool m_bError = false;
    bool m_bErrorAtDocument = false;
    bool m_bNavigated = false;
};
