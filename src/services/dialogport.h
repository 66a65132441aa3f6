#pragma once
// The message boxes and dialogs that the service thread and its one-shot threads show.
//
// The UI implements the port.  A call blocks its thread until the user has answered; a service
// thread keeps handling its own queue meanwhile (the UI waits with platform::MessageThread::
// PumpUntil when it is called from a message thread).  Only copies cross threads.

#include <string>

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

class IDialogPort {
public:
    // The button the user chose; kAnswerCancel when the box was closed.
    virtual int ShowMessageBox(const MessageBoxRequest& request) = 0;

protected:
    ~IDialogPort() = default;
};
