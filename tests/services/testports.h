/*
 * Records what services send through their ports and gives back answers the test has set, so that
 * a flow can run without windows. Calls may come from service threads while the test thread looks
 * on, so each recorder guards its lists with its own mutex and hands out copies. Pointers that
 * arrive in messages are turned into values before the call returns, since the sender may free
 * them afterwards. The public answers and hooks are read without protection from changes by the
 * test, so they must be in place before the flow starts; queued answers may be added at any time.
 */
#pragma once
// The fakes of the services' ports that every services test shares: a main window that records
// what it is sent and posted (copying what each message points at while the send lasts, and
// decoding and releasing the accepted-task buffers it receives), task strips that record texts and
// percents, and a dialog host whose answers the test scripts and whose questions it records.

#include "services/advertisements.h"
#include "services/apphelpers.h"
#include "services/dialogport.h"
#include "services/gamelibrary.h"
#include "services/mainwindowport.h"
#include "services/newdownload.h"
#include "services/servicemessages.h"
#include "services/taskstripport.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace testports {

// Only the members that suit the message number are filled; the rest keep their defaults. For sent
// messages that point at a text, balloon, click or advertisement list, lParam still holds the raw
// address, which is no longer valid to follow.
struct WindowMessage {
    bool sent = false;  // sent, or posted
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;  // ADDGAME/UPDATEGAME: the record's GameID; WM_REPORT_ACTION: kind
    // WM_STATUS_TEXT, WM_LOGIN_RESULT, WM_REPORT_ACTION; WM_TRAY_BALLOON: "title|text"
    std::u16string text;
    int32_t gameId = 0;   // WM_REPORT_ACTION
    ClickRecord click;    // WM_TV_RESPONE
    TrayBalloon balloon;  // WM_TRAY_BALLOON
    AdItemList ads;       // WM_AD_UPDATED
};

// What a message was, without the copies: for comparing whole sequences.
struct PortMessage {
    bool sent = false;
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    // Compares member by member, so a whole vector from Take can be checked against a list of Sent
    // and Posted values. Messages whose lParam is an address do not suit this, as the address
    // varies.
    bool operator==(const PortMessage&) const = default;
};
inline PortMessage Sent(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return {true, message, wParam, lParam};
}
inline PortMessage Posted(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return {false, message, wParam, lParam};
}

class MainWindow : public IMainWindowPort {
public:
    // The record is built before the lock is taken, as it needs only the caller's memory. The
    // answer is 0 for every message.
    intptr_t Send(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        WindowMessage m;
        m.sent = true;
        m.message = message;
        m.wParam = wParam;
        m.lParam = lParam;
        if (message == WM_STATUS_TEXT || message == WM_LOGIN_RESULT)
            m.text = *reinterpret_cast<const std::u16string*>(lParam);
        if (message == WM_REPORT_ACTION) {
            const auto* info = reinterpret_cast<const tagActionReportInfo*>(lParam);
            // The kind replaces the address, which gives lParam a value that tests can compare.
            m.lParam = info->kind;
            m.text = info->text;
            m.gameId = info->gameId;
        }
        if (message == WM_TRAY_BALLOON) {
            m.balloon = *reinterpret_cast<const TrayBalloon*>(lParam);
            m.text = m.balloon.title + u"|" + m.balloon.text;
        }
        if (message == WM_TV_RESPONE) m.click = *reinterpret_cast<const ClickRecord*>(lParam);
        if (message == WM_AD_UPDATED) m.ads = *reinterpret_cast<const AdItemList*>(lParam);
        // Edits up to kEditUpdateGame are read as pointing at a GAMEINFO, and its id is kept in
        // place of the address. For higher edit codes lParam is recorded as it came.
        if (message == WM_GAMELIST_EDIT && wParam <= kEditUpdateGame)
            m.lParam = reinterpret_cast<const GAMEINFO*>(lParam)->GameID;
        // The hook is copied under the lock but runs after it is released, so it may call messages
        // or Take without blocking on the mutex its own thread holds. The message is already
        // recorded by then.
        std::function<void(const WindowMessage&)> hook;
        {
            std::lock_guard lock(mutex_);
            messages_.push_back(m);
            hook = onSend;
        }
        changed_.notify_all();
        if (hook) hook(m);
        return 0;
    }
    bool Post(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        {
            std::lock_guard lock(mutex_);
            // Posting this message hands the buffer over to the receiver. It is unpacked first and
            // then released, and the recorded lParam is 0 because the address is dead from there
            // on.
            if (message == WM_TV_NEWDOWNLOADTASK) {
                auto* buffer = reinterpret_cast<CBuffer*>(lParam);
                tasks_.push_back(UnpackNewDownloadTask(*buffer));
                // wParam is kept at the same index as the task, so taskSizes and tasks can be read
                // side by side.
                taskSizes_.push_back(wParam);
                buffer->Release();  // as the main window does
                lParam = 0;
            }
            WindowMessage m;
            m.message = message;
            m.wParam = wParam;
            m.lParam = lParam;
            messages_.push_back(m);
        }
        changed_.notify_all();
        return true;
    }

