#pragma once
// One run of the client in this process on a program folder, and the steps a person takes in it:
// a page opened, a game asked for from its catalogue page, the new-download dialog answered with
// the test's folders.  The steps run on the driver thread (see Drive).

#include "roadclient.h"

#include <string>

class CMyGameExplorer;
class CNewDownloadTaskDlg;
class CUDTaskFrame;
class CUpAndDownDlg;

namespace road {

class RoadSession {
public:
    // GUI thread.  downloads: the download folder to choose; install: the game's install folder.
    RoadSession(const std::string& programFolder, std::string downloads, std::string install);

    CToviClientDlg* window() const { return client_.window(); }
    CUpAndDownDlg* Transfers() const;
    CMyGameExplorer* MyGames() const;
    CUDTaskFrame* FirstStrip() const;

    // Opens a page in a tab, as the page opener does, and waits until it is loaded; null when it
    // did not load.
    CWebPage* OpenPage(const std::u16string& title, const std::string& url);
    // Waits until the page has the bridge object.
    bool HasBridge(CWebPage* page);
    // Clicks the page's download button; the new-download dialog it brings, or null.
    CNewDownloadTaskDlg* ClickDownload(CWebPage* page);
    // Types the folders the dialog's mode asks for and presses OK.  False when OK stayed disabled.
    // install: the game's install folder when not the session's.
    bool AcceptNewDownload(CNewDownloadTaskDlg* dialog, const std::string& install = {});
    // Waits until the one download shows a part done in its row.
    bool DownloadShowsProgress();

private:
    InProcessClient client_;
    std::string downloads_, install_;
};

}  // namespace road
