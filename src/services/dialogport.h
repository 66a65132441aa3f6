#pragma once
// The message boxes and dialogs that the service thread and its one-shot threads show.
//
// The UI implements the port.  A call blocks its thread until the user has answered; a service
// thread keeps handling its own queue meanwhile (the UI waits with platform::MessageThread::
// PumpUntil when it is called from a message thread).  Only copies cross threads.

#include <cstdint>
#include <string>
#include <vector>

// The buttons of a message box (as the platform's box numbers them) and the answers.
enum MessageBoxType : unsigned {
    kBoxOk = 0,
    kBoxOkCancel = 1,
    kBoxAbortRetryIgnore = 2,
    kBoxYesNo = 4,
};
enum MessageBoxAnswer : int {
    kAnswerOk = 1,
    kAnswerCancel = 2,
    kAnswerAbort = 3,
    kAnswerRetry = 4,
    kAnswerIgnore = 5,
    kAnswerYes = 6,
    kAnswerNo = 7,
};

struct MessageBoxRequest {
    bool ownedByMainWindow = false;  // modal to the main window, or without an owner
    std::u16string title;
    std::u16string text;
    unsigned type = kBoxOk;
    std::u16string linkText;  // an extra line under the text; shown as a link when linkUrl is set
    std::u16string linkUrl;
};

// The transfer manager's new-download dialog ("新建任务"), in one of its three modes.  The dialog
// itself fills in the default folders from the settings and checks what the user types.
enum class NewDownloadMode {
    kGame,     // a catalogue game: download and install folder
    kFile,     // a plain file fetched by URL: download folder only
    kInstall,  // an archive already on disk: install folder only ("安装《name》")
};

struct NewDownloadRequest {
    NewDownloadMode mode = NewDownloadMode::kFile;
    std::u16string name;           // game and install modes
    std::u16string url;            // game and file modes
    std::u16string setupFile;      // install mode: the archive
    std::u16string installFolder;  // install mode: the folder offered (empty: the default one)
    int64_t fileSize = 0;          // bytes of the download
    uint64_t installSize = 0;      // bytes the installed game needs
    uint8_t installCondition = 0;  // the checks the install folder must pass
    std::u16string promptText;     // install mode: the prompt line
};

// The folders the user accepted; a folder that failed its check reads as empty.
struct NewDownloadChoice {
    std::u16string downloadPath;
    std::u16string installPath;
};

// The game selection dialog ("扫描提示"): one file fits several games of the feature list.
struct GameSelectionRequest {
    std::u16string path;                // the file
    std::vector<std::u16string> games;  // the candidates' names, in order
};

struct GameSelection {
    int candidate = -1;       // index into the request's games; -1: the user named the game
    std::u16string gameName;  // with candidate -1: the name typed
    int32_t category = 0;     // with candidate -1: 1 single-player game, 2 online game
};

// The mini home page: a web page of the platform's mini site in a popup of its own.
struct MiniHomePageRequest {
    int32_t width = 0;  // the page area in pixels
    int32_t height = 0;
    std::u16string url;
    std::u16string title;
};

class IDialogPort {
public:
    // The button the user chose; kAnswerCancel when the box was closed.
    virtual int ShowMessageBox(const MessageBoxRequest& request) = 0;

    // The dialogs below answer kAnswerOk or kAnswerCancel, filling the choice on OK only.  A host
    // that cannot show one answers kAnswerCancel, which every caller takes as the user declining.
    virtual int RunNewDownloadDialog(const NewDownloadRequest& /*request*/,
                                     NewDownloadChoice& /*choice*/) {
        return kAnswerCancel;
    }
    // The patch-download dialog: stays open until its download folder passed the check.
    virtual int RunPatchDialog(const std::u16string& /*url*/, std::u16string& /*downloadPath*/) {
        return kAnswerCancel;
    }
    virtual int RunGameSelection(const GameSelectionRequest& /*request*/,
                                 GameSelection& /*selection*/) {
        return kAnswerCancel;
    }
    // Shows the mini home page and returns once it is closed.  Telling the calling message thread
    // to quit closes it.
    virtual void RunMiniHomePage(const MiniHomePageRequest& /*request*/) {}

protected:
    ~IDialogPort() = default;
};

// A message box through the port; kAnswerCancel without one.
inline int ShowBox(IDialogPort* dialogs, const std::u16string& title, const std::u16string& text,
                   unsigned type) {
    if (!dialogs) return kAnswerCancel;
    MessageBoxRequest box;
    box.title = title;
    box.text = text;
    box.type = type;
    return dialogs->ShowMessageBox(box);
}
