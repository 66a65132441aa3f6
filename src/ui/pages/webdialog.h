#pragma once
// A web page in a popup window of a requested size with one close button, opened modally when a
// page asks the client for a window.  The page area gets exactly the size asked for (at least 1 by
// 1 and at most the screen's available size).  GUI thread only.

#include "skin/popupdialog.h"

class CWebExplorer;

class CWebDialog : public CPopupDialog {
    Q_OBJECT

public:
    enum : int { IDC_BROWSER = 1000 };

    explicit CWebDialog(QWidget* parent = nullptr);

    // The page area's size in pixels; clamped to 1 .. the available screen size.
    void SetSize(int width, int height);
    void SetUrl(const QString& url) { m_strUrl = url; }
    void SetTitle(const QString& title) { m_strTitle = title; }

    CWebExplorer* Browser() const { return m_browser; }
    CSkinButton* CloseTextButton() const { return m_cancel; }
    QSize PageSize() const { return {m_nWidth, m_nHeight}; }

protected:
    bool OnInitDialog() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int CaptionHeight() const;
    void Layout();

    int m_nWidth = 400;
    int m_nHeight = 300;
    CWebExplorer* m_browser;
    CSkinButton* m_ok;
    CSkinButton* m_cancel;
    QString m_strUrl;
    QString m_strTitle;
};
