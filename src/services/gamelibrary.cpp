/*
 * Holds the game records by id and, apart from them, the order in which games were last used, and
 * keeps both on disk as one index plus an info file per game. Load fills the memory from those
 * files; a change is made in memory first, then saved from a snapshot and reported to the main
 * window through the port. Records and run order have a lock each; code that needs both takes the
 * list lock before the map lock, and the reverse order could deadlock. An enumeration holds the
 * list lock from GetFirstGame until EndEnumGames.
 */
#include "services/gamelibrary.h"

#include "platform/atomicfile.h"
#include "platform/codepage.h"
#include "platform/fileio.h"
#include "platform/numberparse.h"
#include "services/answerblock.h"
#include "services/foldertree.h"
#include "services/gameinfofile.h"
#include "services/gamelistfile.h"
#include "services/mainwindowport.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

// A place in the run order, valid only while the enumeration holds the list lock. That lock is
// recursive, so the enumerating thread itself can still change the list: it must not remove or
// touch the game at this place, as that would erase the node the iterator points to.
class GameEnumPosition {
public:
    explicit GameEnumPosition(std::list<int32_t>::iterator at) : it(at) {}
    std::list<int32_t>::iterator it;
};

namespace {

// Points to the library constructed last and does not own it; null before the first one and after
// that one is destroyed.
std::atomic<CGameLibrary*> g_library{nullptr};

// The bytes of one info file and where they go.
struct InfoFile {
    std::string path;
    std::string bytes;
};

// "123.dat" gives 123; anything else (including "0123.dat" and temporary files) 0.
int32_t InfoFileId(const std::string& name) {
    constexpr std::string_view kExt = ".dat";
    if (name.size() <= kExt.size() || name.compare(name.size() - kExt.size(), kExt.size(), kExt))
        return 0;
    const std::string stem = name.substr(0, name.size() - kExt.size());
    // With saturation off, a number too large for an id gives no value instead of the largest id.
    const auto id = platform::ParseInteger<int32_t>(stem, {.wholeText = true, .saturate = false});
    // Only the name the library writes: no blanks, sign or leading zeros.
    if (!id || std::to_string(*id) != stem) return 0;
    return *id;
}

}  // namespace

CGameLibrary* GameLibrary() {
    return g_library.load();
}

// The library starts empty and reads no game file until Load is called.
CGameLibrary::CGameLibrary(std::string programFolder, IMainWindowPort* port, std::string blockName)
    : programFolder_(std::move(programFolder)), port_(port) {
    g_library.store(this);
    // The block is created once and kept for the library's life; the block of another client
    // that is still running is opened instead.
    if (block_.Create(blockName, kAnswerBlockSize) ||
        (errno == EEXIST && block_.Open(blockName, true, kAnswerBlockSize))) {
        if (block_.Map() == nullptr) block_.Close();
    }
}

CGameLibrary::~CGameLibrary() {
    // The exchange overwrites its first argument when it fails, so it gets a copy of `this`. The
    // pointer is withdrawn only if it still names this library; a newer one stays published.
    CGameLibrary* self = this;
    g_library.compare_exchange_strong(self, nullptr);
    Clear();
    std::lock_guard<std::mutex> lock(blockMutex_);
    block_.Close();
}

std::string CGameLibrary::DataPath(const std::string& relative) const {
    return programFolder_ + "/" + relative;
}

void CGameLibrary::Clear() {
    changed_ = true;
    {
        // This lock is released before the list lock is taken. Holding both in this order would be
        // the reverse of Save.
        std::lock_guard<std::recursive_mutex> lock(mapMutex_);
        games_.clear();
    }
    std::lock_guard<std::recursive_mutex> lock(listMutex_);
    runOrder_.clear();
}

void CGameLibrary::Load() {
    Clear();
    const std::string indexPath = DataPath(kGameListFileName);
    GameListIndex index;
    const GameListRead state = ReadGameListFile(indexPath, index);
    {
        std::lock_guard<std::recursive_mutex> lock(mapMutex_);
        for (const auto& entry : index.games) {
            // The first entry that loaded wins; a later entry with the same id is ignored.
            if (games_.count(entry.id) != 0) continue;
            auto name = platform::StrictCp936FromUtf8(entry.file);
            auto path =
                name ? ResolveDataFile(programFolder_, *name, kGameInfoFolder) : std::nullopt;
            if (!path) continue;
            auto game = std::make_unique<GAMEINFO>();
            // The file must name the same id as its index entry, or the record would be stored
            // under one id and saved under another.
            if (ReadGameInfoFile(*path, game.get()) && game->GameID == entry.id)
                games_.emplace(entry.id, std::move(game));
        }
    }
    {
        std::lock_guard<std::recursive_mutex> lock(listMutex_);
        // Ids without a record are kept for now: enumeration drops them when it meets them, and
        // GetInstalledGamesText passes over them.
        runOrder_.assign(index.runGames.begin(), index.runGames.end());
    }
    if (state != GameListRead::kRead) {
        // Without a sound index the info files are the library: load the ones it missed, so
        // that the next save writes them back into the index instead of dropping them.
        RecoverFromInfoFiles();
        if (state == GameListRead::kDamaged) {
            // Keeps a copy of the damaged index, since the next Save replaces the original.
            if (auto bytes = platform::ReadWholeFile(indexPath))
                platform::WriteFileAtomically(indexPath + ".broken", *bytes);
        }
    }
    changed_ = true;
}

