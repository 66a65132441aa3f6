#pragma once
// A main window for the library's tests: records every message, copying the game id out of the
// record that an ADDGAME message points at (it lives only during the send), and can run a
// handler inside each send as the real window does.

#include "services/gameinfo.h"
#include "services/gamelibrary.h"
#include "services/mainwindowport.h"

#include <functional>
#include <mutex>
#include <vector>

struct PortMessage {
    bool sent = false;  // sent, or posted
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;  // for ADDGAME: the record's GameID
    bool operator==(const PortMessage&) const = default;
};

inline PortMessage Sent(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return {true, message, wParam, lParam};
}
inline PortMessage Posted(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return {false, message, wParam, lParam};
}

class RecordingPort : public IMainWindowPort {
public:
    std::function<void(const PortMessage&)> onSend;

    intptr_t Send(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        PortMessage m{true, message, wParam, lParam};
        if (message == WM_GAMELIST_EDIT && wParam <= kEditUpdateGame)
            m.lParam = reinterpret_cast<const GAMEINFO*>(lParam)->GameID;
        Record(m);
        if (onSend) onSend(m);
        return 0;
    }
    bool Post(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        Record({false, message, wParam, lParam});
        return true;
    }

    std::vector<PortMessage> Take() {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(messages_, {});
    }

private:
    void Record(const PortMessage& m) {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back(m);
    }
    std::mutex mutex_;
    std::vector<PortMessage> messages_;
};
