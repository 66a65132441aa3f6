#pragma once
// New-download requests: the payloads the service thread receives for them, the accepted task it
// posts to the main window, and opening a plain file that was fetched by URL.
//
// The flows themselves are operations of CCommonThread (NewGameDownload, NewUrlDownload,
// NewPatchDownload, in newdownload.cpp).  Texts are in the system code page.

#include "common/buffer.h"

#include <cstdint>
#include <functional>
#include <string>

class IDialogPort;

// The game id of an accepted task for a file that is opened, not installed, when it has come
// (a patch).
inline constexpr int32_t kOpenedFileGameId = static_cast<int32_t>(0x8FFFFFFFu);

// Permission codes of the statistics service's download check.
enum DownloadPermission : int32_t {
    kMayDownload = 0,
    kNoSuchGame = 1,
    kNotEnoughPoints = 2,
    kPermissionUnknownError = 3,
};

// The registration page on the account site.
inline constexpr char kRegisterPagePath[] = "/v1/Register.Aspx";

// The accepted task, as the main window reads it from WM_TV_NEWDOWNLOADTASK.
struct NewDownloadTaskInfo {
    std::string url;
    std::string downloadFolder;
    std::string installFolder;  // empty for a plain file or a patch
    int32_t gameId = 0;         // 0 a plain file, kOpenedFileGameId a patch
};

// A buffer (count 1) holding the packed task; `size` is the packed block's size, which the
// message carries as wParam.  Null when memory runs out.
CBuffer* PackNewDownloadTask(const NewDownloadTaskInfo& task, uintptr_t* size);
NewDownloadTaskInfo UnpackNewDownloadTask(const CBuffer& buffer);

// The requests posted to the service thread.
CBuffer* PackNewDownloadRequest(int32_t gameId, const std::string& url, uint32_t engineUserId);
CBuffer* PackDownloadFileRequest(int32_t downloadType, const std::string& url);

// Opens a downloaded plain file with the desktop's handler, but only after the user agreed in a
// Yes/No box: a file fetched by URL may be a program, and nothing fetched is started unasked.
// `open` does the opening (CCommonThread::ShellOpenFile); false when the user declined, there is
// nobody to ask, or the file could not be opened.
bool OpenFetchedFile(IDialogPort* dialogs, const std::string& path,
                     const std::function<bool(const std::string&)>& open);