    std::vector<WindowMessage> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    // Filters a copy that messages makes under the lock, so it must not be called with mutex_
    // already held.
    std::vector<WindowMessage> With(uint32_t message) const {
        std::vector<WindowMessage> found;
        for (const WindowMessage& m : messages())
            if (m.message == message) found.push_back(m);
        return found;
    }
    size_t Count(uint32_t message) const { return With(message).size(); }
    // Waits (generously: a hang, not a slow machine) until `count` messages of that number came.
    bool WaitFor(uint32_t message, size_t count, int limitMs = 30000) const {
        std::unique_lock lock(mutex_);
        // The condition is tested before the first wait, so messages that came earlier count too.
        // Those removed by Take or Clear do not. False means the limit ran out.
        return changed_.wait_for(lock, std::chrono::milliseconds(limitMs), [&] {
            size_t n = 0;
            for (const WindowMessage& m : messages_) n += m.message == message;
            return n >= count;
        });
    }
    // The messages so far, which are forgotten.
    std::vector<PortMessage> Take() {
        // Copying and clearing share one lock, so a message that arrives meanwhile lands in the
        // next Take instead of being lost.
        std::lock_guard lock(mutex_);
        std::vector<PortMessage> taken;
        for (const WindowMessage& m : messages_)
            taken.push_back({m.sent, m.message, m.wParam, m.lParam});
        messages_.clear();
        return taken;
    }
    // Drops the messages only; decoded tasks and their sizes stay, as they do after Take.
    void Clear() {
        std::lock_guard lock(mutex_);
        messages_.clear();
    }
    std::vector<NewDownloadTaskInfo> tasks() const {
        std::lock_guard lock(mutex_);
        return tasks_;
    }
    std::vector<uintptr_t> taskSizes() const {
        std::lock_guard lock(mutex_);
        return taskSizes_;
    }
    std::vector<std::u16string> StatusTexts() const {
        std::vector<std::u16string> texts;
        for (const WindowMessage& m : With(WM_STATUS_TEXT)) texts.push_back(m.text);
        return texts;
    }

    // Runs on the sending thread inside each Send (set before the flow starts).
    std::function<void(const WindowMessage&)> onSend;

private:
    // Mutable, so that the const readers can lock it and wait on the condition.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<WindowMessage> messages_;
    std::vector<NewDownloadTaskInfo> tasks_;
    std::vector<uintptr_t> taskSizes_;
};

// Registers the window as the helpers' main window for the life of the object.
class HelperWindowScope {
public:
    explicit HelperWindowScope(IMainWindowPort* port) { SetHelperMainWindow(port); }
    // Sets null rather than an earlier window, so scopes should not be nested: the end of an inner
    // one leaves the helpers without a window. The port is not owned and has to outlive the scope.
    ~HelperWindowScope() { SetHelperMainWindow(nullptr); }
};

struct StripMessage {
    int32_t strip = 0;
    uint32_t message = 0;
    intptr_t value = 0;   // WM_TASK_PROGRESS: the percent
    std::u16string text;  // WM_TASK_TEXT
    bool operator==(const StripMessage&) const = default;
};

