#pragma once
// The run-game thread: one per game start.  It runs the game's run steps, tells the user when the
// game cannot be started, hides the main window while the game runs and restores it afterwards,
// and for games of id 100000 and above reports every slice that the game still runs.
//
// Threads are owned by a process-wide list: StopRunGameThreads stops watching every game (the
// games go on running) and joins the threads.  Call it once the dialog port answers without
// waiting for the user, before the ports go away.

#include "common/buffer.h"
#include "services/dialogport.h"
#include "services/gameinfo.h"
#include "services/mainwindowport.h"

#include <cstdint>
#include <string>

inline constexpr int kGameRunReportIntervalMs = 30000;

// Owned by the run-game thread.
struct RUNGAMEPARAM {
    std::string runFile;  // the game's run-steps file (system code page)
    int32_t gameId = 0;
    std::string gameName;  // system code page
    IMainWindowPort* mainWindow = nullptr;
    IDialogPort* dialogs = nullptr;
    int reportIntervalMs = kGameRunReportIntervalMs;
};

// Starts a thread running RunGameThreadProc with the parameters; false when it could not be made
// or a port is missing.
bool StartRunGameThread(RUNGAMEPARAM param);

// The thread's body (also callable on the caller's thread).
void RunGameThreadProc(RUNGAMEPARAM param);

// The run file of a game installed in `installFolder`, or empty when the folder cannot hold one:
// an empty or relative folder would make the file the current folder's.
std::string RunFileOfInstallFolder(const std::string& installFolder);

// The request of WM_COMMON_RUNGAME: {int32 game id, int32 engine user id, string game name,
// string install folder}.
struct RunGameRequest {
    int32_t gameId = 0;
    uint32_t engineUserId = 0;
    std::string gameName;
    std::string installFolder;
};
// A message buffer holding the request (count 1), or null when memory runs out.
CBuffer* PackRunGameRequest(const RunGameRequest& request);
RunGameRequest UnpackRunGameRequest(const CBuffer& buffer);

// The service thread's part of a game start: logs "CCommonThread::OnRunGame" and starts the
// run-game thread for the game's run file (its install folder + "veradev.run.dat").  True when
// the thread started; the caller then sends the run report for games below 100000.
bool StartGameOfRequest(const RunGameRequest& request, IMainWindowPort* mainWindow,
                        IDialogPort* dialogs, int reportIntervalMs = kGameRunReportIntervalMs);

// Stops watching and joins every run-game thread.
void StopRunGameThreads();
// How many run-game threads are running now.
size_t RunningGameThreadCount();
