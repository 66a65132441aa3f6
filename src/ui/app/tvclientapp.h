#pragma once
// CToviClientApp: the first code of the client to run and the last to finish.  The start-up
// writes the run's start into the debug log, creates the data folders, makes sure that only one
// client runs (waking the running one instead), publishes the block "ToviClient Share Data",
// records the program path in the registry store, keeps the web-page bridge registered, starts
// the skin and the splash, reads the download engine's ids and runs the update check on a
// worker while the splash is shown; then it runs the main window until it ends, and the exit
// step shuts down what is left, releasing the single-instance mutex last.
//
// GUI thread only, apart from the update check's worker, which reaches the splash only through
// SetSplashText (queued calls).

#include <cstdint>
#include <string>
#include <vector>

class QApplication;

// The registry key of the program's own values ("App", "AutoRun").
inline constexpr const char* kToviRegistryKey = "HKCU\\SOFTWARE\\KyoSoft\\Tovi";
// The block of the client's previous generation: its presence alone means that client runs.
inline constexpr const char* kOldClientBlockName = "VeRadevMappingFile";
// How long a starting client keeps waiting for a running one that has not published its window.
inline constexpr int kInstanceWaitLimitMs = 60000;
// How long the wake-up of the running client may take.
inline constexpr int kWakeUpTimeoutMs = 2000;

class CToviClientApp {
public:
    // arguments: the command line after the program's name.
    CToviClientApp(QApplication& app, std::vector<std::string> arguments);
    ~CToviClientApp();
    CToviClientApp(const CToviClientApp&) = delete;
    CToviClientApp& operator=(const CToviClientApp&) = delete;

    // The early start-up; false ends the process at once (another client runs, the single-
    // instance mutex or the block could not be made, the skin did not load, or an update was
    // handed to the finishing program).
    bool InitApplication();
    // Runs the main window until it ends; the exit code.
    int InitInstance();
    // The exit step.
    int ExitInstance();

    // Writes "App", reads "AutoRun" and checks the bridge's registration; true when the bridge
    // must be registered.
    bool CheckBridgeRegistration();
    bool Register();
    bool Unregister();
    bool LoadEngineUserIds();
    // False when an update was handed to the finishing program and the client must end.
    bool CheckForUpdate();

private:
    bool MakeSingleInstance();
    int RunUpdateCheck();

    QApplication& m_app;
    std::vector<std::string> m_arguments;
};

// The updater's event callback: the splash's texts and progress of each event; always 0.
int OnUpdateEvent(int code, void* info, void* param);
// Sets the splash's progress and, when given, its status text; always 0.  Any thread.
int SetSplashText(const char16_t* text, int percent);
void SetSplashProgress(int percent);
// Ends the splash (the main window is ready).
void EndSplash();
// Closes the block "ToviClient Share Data" when it is open (logged); the main window's teardown
// and the exit step both call it.
void CloseShareBlock();
// The running program's own file (CP936), whose version the window shows.
std::string RunningProgramPath();
// The program folder and the program's path (CP936).
const std::string& ProgramFolder();
const std::string& ProgramPath();