class Strips : public ITaskStripPort {
public:
    // The text is copied while the send lasts. The value stays 0 so that no address gets into
    // comparisons of StripMessage.
    intptr_t SendToStrip(int32_t strip, uint32_t message, uintptr_t, intptr_t lParam) override {
        std::lock_guard lock(mutex_);
        StripMessage m{strip, message, 0, {}};
        if (message == WM_TASK_TEXT) m.text = *reinterpret_cast<const std::u16string*>(lParam);
        messages_.push_back(m);
        return 0;
    }
    bool PostToStrip(int32_t strip, uint32_t message, uintptr_t, intptr_t lParam) override {
        std::lock_guard lock(mutex_);
        // A post carries its number in lParam itself, so it can be stored directly.
        messages_.push_back({strip, message, lParam, {}});
        return true;
    }
    std::vector<StripMessage> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    // Percents of all strips in order of arrival; a test with several strips has to tell them
    // apart through messages.
    std::vector<intptr_t> Percents() const {
        std::vector<intptr_t> percents;
        for (const StripMessage& m : messages())
            if (m.message == WM_TASK_PROGRESS) percents.push_back(m.value);
        return percents;
    }
    std::vector<std::u16string> Texts() const {
        std::vector<std::u16string> texts;
        for (const StripMessage& m : messages())
            if (m.message == WM_TASK_TEXT) texts.push_back(m.text);
        return texts;
    }

private:
    mutable std::mutex mutex_;
    std::vector<StripMessage> messages_;
};

// Answers message boxes from a queue (then with the standing answer) and the dialogs with what
// the test set; records every question.
class Dialogs : public IDialogPort {
public:
    int ShowMessageBox(const MessageBoxRequest& request) override {
        std::lock_guard lock(mutex_);
        boxes_.push_back(request);
        // With two answers queued, the first two boxes take them in order and the third gets
        // standingAnswer. The request is recorded in either case.
        if (answers_.empty()) return standingAnswer;
        const int answer = answers_.front();
        answers_.pop_front();
        return answer;
    }
    int RunNewDownloadDialog(const NewDownloadRequest& request,
                             NewDownloadChoice& choice) override {
        std::lock_guard lock(mutex_);
        downloadDialogs_.push_back(request);
        // The caller's choice is written only on kAnswerOk, so after any other answer it still
        // holds what the caller put there.
        if (downloadAnswer == kAnswerOk) choice = downloadChoice;
        return downloadAnswer;
    }
    int RunPatchDialog(const std::u16string& url, std::u16string& downloadPath) override {
        std::lock_guard lock(mutex_);
        patchDialogs_.push_back(url);
        // Shares downloadAnswer and downloadChoice with the download dialog, but uses only the
        // path.
        if (downloadAnswer == kAnswerOk) downloadPath = downloadChoice.downloadPath;
        return downloadAnswer;
    }
    int RunGameSelection(const GameSelectionRequest& request, GameSelection& selection) override {
        // Runs before the lock is taken, so the hook can call this object's own methods. The
        // request is not yet in selections at that moment.
        if (onSelection) onSelection();
        std::lock_guard lock(mutex_);
        selections_.push_back(request);
        // The parameter hides the member of the same name, hence this.
        if (selectionAnswer == kAnswerOk) selection = this->selection;
        return selectionAnswer;
    }

    void QueueAnswers(std::initializer_list<int> answers) {
        std::lock_guard lock(mutex_);
        answers_.insert(answers_.end(), answers);
    }
    std::vector<MessageBoxRequest> boxes() const {
        std::lock_guard lock(mutex_);
        return boxes_;
    }
    std::vector<std::u16string> BoxTexts() const {
        std::vector<std::u16string> texts;
        for (const MessageBoxRequest& box : boxes()) texts.push_back(box.text);
        return texts;
    }
    std::vector<NewDownloadRequest> downloadDialogs() const {
        std::lock_guard lock(mutex_);
        return downloadDialogs_;
    }
    std::vector<std::u16string> patchDialogs() const {
        std::lock_guard lock(mutex_);
        return patchDialogs_;
    }
    std::vector<GameSelectionRequest> selections() const {
        std::lock_guard lock(mutex_);
        return selections_;
    }

    // Set before the flow starts.
    int standingAnswer = kAnswerOk;
    int downloadAnswer = kAnswerOk;
    NewDownloadChoice downloadChoice;
    int selectionAnswer = kAnswerOk;
    GameSelection selection;
    std::function<void()> onSelection;  // runs as the selection dialog opens

private:
    mutable std::mutex mutex_;
    std::deque<int> answers_;
    std::vector<MessageBoxRequest> boxes_;
    std::vector<NewDownloadRequest> downloadDialogs_;
    std::vector<std::u16string> patchDialogs_;
    std::vector<GameSelectionRequest> selections_;
};

}  // namespace testports
