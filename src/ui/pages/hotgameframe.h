#pragma once
// The strip along the bottom of the transfer window: the platform's hot-games page in a web view
// under a toolbar strip with the caption "热门游戏".  Every show of the transfer window loads the
// page anew; a page that fails to load leaves only the strip.  GUI thread only.

#include "skin/skinframe.h"
#include "skin/skinstatic.h"

#include <QRegion>

class CWebExplorer;

class CHotGameFrame : public CSkinFrame {
    Q_OBJECT

public:
    enum : int { IDC_CAPTION = 1048, IDC_BROWSER = 1000 };

    explicit CHotGameFrame(QWidget* parent = nullptr);

    // Non-zero: shows the web view and loads the hot-games page; zero: nothing.
    void SetFrameFlag(uint8_t flag) override;
    bool LoadSkin(const QString& name) override;
    bool DrawSkin(QPainter* target, QImage* cache) override;
    void UpdateRegion(const QImage& cache) override;
    bool DrawChildBackground(QWidget* child, QPainter& painter) override;

    CWebExplorer* Browser() const { return m_browser; }
    // The hot-games page: "/DoloadModelPage.aspx" on the game-information site.
    static QString PageUrl();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void reject() override {}

private:
    int TopHeight() const;

    CSkinStatic* m_caption;
    CWebExplorer* m_browser;
    SkinImagePtr m_topImage;
};

// The region of the web frames: square corners at the top, a rounded bottom.
QRegion RoundedBottomRegion(int width, int height);