void CGameLibrary::RecoverFromInfoFiles() {
    std::vector<int32_t> ids;
    if (auto names = platform::ListFolder(DataPath(kGameInfoFolder))) {
        for (const auto& name : *names)
            if (int32_t id = InfoFileId(name)) ids.push_back(id);
    }
    // Loads the files by ascending id, whatever order the folder listing gives.
    std::sort(ids.begin(), ids.end());

    std::vector<int32_t> installed;
    {
        std::lock_guard<std::recursive_mutex> lock(mapMutex_);
        for (int32_t id : ids) {
            if (games_.count(id) != 0) continue;
            auto game = std::make_unique<GAMEINFO>();
            if (ReadGameInfoFile(DataPath(GameInfoFileName(id)), game.get()) &&
                game->GameID == id) {
                games_.emplace(id, std::move(game));
            }
        }
        // Looks at the whole map, not just the records recovered above, because a lost index loses
        // the run order of the others too.
        for (const auto& [id, game] : games_)
            if (game->IsInstalled()) installed.push_back(id);
    }
    // The run order is what the bridge lists as installed: installed games that it lost join
    // its end.
    std::lock_guard<std::recursive_mutex> lock(listMutex_);
    // Ids already listed keep their place: with a run order of 7, 3 and installed games 3, 5 and
    // 7, only 5 is added, giving 7, 3, 5.
    for (int32_t id : installed)
        if (std::find(runOrder_.begin(), runOrder_.end(), id) == runOrder_.end())
            runOrder_.push_back(id);
}

void CGameLibrary::Save() {
    // Snapshot under the locks (list lock, then map lock), write without them.
    std::vector<GAMEINFO> records;
    std::vector<int32_t> order;
    uint64_t sequence = 0;
    {
        std::lock_guard<std::recursive_mutex> listLock(listMutex_);
        {
            std::lock_guard<std::recursive_mutex> mapLock(mapMutex_);
            records.reserve(games_.size());
            for (const auto& [id, game] : games_) {
                records.emplace_back();
                records.back().Assign(*game);
                // Assign leaves the tools out; without this line they would vanish from the info
                // file at the next save.
                records.back().Tools = game->Tools;
            }
        }
        order.assign(runOrder_.begin(), runOrder_.end());
        // Numbered under the list lock, so a higher number means a later snapshot. If snapshot 6
        // reaches the disk before snapshot 5, the thread with 5 finds 5 < 6 below and gives up
        // instead of bringing back old data.
        sequence = ++saveSequence_;
        // This snapshot includes the dropped ids so far; an id dropped after the lock is released
        // sets the flag again.
        orderChanged_ = false;
    }

    std::vector<GameListEntry> entries;
    std::vector<InfoFile> files;
    entries.reserve(records.size());
    files.reserve(records.size());
    for (const auto& game : records) {
        entries.push_back({game.GameID, game.CnName, GameInfoFileName(game.GameID)});
        files.push_back({DataPath(GameInfoFileName(game.GameID)), EncodeGameInfoFile(game)});
    }

    std::lock_guard<std::mutex> saveLock(saveMutex_);
    if (sequence < savedSequence_) return;  // a newer state is already on disk
    platform::MakeDirs(DataPath(kGameInfoFolder));
    for (const auto& file : files) {
        // An info file that already holds these bytes is left alone: the result is the same and
        // a save of a large library does not rewrite (and flush) every file each time.
        auto current = platform::ReadWholeFile(file.path);
        if (current && *current == file.bytes) continue;
        platform::WriteFileAtomically(file.path, file.bytes);
    }
    // The index goes last, so a new game is not listed before the write of its info file has been
    // tried.
    WriteGameListFile(DataPath(kGameListFileName), entries, order);
    savedSequence_ = sequence;
}

// With a null `out` this only tests whether the id is known. Otherwise the copy is made under the
// lock, and the tools already in `out` stay.
bool CGameLibrary::GetGame(int32_t id, GAMEINFO* out) {
    std::lock_guard<std::recursive_mutex> lock(mapMutex_);
    auto it = games_.find(id);
    if (it == games_.end()) return false;
    if (out != nullptr) out->Assign(*it->second);
    return true;
}

