#pragma once
// The drop-down under a game tile's news button: the game's related tools (each with a download
// link) and its news and guides (each with its date), every entry a link to a web page of the
// client.  One modeless panel that the main window fills and places per request; it hides as soon
// as it loses activation.  GUI thread only.

#include "skin/skindialog.h"

#include <QPoint>
#include <QRect>
#include <QString>

#include <memory>
#include <vector>

class CLinkButton;
class CMyGameFrame;
class CSkinButton;
class CSkinStatic;

class CMoreFuncDialog : public CSkinDialog {
    Q_OBJECT

public:
    enum : int { IDC_UPLOAD = 1019, IDC_DOWNLOAD = 1002, IDC_TOOLS_LABEL = 1151,
                 IDC_CONFIG_NOTE = 1142, IDC_TOOLS_AREA = 1144, IDC_NEWS_LABEL = 1152,
                 IDC_NEWS_AREA = 1150, kFirstNewsId = 4001, kFirstToolId = 4101 };

    explicit CMoreFuncDialog(QWidget* parent = nullptr);
    ~CMoreFuncDialog() override;

    // Where a panel of this size opens for a tile (screen coordinates): at the tile's top-left,
    // moved up to end at the tile's bottom when it would pass the bottom of the screen area, and
    // left to end at the tile's right when it would pass its right edge.  An empty area: no
    // screen, the tile's top-left.
    static QPoint PlaceAtTile(const QRect& tile, const QSize& size, const QRect& screenArea);

    void Clear();
    // Texts and addresses from the platform: shown as plain text; only http and https addresses
    // open, as pages of the client.
    void AddNews(const QString& title, const QString& dateTime, const QString& url);
    void AddTool(const QString& name, const QString& url, const QString& downloadUrl);

    // One flat rectangle with a border; no shaped region.
    bool DrawSkin(QPainter* target, QImage* cache) override;
    void UpdateRegion(const QImage& cache) override;

    int NewsCount() const { return m_nNewsCount; }
    int ToolCount() const { return m_nToolCount; }
    int ItemCount() const { return m_nNewsCount + m_nToolCount; }
    CMyGameFrame* NewsList() const { return m_newsList; }
    CMyGameFrame* ToolList() const { return m_toolList; }
    CLinkButton* NewsLink(int index) const;
    CSkinStatic* NewsDate(int index) const;
    CLinkButton* ToolLink(int index, bool download) const;

protected:
    bool OnInitDialog() override;
    bool event(QEvent* event) override;

private:
    struct NewsEntry {
        CLinkButton* link = nullptr;
        CSkinStatic* date = nullptr;
    };
    struct ToolEntry {
        CLinkButton* link = nullptr;
        CLinkButton* download = nullptr;
    };

    CMyGameFrame* MakeList(CSkinStatic* area);
    CLinkButton* MakeLink(CMyGameFrame* list, const QString& caption, int width, int id,
                          unsigned format, const QString& pageName, const QString& url);

    CSkinButton* m_upload;
    CSkinButton* m_download;
    CSkinStatic* m_toolsLabel;
    CSkinStatic* m_configNote;
    CSkinStatic* m_toolsArea;
    CSkinStatic* m_newsLabel;
    CSkinStatic* m_newsArea;
    CMyGameFrame* m_newsList = nullptr;
    CMyGameFrame* m_toolList = nullptr;
    int m_nNewsCount = 0;
    int m_nToolCount = 0;
    std::vector<NewsEntry> m_news;
    std::vector<ToolEntry> m_tools;
};
