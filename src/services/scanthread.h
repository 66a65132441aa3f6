#pragma once
// CScanThread: the installed-game scanner.  Its thread loads the feature list and, when asked,
// walks the mounted local file systems, the folders the user chose or the desktop's shortcuts,
// recognises games' executables by name and file hash, asks the user about files that fit
// several games once the walk is over, and hands each game found to the game library with its
// install folder and a run-steps file.
//
// Threads: the GUI thread calls the starters, Cancel, LoadConfig and (through the library's
// AddScannedGame) IdentifyGameFile; the scanner thread does the rest.  The signature lock guards
// the signature map; it is held while the map is rebuilt and while one file's candidates are
// looked up and hashed, never while a dialog, a box or a message to the main window is shown or
// sent.  A dialog shown by the scanner pumps its queue: scan requests that arrive meanwhile run
// after the current scan, never inside it.
//
// Lifecycle: construct, Start, ..., Stop, delete (the destructor joins the thread).  Paths are
// UTF-16 with "/" separators; folders end with "/".

#include "services/featurelist.h"
#include "services/servicemessages.h"

#include "platform/messagethread.h"

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CCommonThread;
class CGameLibrary;
class IDialogPort;
class IMainWindowPort;

// Thread messages of the scanner; no parameters.
inline constexpr uint32_t WM_SCAN_ALLDRIVES = WM_USER + 1024;
inline constexpr uint32_t WM_SCAN_PATHS = WM_USER + 1025;
inline constexpr uint32_t WM_SCAN_SHORTCUTS = WM_USER + 1026;
inline constexpr uint32_t WM_SCAN_LOADCONFIG = WM_USER + 1027;
// Sent to the main window at the end of every scan (wParam 0, lParam 0).
inline constexpr uint32_t WM_SCAN_FINISHED = WM_USER + 771;

struct ScanThreadSettings {
    std::string programFolder = ".";  // holds data/Features.xml and data/img/
    IMainWindowPort* mainWindow = nullptr;
    IDialogPort* dialogs = nullptr;
    CCommonThread* commonThread = nullptr;  // the platform's game records
    CGameLibrary* library = nullptr;        // null: the process-wide library
    // The roots of a whole-disk scan (UTF-8 paths); empty: the mounted local file systems.
    std::function<std::vector<std::string>()> driveRoots;
    // The folders of a shortcut scan (UTF-8); empty: the desktop and the application menus.
    std::function<std::vector<std::string>()> shortcutFolders;
};

// A file that fits more than one signature, waiting for the user's choice.
struct FOUND_GAME {
    std::u16string path;
    std::vector<CONFIG_ITEM> matches;  // copies: the list may be reloaded meanwhile
};

class CScanThread {
public:
    explicit CScanThread(ScanThreadSettings settings);
    ~CScanThread();
    CScanThread(const CScanThread&) = delete;
    CScanThread& operator=(const CScanThread&) = delete;

    // Starts the thread, which first loads the feature list.  False when it already runs.
    bool Start();
    // Asks a running scan to stop and the thread to end; does not wait.
    void Stop();

    // Reloads the feature list: on the thread when it runs, else at once on the caller's thread.
    void LoadConfig();
    void ScanAllDrives();
    void ScanPaths(const std::u16string* folders, int count);
    void ScanShortcuts();
    // Stops the running scan at its next entry; with wait, returns once no scan is queued or
    // running (never call it so on the GUI thread: a scan's end sends to it).
    void Cancel(bool wait);

    // A file the user picked: the one signature it fits, asking the user when several do.
    bool IdentifyGameFile(const std::u16string& path, CONFIG_ITEM* out);
    // Builds the game's record from the signature and the file, completes it from the platform,
    // writes its run-steps file, fetches its pictures and stores it in the library.
    void UpdateFoundGame(const CONFIG_ITEM* item, const std::u16string& path);
    // Adds the platform's record of a game as found by the scanner.
    void FetchGameInfo(int32_t id);

    // The handlers, as the thread runs them (callable directly on a thread of the caller's).
    bool ParseConfigureXml(std::string_view text);
    void OnLoadConfig();
    void OnScanAllDrives();
    void OnScanPaths();
    void OnScanShortcuts();

    size_t SignatureCount();
    bool IsCancelled() const { return m_cancel; }

private:
    struct WalkState;

    void OnMessage(const platform::ThreadMessage& message);
    bool PostScan(uint32_t message);
    void ClearConfig();
    CGameLibrary* Library() const;

    void ScanFolder(const std::u16string& folder, WalkState& state);
    void WalkFolder(int folderFd, std::string& folderUtf8, WalkState& state);
    void ScanShortcutFolder(const std::string& folderUtf8, WalkState& state);
    // A regular file met on the walk (UTF-8 name and path).
    void OfferFile(const std::string& nameUtf8, const std::string& pathUtf8);
    void MatchFile(const std::u16string& keyName, const std::u16string& path);
    void ConfirmFoundGames();
    void FinishScan();
    int ShowBox(const std::u16string& title, const std::u16string& text, unsigned type);

    ScanThreadSettings m_settings;

    std::mutex m_signatureLock;  // the signature lock
    FeatureMap m_signatures;     // under m_signatureLock

    std::list<FOUND_GAME> m_found;          // scanner thread only
    std::vector<std::u16string> m_folders;  // under m_folderLock
    std::mutex m_folderLock;
    std::atomic<bool> m_cancel{false};

    // Scans queued or running; Cancel(true) waits for none.
    std::mutex m_pendingLock;
    std::condition_variable m_pendingChanged;
    int m_pending = 0;

    // Scanner thread only: a scan runs, and the messages that arrived during its dialogs.
    bool m_busy = false;
    std::deque<platform::ThreadMessage> m_deferred;

    platform::MessageThread m_thread;  // last: it goes first
};

// The scanner of the program, or null: set by its creator, cleared by its destructor.
extern CScanThread* g_ScanThread;

// The mount points of the local disk file systems (not network, memory or kernel ones), from
// /proc/self/mounts, in its order, each once.
std::vector<std::string> LocalDriveRoots();
// The same from the text of a mount table (the lines of /proc/self/mounts).
std::vector<std::string> LocalDriveRoots(const std::string& mountTable);