bool CGameLibrary::AddGame(const GAMEINFO* game) {
    if (game == nullptr) return true;
    {
        std::lock_guard<std::recursive_mutex> lock(mapMutex_);
        // Creates an empty slot for a new id, filled before the lock is released so that no other
        // thread meets a null record. A known game keeps its tools, as Assign does not touch them.
        auto& stored = games_[game->GameID];
        if (!stored) stored = std::make_unique<GAMEINFO>();
        stored->Assign(*game);
    }
    if (game->IsInstalled()) {
        // Sent before TouchGame, so the window hears of the game before it is asked to put it
        // first. Pointers to records go out only with Send; Post carries plain numbers, which
        // cannot dangle.
        if (port_ != nullptr)
            port_->Send(WM_GAMELIST_EDIT, kEditAddGame, reinterpret_cast<intptr_t>(game));
        TouchGame(game->GameID);
    }
    Save();
    return true;
}

// The record must carry the same id as `id`: the map key stays, but Save names the info file after
// GameID. For an unknown id nothing is stored, though the window is still told and the library
// saved.
bool CGameLibrary::UpdateGame(int32_t id, const GAMEINFO* game) {
    if (game == nullptr) return false;
    bool known = false;
    {
        std::lock_guard<std::recursive_mutex> lock(mapMutex_);
        auto it = games_.find(id);
        if (it != games_.end()) {
            it->second->Assign(*game);
            known = true;
            changed_ = true;
        }
    }
    if (port_ != nullptr)
        port_->Send(WM_GAMELIST_EDIT, kEditUpdateGame, reinterpret_cast<intptr_t>(game));
    Save();
    return known;
}

// Moves the id to the front, so 3, 5, 7 becomes 5, 3, 7 when 5 is touched. Nothing is saved here;
// the new order reaches the disk with the next Save.
void CGameLibrary::TouchGame(int32_t id) {
    {
        std::lock_guard<std::recursive_mutex> lock(listMutex_);
        if (runOrder_.empty() || runOrder_.front() != id) {
            runOrder_.remove(id);
            runOrder_.push_front(id);
            changed_ = true;
        }
    }
    if (port_ != nullptr) port_->Post(WM_GAMELIST_EDIT, kEditSetFirst, id);
}

std::unique_ptr<GAMEINFO> CGameLibrary::RemoveGame(int32_t id) {
    std::unique_ptr<GAMEINFO> removed;
    {
        std::lock_guard<std::recursive_mutex> lock(mapMutex_);
        auto it = games_.find(id);
        if (it != games_.end()) {
            removed = std::move(it->second);
            games_.erase(it);
            // Done under the map lock, so an AddGame of the same id has to wait, and the info file
            // it then saves is not the one deleted here.
            DeleteGameFiles(removed.get());
        }
    }
    {
        std::lock_guard<std::recursive_mutex> lock(listMutex_);
        runOrder_.remove(id);
    }
    Save();
    if (port_ != nullptr) port_->Post(WM_GAMELIST_EDIT, kEditDeleteGame, id);
    if (removed) changed_ = true;
    return removed;
}

// The record leaves the library first, and the returned copy supplies the install path. True means
// that the game was known, whether or not its folder could be deleted.
bool CGameLibrary::UninstallGame(int32_t id, bool deleteFolder) {
    std::unique_ptr<GAMEINFO> game = RemoveGame(id);
    if (!game) return false;
    if (deleteFolder && !game->InstallPath.empty()) {
        // The program folder (which holds data/) is never a game's to delete, whatever the
        // record says.
        std::vector<std::string> keep = DefaultProtectedFolders();
        keep.push_back(programFolder_);
        if (auto folder = platform::NarrowPath(game->InstallPath)) DeleteFolderTree(*folder, keep);
    }
    changed_ = true;
    return true;
}

void CGameLibrary::RemoveDataFile(const std::u16string& name, const char* folder) const {
    if (name.empty()) return;
    auto narrow = platform::NarrowPath(name);
    auto path = narrow ? ResolveDataFile(programFolder_, *narrow, folder) : std::nullopt;
    if (!path) return;
    // Every folder below the program folder must be a real folder, not a link to elsewhere.
    for (size_t at = programFolder_.size() + 1; (at = path->find('/', at)) != std::string::npos;
         ++at) {
        // With the program folder "/opt/g" and the path "/opt/g/data/img/a.png" the search starts
        // at index 7, so "/opt/g/data" and "/opt/g/data/img" are checked, but not the program
        // folder itself.
        auto info = platform::StatPath(path->substr(0, at), false);
        if (!info || info->isSymlink || !info->isDirectory) return;
    }
    // A link is removed itself; its target stays.
    auto info = platform::StatPath(*path, false);
    if (!info || info->isDirectory) return;
    platform::RemoveFile(*path);
}

