/*
 * Turns a person's steps in the client into calls that wait for their outcome. OpenPage yields the
 * page that HasBridge and ClickDownload work on, ClickDownload yields the dialog for
 * AcceptNewDownload, and DownloadShowsProgress then watches the transfer list. Widget access goes
 * through OnGui or Eventually; Transfers, MyGames and FirstStrip do not switch threads themselves,
 * so callers must already be on the GUI thread.
 */
#include "roadsession.h"

#include "common/webpagerequest.h"
#include "platform/codepage.h"
#include "skin/skinbutton.h"
#include "skin/skinlist.h"
#include "transfer/newdownloadtaskdlg.h"
#include "transfer/tvupanddowndlg.h"
#include "transfer/udtaskframe.h"
#include "ui/games/mygameexplorer.h"
#include "ui/app/stateframe.h"
#include "ui/app/tvmaindlg.h"

#include <QComboBox>

#include <thread>

namespace road {

RoadSession::RoadSession(const std::string& programFolder, std::string downloads,
                         std::string install)
    : client_(programFolder), downloads_(std::move(downloads)), install_(std::move(install)) {}

CUpAndDownDlg* RoadSession::Transfers() const {
    return window()->findChild<CUpAndDownDlg*>();
}

CMyGameExplorer* RoadSession::MyGames() const {
    return window()->findChild<CMyGameExplorer*>();
}

CUDTaskFrame* RoadSession::FirstStrip() const {
    // Null when the first task is of another class.
    return qobject_cast<CUDTaskFrame*>(window()->StateFrame()->TaskRow()->GetTask(0));
}

CWebPage* RoadSession::OpenPage(const std::u16string& title, const std::string& url) {
    OnGui([&] {
        // The message carries the address of this local, which stays valid because WindowProc is
        // called directly and returns before the lambda ends.
        tagNewWebPageInfo info{title, platform::Utf16FromUtf8(url)};
        window()->WindowProc(WM_TV_NEWWEBPAGE, 0, reinterpret_cast<intptr_t>(&info));
    });
    CWebPage* page = nullptr;
    if (!Eventually([&] { return (page = PageAt(window(), QString::fromStdString(url))) != nullptr; },
                    15s))
        return nullptr;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // A script that times out gives an invalid value, whose text is empty, so the loop simply asks
    // again. One such call can take 15 s, so the wait may run past its 30 s deadline.
    while (Js(page, QStringLiteral("document.readyState")).toString() != "complete") {
        if (std::chrono::steady_clock::now() >= deadline) return nullptr;
        std::this_thread::sleep_for(20ms);
    }
    return page;
}

bool RoadSession::HasBridge(CWebPage* page) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (Js(page, QStringLiteral("typeof window.ToviCom")).toString() != "object") {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

CNewDownloadTaskDlg* RoadSession::ClickDownload(CWebPage* page) {
    Js(page, QStringLiteral("document.querySelector('button.download').click()"));
    CNewDownloadTaskDlg* dialog = nullptr;
    Eventually([&] { return (dialog = Shown<CNewDownloadTaskDlg>()) != nullptr; }, 30s);
    return dialog;
}

bool RoadSession::AcceptNewDownload(CNewDownloadTaskDlg* dialog, const std::string& install) {
    OnGui([&] {
        // The install mode asks for the install folder only.
        if (dialog->Mode() != CNewDownloadTaskDlg::kModeInstall)
            dialog->DownloadFolderBox()->setEditText(QString::fromStdString(downloads_));
        dialog->InstallFolderBox()->setEditText(
            QString::fromStdString(install.empty() ? install_ : install));
    });
    // The button is polled because it may not be enabled at once after the folders are typed;
    // nothing is clicked if it stays disabled for 10 s.
    if (!Eventually([&] { return dialog->OkButton()->isEnabled(); }, 10s)) return false;
    OnGui([&] { dialog->OkButton()->click(); });
    return true;
}

bool RoadSession::DownloadShowsProgress() {
    return Eventually(
        [&] {
            CUpAndDownDlg* transfers = Transfers();
            // Exactly one row is expected; with none, or with two, the wait goes on until it
            // fails.
            if (!transfers || transfers->DownloadingList()->GetItemCount() != 1) return false;
            const QString progress =
                transfers->DownloadingList()->GetItemText(0, CUpAndDownDlg::kColProgress);
            // Only the first character is judged: "0.4%" still counts as no progress, while "3%"
            // passes.
            return !progress.isEmpty() && !progress.startsWith('0');
        },
        60s);
}

}  // namespace road
