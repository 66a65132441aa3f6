#pragma once
// The client's one store of the games it knows locally: one record per game id, the run order
// (most recently used first), the index data/GameList.xml with one info file data/info/<id>.dat
// per game, the change notices to the main window and the installed-games answer block that the
// web-page bridge reads.
//
// Threads: the GUI thread, the service thread, one-shot threads and the scanner thread all come
// here.  Records leave the library only as copies without tools.  Locks: the list lock (run
// order) may be held while the map lock (records) is taken, never the other way round; both are
// re-entrant.  No library lock is held while a message is sent to the main window, whose handlers
// call back into the library.  An enumeration holds the list lock from GetFirstGame to
// EndEnumGames on the GUI thread.

#include "platform/sharedmemory.h"
#include "services/extractionport.h"
#include "services/gameinfo.h"
#include "services/servicemessages.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class IMainWindowPort;
class CCommonThread;
class IDialogPort;

// What installing a game and adding one by hand need besides the library itself.  Any may be
// null: the step that needs it then fails (no record from the platform, no question asked, which
// counts as the user declining, no extraction).
struct GameLibraryServices {
    CCommonThread* commonThread = nullptr;  // records of games the library does not hold
    IDialogPort* dialogs = nullptr;         // boxes and dialogs, without an owner window
    IExtractionPort* extraction = nullptr;  // unpacks downloaded archives
};

// Sent or posted to the main window when the library changes.
inline constexpr uint32_t WM_GAMELIB_CHANGED = WM_USER + 777;  // posted, no parameters
inline constexpr uint32_t WM_GAMELIST_EDIT = WM_USER + 791;    // wParam one of these:
enum GameListEdit : uintptr_t {
    kEditAddGame = 0,     // sent, lParam a GAMEINFO* valid for the call (added or installed)
    kEditUpdateGame = 1,  // sent, lParam a GAMEINFO* valid for the call (updated)
    kEditDeleteGame = 2,  // posted, lParam the game id
    kEditSetFirst = 3,    // posted, lParam the game id
    kEditHideGame = 4,    // sent, lParam the game id
    kEditShowGame = 5,    // sent, lParam the game id
};

// The answer block the bridge reads: the installed games' ids joined by "|", NUL-ended, CP936.
inline constexpr const char* kInstallGamesBlockName = "ToviClient Install Games";

// A place in an enumeration of the library; see CGameLibrary::GetFirstGame.
class GameEnumPosition;

class CGameLibrary {
public:
    // programFolder: the folder that holds data/ (narrow, system code page).  port: the main
    // window, outliving the library.  blockName: the answer block (tests give their own).
    // Makes this the process-wide library and creates the answer block (or opens an existing one).
    CGameLibrary(std::string programFolder, IMainWindowPort* port,
                 std::string blockName = kInstallGamesBlockName);
    ~CGameLibrary();
    CGameLibrary(const CGameLibrary&) = delete;
    CGameLibrary& operator=(const CGameLibrary&) = delete;

    // Replaces the contents with data/GameList.xml and the info files it names.  Nothing is
    // reported: a broken entry only drops that game.  When the index is missing or damaged, the
    // games whose info files are still in data/info are loaded from those, and a damaged index is
    // kept beside as GameList.xml.broken, so the next save does not erase the library.
    void Load();
    // Writes every game's info file and then the index, each atomically.  Saves run one at a
    // time, and the newest state is the one left on disk.
    void Save();
    // Empties the library without saving.
    void Clear();

    // Copies the record (without tools) into out; false, out untouched, for an unknown id.
    bool GetGame(int32_t id, GAMEINFO* out);
    // Stores a copy of the record (replacing the fields of a known one, its tools kept).  An
    // installed game is announced (kEditAddGame) and moved to the front.  Saves.  Always true.
    bool AddGame(const GAMEINFO* game);
    // Copies the record over a known one; announces kEditUpdateGame either way; saves.  True when
    // the id was known.
    bool UpdateGame(int32_t id, const GAMEINFO* game);
    // Puts the id first in the run order and posts kEditSetFirst.  Does not save.
    void TouchGame(int32_t id);
    // Takes the game out (deleting its info file and picture files), drops it from the run
    // order, saves and posts kEditDeleteGame.  The removed record, or null for an unknown id.
    std::unique_ptr<GAMEINFO> RemoveGame(int32_t id);
    // Removes the game (RemoveGame); with deleteFolder also deletes its install folder tree
    // (never following links, never a protected folder).  False for an unknown id.  folderRemoved,
    // when given, tells whether the folder asked for is gone (false when it, or part of it, could
    // not be removed or was refused).
    bool UninstallGame(int32_t id, bool deleteFolder, bool* folderRemoved = nullptr);
    // Deletes data/info/<id>.dat and the picture files of the record.  Only regular files under
    // data/info and data/img are removed; links are removed themselves, never followed.
    void DeleteGameFiles(const GAMEINFO* game);
    // Sets a known game's hidden flag, announces it (kEditHideGame or kEditShowGame) and saves.
    // An unknown id changes nothing.
    void SetHidden(int32_t id, bool hide);
    bool IsInstalled(int32_t id);
    // True when an installed game's InstallPath + ExeName equals path exactly.
    bool IsPathInstalled(const std::u16string& path);