// The info file's name comes from the id, the picture names from the record; RemoveDataFile skips
// the empty ones.
void CGameLibrary::DeleteGameFiles(const GAMEINFO* game) {
    if (game == nullptr) return;
    RemoveDataFile(platform::Utf16FromUtf8(GameInfoFileName(game->GameID)), kGameInfoFolder);
    RemoveDataFile(game->HeadPicFile, kGameImageFolder);
    RemoveDataFile(game->SmallHeadPicFile, kGameImageFolder);
    RemoveDataFile(game->IconFile, kGameImageFolder);
}

void CGameLibrary::SetHidden(int32_t id, bool hide) {
    bool known = false;
    {
        std::lock_guard<std::recursive_mutex> lock(mapMutex_);
        auto it = games_.find(id);
        if (it != games_.end()) {
            it->second->Hide = hide;
            known = true;
        }
    }
    if (!known) return;
    if (port_ != nullptr) port_->Send(WM_GAMELIST_EDIT, hide ? kEditHideGame : kEditShowGame, id);
    changed_ = true;
    Save();
}

bool CGameLibrary::IsInstalled(int32_t id) {
    std::lock_guard<std::recursive_mutex> lock(mapMutex_);
    auto it = games_.find(id);
    return it != games_.end() && it->second->IsInstalled();
}

// Compares exactly, case included, and adds no separator: InstallPath is expected to end with one.
bool CGameLibrary::IsPathInstalled(const std::u16string& path) {
    std::lock_guard<std::recursive_mutex> lock(mapMutex_);
    for (const auto& [id, game] : games_)
        if (game->IsInstalled() && game->InstallPath + game->ExeName == path) return true;
    return false;
}

std::u16string CGameLibrary::GetInstalledGamesText(int32_t category) {
    std::vector<int32_t> ids;
    {
        std::lock_guard<std::recursive_mutex> lock(listMutex_);
        for (int32_t id : runOrder_) {
            GAMEINFO game;
            if (!GetGame(id, &game)) continue;
            if (game.GameID >= kFirstHandAddedGameId || !game.IsInstalled()) continue;
            // Category 0 takes the values 0 to 2 and so leaves out Flash and web games, which open
            // as pages; other arguments must match exactly.
            const bool listed =
                category == 0 ? game.CategoryID <= kCategoryOnline : game.CategoryID == category;
            if (!listed) continue;
            ids.push_back(game.GameID);
        }
    }
    const std::string text = JoinIds(ids);
    std::lock_guard<std::mutex> lock(blockMutex_);
    // The bridge reads a NUL-ended text; only whole ids go in.
    if (uint8_t* data = block_.Data()) WriteAnswerBlock(data, block_.Size(), text);
    return platform::Utf16FromUtf8(text);
}

// On success the list lock stays held, so the caller must pass the position to EndEnumGames, on
// the same thread. On nullptr the lock is already released and there is nothing to end. Leading
// ids without a record are dropped on the way.
GameEnumPosition* CGameLibrary::GetFirstGame(GAMEINFO* out) {
    listMutex_.lock();
    while (!runOrder_.empty()) {
        if (GetGame(runOrder_.front(), out)) return new GameEnumPosition(runOrder_.begin());
        runOrder_.pop_front();
        changed_ = true;
        orderChanged_ = true;
    }
    listMutex_.unlock();
    return nullptr;
}

// False means the end, but the position still exists and the lock is still held until
// EndEnumGames.
bool CGameLibrary::GetNextGame(GameEnumPosition* position, GAMEINFO* out) {
    if (position == nullptr || position->it == runOrder_.end()) return false;
    ++position->it;
    while (position->it != runOrder_.end()) {
        if (GetGame(*position->it, out)) return true;
        // erase returns the following element, so the loop must not advance again.
        position->it = runOrder_.erase(position->it);
        orderChanged_ = true;
    }
    return false;
}

void CGameLibrary::EndEnumGames(GameEnumPosition* position) {
    if (position == nullptr) return;
    delete position;
    listMutex_.unlock();
    // Saved only after the unlock, so that this enumeration does not hold the list lock during the
    // disk writes.
    if (orderChanged_) Save();
}

void CGameLibrary::NotifyChanged() {
    // Reading and clearing the flag in one step merges several changes into one message, while a
    // change made just afterwards sets the flag anew for the next call.
    if (changed_.exchange(false) && port_ != nullptr) port_->Post(WM_GAMELIB_CHANGED, 0, 0);
}
