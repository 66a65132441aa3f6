#include "services/rungamethread.h"

#include "common/bytestream.h"
#include "common/debuglog.h"
#include "platform/codepage.h"
#include "platform/process.h"
#include "services/appmessages.h"
#include "services/runsteps.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace {

constexpr int kStopPollMs = 100;  // how soon a watching thread notices StopRunGameThreads

struct GameThread {
    std::thread thread;
    std::atomic<bool> done{false};
};

struct GameThreads {
    std::mutex mutex;  // guards list
    std::list<std::unique_ptr<GameThread>> list;
    std::atomic<bool> stopping{false};
};

GameThreads& Threads() {
    static GameThreads threads;
    return threads;
}

// Joins the threads that have ended; the caller holds the list's mutex.
void JoinEnded(GameThreads& threads) {
    for (auto it = threads.list.begin(); it != threads.list.end();) {
        if ((*it)->done) {
            (*it)->thread.join();
            it = threads.list.erase(it);
        } else {
            ++it;
        }
    }
}

void ShowRunFailure(const RUNGAMEPARAM& param, const char16_t* text) {
    param.mainWindow->Send(WM_MAINWND_SHOW, 0, 0);
    MessageBoxRequest box;
    box.ownedByMainWindow = true;
    box.title = u"运行《" + platform::Utf16FromCp936(param.gameName) + u"》失败";
    box.text = text;
    box.type = kBoxOk;
    param.dialogs->ShowMessageBox(box);
}

// Waits for the game, reporting every interval it still runs.  False when the wait was stopped.
bool WatchGame(const RUNGAMEPARAM& param, pid_t game) {
    using Clock = std::chrono::steady_clock;
    const auto interval = std::chrono::milliseconds(std::max(1, param.reportIntervalMs));
    auto sliceEnd = Clock::now() + interval;
    for (;;) {
        if (Threads().stopping) return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(sliceEnd - Clock::now());
        int waitMs = static_cast<int>(std::clamp<int64_t>(left.count(), 0, kStopPollMs));
        if (platform::WaitProcess(game, waitMs)) return true;
        if (Clock::now() >= sliceEnd) {
            if (param.gameId >= kFirstHandAddedGameId) {
                param.mainWindow->Send(WM_GAMERUN_REPORT, static_cast<uint32_t>(param.gameId), 0);
            }
            sliceEnd += interval;
        }
    }
}

}  // namespace

std::string RunFileOfInstallFolder(const std::string& installFolder) {
    if (installFolder.empty() || installFolder.front() != '/') return {};
    std::string runFile = installFolder;
    if (runFile.back() != '/') runFile += '/';
    return runFile + kRunStepFileName;
}

void RunGameThreadProc(RUNGAMEPARAM param) {
    int count = param.runFile.empty() ? 0 : ReadRunStepCount(param.runFile);
    std::vector<RUNSTEP> steps(std::max(count, 0));
    // A file whose steps cannot all be read, or that names a program outside the game's folder,
    // is as damaged as one without steps: nothing of it is started.  (The answer of ReadRunSteps
    // also covers writing the last step back, which a read-only game folder refuses; such a game
    // still runs.)
    if (count >= 1) ReadRunSteps(param.runFile, steps);
    if (count < 1 || !RunStepsUsable(steps)) {
        ShowRunFailure(param, u"运行游戏失败,游戏文件已遭到破坏，建议卸载游戏后重新下载安装");
        return;
    }
    const std::string installFolder = param.runFile.substr(0, param.runFile.rfind('/') + 1);

    RunStepLaunch launch;
    if (!StartRunStep(installFolder, steps, launch)) {
        ShowRunFailure(param, u"运行游戏失败,可能是游戏文件遭到破坏，建议卸载游戏后重新下载安装");
        return;
    }
    if (!WriteRunTimes(param.runFile, steps)) {
        ReleaseRunStepProcess(launch);
        return;
    }
    if (!launch.process) return;
    param.mainWindow->Send(WM_MAINWND_SHOW, 1, 0);
    if (!launch.processEnded && !WatchGame(param, *launch.process)) {
        ReleaseRunStepProcess(launch);
        return;
    }
    param.mainWindow->Send(WM_MAINWND_SHOW, 0, 0);
}

bool StartRunGameThread(RUNGAMEPARAM param) {
    if (!param.mainWindow || !param.dialogs) return false;
    GameThreads& threads = Threads();
    std::lock_guard lock(threads.mutex);
    JoinEnded(threads);
    auto entry = std::make_unique<GameThread>();
    GameThread* raw = entry.get();
    try {
        entry->thread = std::thread([raw, param = std::move(param)]() mutable {
            RunGameThreadProc(std::move(param));
            raw->done = true;
        });
    } catch (const std::system_error&) {
        return false;
    }
    threads.list.push_back(std::move(entry));
    return true;
}

void StopRunGameThreads() {
    GameThreads& threads = Threads();
    std::list<std::unique_ptr<GameThread>> all;
    {
        std::lock_guard lock(threads.mutex);
        threads.stopping = true;
        all.swap(threads.list);
    }
    for (auto& entry : all) entry->thread.join();
    threads.stopping = false;
}

size_t RunningGameThreadCount() {
    GameThreads& threads = Threads();
    std::lock_guard lock(threads.mutex);
    JoinEnded(threads);
    return threads.list.size();
}

CBuffer* PackRunGameRequest(const RunGameRequest& request) {
    CByteStream stream;
    stream << request.gameId << request.engineUserId << request.gameName << request.installFolder;
    CBuffer* buffer = CBuffer::Create(stream.GetSize());
    if (buffer) {
        std::memcpy(buffer->GetData(), stream.GetData(), static_cast<size_t>(stream.GetSize()));
    }
    return buffer;
}

RunGameRequest UnpackRunGameRequest(const CBuffer& buffer) {
    CByteStream stream(buffer.GetData(), buffer.GetLength());
    RunGameRequest request;
    stream >> request.gameId >> request.engineUserId >> request.gameName >> request.installFolder;
    return request;
}

bool StartGameOfRequest(const RunGameRequest& request, IMainWindowPort* mainWindow,
                        IDialogPort* dialogs, int reportIntervalMs) {
    WriteDebugLog("CCommonThread::OnRunGame");
    RUNGAMEPARAM param;
    // An install folder that cannot hold the run file leaves it empty: the thread then tells
    // the user the game is damaged instead of running whatever the current folder holds.
    param.runFile = RunFileOfInstallFolder(request.installFolder);
    param.gameId = request.gameId;
    param.gameName = request.gameName;
    param.mainWindow = mainWindow;
    param.dialogs = dialogs;
    param.reportIntervalMs = reportIntervalMs;
    return StartRunGameThread(std::move(param));
}
