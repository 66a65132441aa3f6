/*
 * Wraps most dialogs in a task for the dialog host's Run, together with a cancel answer as Run's
 * last argument. What the task needs is captured by value, and what it produces comes back as
 * Run's result, so the task itself does not touch the caller's output parameters. The game
 * selection is the exception: it goes straight to AskGameSelection.
 */
#include "ui/app/dialogport.h"

#include "ui/pages/minihomepage.h"
#include "ui/games/selectgamedialog.h"

#include "skin/dialoghost.h"
#include "skin/dialogresult.h"
#include "skin/popupbox.h"
#include "transfer/newdownloaddialogs.h"

#include <QString>

int CDialogPort::ShowMessageBox(const MessageBoxRequest& request) {
    // Converted before the task is made, so that the lambda holds its own copies and no reference
    // to the request.
    const QString title = QString::fromStdU16String(request.title);
    const QString text = QString::fromStdU16String(request.text);
    const QString linkText = QString::fromStdU16String(request.linkText);
    const QString linkUrl = QString::fromStdU16String(request.linkUrl);
    const unsigned type = request.type;
    // The host hands the owner (the main window, or none) to the GUI thread's task.
    return GetDialogHost().Run<int>(
        [=](QWidget* owner) {
            CPopupBox box(owner);
            return box.ShowBox(title, text, type, linkText, linkUrl);
        },
        request.ownedByMainWindow, IDCANCEL);
}

int CDialogPort::RunNewDownloadDialog(const NewDownloadRequest& request,
                                      NewDownloadChoice& choice) {
    // Copies travel to the GUI thread and back.
    auto answer = GetDialogHost().Run<std::pair<int, NewDownloadChoice>>(
        [request](QWidget*) {
            NewDownloadChoice made;
            // The leading :: picks the free function; the plain name would find this member
            // function.
            const int result = ::RunNewDownloadDialog(request, made);
            return std::make_pair(result, made);
        },
        false, std::make_pair(static_cast<int>(kAnswerCancel), NewDownloadChoice()));
    // On any other answer the caller's choice keeps the values it came with.
    if (answer.first == kAnswerOk) choice = answer.second;
    return answer.first;
}

int CDialogPort::RunPatchDialog(const std::u16string& url, std::u16string& downloadPath) {
    auto answer = GetDialogHost().Run<std::pair<int, std::u16string>>(
        [url](QWidget*) {
            std::u16string path;
            const int result = ::RunPatchDialog(url, path);
            return std::make_pair(result, path);
        },
        false, std::make_pair(static_cast<int>(kAnswerCancel), std::u16string()));
    // As with the download choice, a path is handed over on OK alone; after a cancel downloadPath
    // is unchanged.
    if (answer.first == kAnswerOk) downloadPath = answer.second;
    return answer.first;
}

int CDialogPort::RunGameSelection(const GameSelectionRequest& request, GameSelection& selection) {
    // Both references are passed on as they are, so selection is filled by AskGameSelection
    // itself.
    return AskGameSelection(request, selection);
}

void CDialogPort::RunMiniHomePage(const MiniHomePageRequest& request) {
    // No owner window, as the page belongs to no screen of the client.
    GetDialogHost().Run<int>(
        [request](QWidget*) {
            // The page is a local of the task, so it is built, run and destroyed on the thread
            // that runs the task. Its size, address and title are set before Exec starts it.
            CMiniHomePage page;
            page.SetWindowSize(request.width, request.height);
            page.SetUrl(QString::fromStdU16String(request.url));
            page.SetTitle(QString::fromStdU16String(request.title));
            return GetDialogHost().Exec(page);
        },
        false, IDCANCEL);
}