    // Starts the game: a single-player or online game (categories 1, 2) through the service
    // thread, which runs its run steps; a Flash or web game (3, 4) as a page of the client titled
    // with its name (WM_TV_NEWWEBPAGE).  Either moves it to the front of the run order.  Saves in
    // every case; an unknown id starts nothing.
    void RunGame(int32_t id, int32_t engineUserId);

    // The ids of the installed catalogue games in run order joined by "|": category 0 lists the
    // client games (CategoryID 0, 1, 2), any other exactly that category.  The text is also
    // written to the answer block, cut after the last whole id that fits in 4095 bytes.
    std::u16string GetInstalledGamesText(int32_t category);

    // Enumeration in run order.  GetFirstGame copies the first game into out and returns a
    // position, keeping the list lock until EndEnumGames; it returns null (lock released) when
    // there is nothing to walk.  Ids whose record is gone are dropped on the way.  Every non-null
    // position is ended with exactly one EndEnumGames on the same thread.
    GameEnumPosition* GetFirstGame(GAMEINFO* out);
    bool GetNextGame(GameEnumPosition* position, GAMEINFO* out);
    void EndEnumGames(GameEnumPosition* position);

    // Posts WM_GAMELIB_CHANGED once when something changed since the last call.
    void NotifyChanged();

    // What InstallGame and AddScannedGame need; set once the main dialog has them (any thread).
    void SetServices(const GameLibraryServices& services);

    // Installs a downloaded archive (gamelibraryinstall.cpp), on the calling thread: the game's
    // record (from the platform when the library does not hold it), room on the install disk
    // (another folder from the user when it is short), the extraction with the caller's progress
    // callback, then the game recorded as installed there and saved.  installFolder ends with
    // "/".  True when the game was unpacked and recorded; false when the user gave up, the game
    // was not identified or the extraction failed (files unpacked so far stay).
    bool InstallGame(int32_t id, const std::u16string& setupFile,
                     const std::u16string& installFolder, ExtractProgressCallback callback,
                     void* context);

    // Adds a game the user names by its executable (gamelibraryaddgame.cpp).  With identify, a
    // file the feature list recognises is added as the scanner would; otherwise it becomes a
    // hand-added game with the next free id from 100000 on and a one-step run file.  False when
    // the name is empty or the path is not absolute; true when it was added or an installed game
    // already occupies the path.
    bool AddScannedGame(const std::u16string& name, const std::u16string& exePath, uint8_t category,
                        bool identify);

private:
    // After a missing or damaged index: loads the games of the info files in data/info that are
    // not loaded yet, and puts installed games missing from the run order at its end.
    void RecoverFromInfoFiles();
    std::string DataPath(const std::string& relative) const;
    void RemoveDataFile(const std::u16string& name, const char* folder) const;

    const std::string programFolder_;
    IMainWindowPort* const port_;

    std::recursive_mutex mapMutex_;  // the map lock
    std::map<int32_t, std::unique_ptr<GAMEINFO>> games_;
    std::recursive_mutex listMutex_;  // the list lock
    std::list<int32_t> runOrder_;

    std::atomic<bool> changed_{false};
    std::atomic<bool> orderChanged_{false};

    // Saves: each takes a numbered snapshot under the locks and writes it under the save mutex;
    // a snapshot older than the last one written is not written.
    std::mutex saveMutex_;
    uint64_t saveSequence_ = 0;   // guarded by the list lock
    uint64_t savedSequence_ = 0;  // guarded by saveMutex_

    std::mutex blockMutex_;
    platform::SharedMemory block_;  // guarded by blockMutex_

    GameLibraryServices Services();
    std::mutex servicesMutex_;
    GameLibraryServices services_;  // guarded by servicesMutex_

    int32_t handAddedCounter_ = 0;  // the next hand-added id is 100000 + this; the map lock
};

// The process-wide library: set by its constructor, cleared by its destructor.
CGameLibrary* GameLibrary();
