#pragma once
// A popup with one web page of the platform's mini site, centred on the screen.  The page area
// gets the requested size; the window adds the popup's caption strip and a 4-pixel border.
// GUI thread only.

#include "skin/popupdialog.h"

#include <QString>

class CWebExplorer;

class CMiniHomePage : public CPopupDialog {
    Q_OBJECT

public:
    enum : int { IDC_BROWSER = 1000 };

    explicit CMiniHomePage(QWidget* parent = nullptr);

    // The page area in pixels; set before the dialog runs.
    void SetWindowSize(int width, int height);
    void SetUrl(const QString& url) { m_strUrl = url; }
    void SetTitle(const QString& title) { m_strTitle = title; }

    CWebExplorer* Browser() const { return m_browser; }

protected:
    bool OnInitDialog() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void PlaceBrowser();

    CWebExplorer* m_browser;
    int m_nWidth = 0;
    int m_nHeight = 0;
    QString m_strUrl;
    QString m_strTitle;
};
