/*
 * Turns a request into a configured dialog, runs it and copies the chosen folders out. The Set
 * call has to come before the run because it supplies what the dialog shows, and when it refuses
 * (an empty URL, for example) the answer is cancel without any window. The outputs are written
 * only after IDOK.
 */
#include "transfer/newdownloaddialogs.h"

#include "skin/dialoghost.h"
#include "transfer/newdownloadpatchdlg.h"
#include "transfer/newdownloadtaskdlg.h"

namespace {

QString Q(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

}  // namespace

int RunNewDownloadDialog(const NewDownloadRequest& request, NewDownloadChoice& choice) {
    CNewDownloadTaskDlg dialog;
    // Stays false for a mode the switch does not handle, which then answers cancel.
    bool set = false;
    switch (request.mode) {
        case NewDownloadMode::kGame:
            set = dialog.SetGameTask(Q(request.name), Q(request.url), request.fileSize,
                                     static_cast<int64_t>(request.installSize),
                                     request.installCondition);
            break;
        case NewDownloadMode::kFile:
            set = dialog.SetFileTask(Q(request.url));
            break;
        case NewDownloadMode::kInstall:
            set = dialog.SetInstallTask(
                Q(request.name), Q(request.setupFile), Q(request.installFolder),
                static_cast<int64_t>(request.installSize), request.installCondition);
            dialog.SetPromptText(Q(request.promptText));
            break;
    }
    if (!set || GetDialogHost().Exec(dialog) != IDOK) return kAnswerCancel;
    // Only game mode fills both paths: file mode leaves the install path empty, install mode the
    // download path.
    choice.downloadPath = dialog.GetDownloadPath().toStdU16String();
    choice.installPath = dialog.GetInstallPath().toStdU16String();
    return kAnswerOk;
}

int RunPatchDialog(const std::u16string& url, std::u16string& downloadPath) {
    CNewDownloadPatchDlg dialog;
    if (!dialog.SetUrl(Q(url)) || GetDialogHost().Exec(dialog) != IDOK) return kAnswerCancel;
    downloadPath = dialog.GetDownloadPath().toStdU16String();
    return kAnswerOk;
}
