/*
 * Runs scans for installed games on a message thread of its own and hands what it recognises to
 * the game library. A starter counts a request as pending and posts it; OnMessage runs requests
 * one after another. A walk offers regular files by upper-case name, and a name found in the
 * signature map leads to the path and hash comparison in MatchFile. A sole match is stored at
 * once, while files with several matches gather in m_found until FinishScan asks about them,
 * reports the end and lowers the pending count. The cancel flag is shared by all scans and tested
 * between entries.
 */
#include "services/scanthread.h"

#include "common/debuglog.h"
#include "common/filehash.h"
#include "common/textutil.h"
#include "platform/codepage.h"
#include "platform/fileio.h"
#include "platform/markup.h"
#include "services/apphelpers.h"
#include "services/commonthread.h"
#include "services/dialogport.h"
#include "services/gamelibrary.h"
#include "services/gamepictures.h"
#include "services/mainwindowport.h"
#include "services/runsteps.h"
#include "services/shortcuts.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

CScanThread* g_ScanThread = nullptr;

// One instance serves a whole scan, across all its roots, so folders reached again through an
// overlapping root are skipped as well.
struct CScanThread::WalkState {
    bool sameDevice = false;  // a whole-disk scan stays on each root's own file system
    dev_t device = 0;
    // Every folder walked (device, inode): a bind mount that shows a folder inside itself is
    // walked once, so no walk can loop.
    std::set<std::pair<dev_t, ino_t>> visited;
};

namespace {

// The longest Cancel sleeps before it looks again whether the thread still runs.
constexpr int kPendingPollMs = 100;

// Kernel file systems that hold no games and can be huge or have side effects when walked.
bool IsKernelFileSystem(int fd) {
    struct statfs info {};
    // A failed query counts as "not a kernel file system", so the folder is still walked.
    if (fstatfs(fd, &info) != 0) return false;
    switch (static_cast<uint64_t>(info.f_type)) {
        case 0x9fa0:      // proc
        case 0x62656572:  // sysfs
        case 0x1cd1:      // devpts
        case 0x64626720:  // debugfs
        case 0x73636673:  // securityfs
        case 0x27e0eb:    // cgroup
        case 0x63677270:  // cgroup2
        case 0x74726163:  // tracefs
        case 0xcafe4a11:  // bpf
        case 0x6165676c:  // pstore
        case 0x62656570:  // configfs
        case 0x65735543:  // fusectl
        case 0x19800202:  // mqueue
        case 0xde5e81e4:  // efivarfs
        case 0x42494e4d:  // binfmt_misc
        case 0x0187:      // autofs: walking it would mount everything it offers
            return true;
        default:
            return false;
    }
}

// The upper-case file name of a walked entry; ASCII names (most of them) need no conversion.
std::u16string UpperName(const std::string& nameUtf8) {
    bool ascii = true;
    // The byte must be unsigned here: where plain char is signed, bytes from 0x80 up would be
    // negative and pass as ASCII.
    for (unsigned char c : nameUtf8) ascii &= c < 0x80;
    if (!ascii) return UpperCaseAscii(platform::Utf16FromUtf8(nameUtf8));
    std::u16string name(nameUtf8.size(), u'\0');
    for (size_t i = 0; i < nameUtf8.size(); ++i) {
        char c = nameUtf8[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        name[i] = static_cast<char16_t>(c);
    }
    return name;
}

// "\040" and the other octal escapes of /proc/self/mounts.
std::string UnescapeMountField(const std::string& field) {
    // An octal escape becomes one byte: in "/mnt/My\040Disk" the digits 040 give 32, a space, so
    // the result is "/mnt/My Disk". A backslash without three octal digits after it is copied as
    // it stands.
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
                out.push_back(static_cast<char>(std::strtol(digits.c_str(), nullptr, 8)));
                // With the loop's own step this passes all four characters of the escape.
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

// Builds the list from the environment and takes absolute paths only. An absolute XDG_DATA_HOME
// replaces ~/.local/share; a relative one is ignored and the home folder is used. The folders need
// not exist, since ScanShortcutFolder returns when it gets no listing.
std::vector<std::string> DefaultShortcutFolders() {
    std::vector<std::string> folders;
    const char* home = std::getenv("HOME");
    if (home && *home == '/') folders.push_back(std::string(home) + "/Desktop");
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') {
        folders.push_back(std::string(data) + "/applications");
    } else if (home && *home == '/') {
        folders.push_back(std::string(home) + "/.local/share/applications");
    }
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    // Unset and empty are treated alike: both give /usr/local/share/applications and
    // /usr/share/applications.
    std::stringstream list(dirs && *dirs ? dirs : "/usr/local/share:/usr/share");
    for (std::string dir; std::getline(list, dir, ':');)
        if (!dir.empty() && dir.front() == '/') folders.push_back(dir + "/applications");
    return folders;
}

// Under the signature lock: copies of the signatures of `list` that the file fits: its path ends
// with their executable name in whole parts and its hash equals theirs.  The hash is computed
// once, at the first signature that needs it.  The list's size is not compared: a list whose size
// went stale while its hash is right must not hide the game.  With `library`, signatures of games
// it holds as installed are left out.
std::vector<CONFIG_ITEM> FittingSignatures(const ConfigItemList& list, const std::u16string& upper,
                                           const std::string& pathUtf8, CGameLibrary* library) {
    std::vector<CONFIG_ITEM> fitting;
    // Two flags are needed to tell "not hashed yet" from "hashing failed", so that a file that
    // cannot be read is not tried again for the next signature.
    bool hashed = false;
    bool hashOk = false;
    uint8_t hash[kHashSize] = {};
    for (const auto& item : list) {
        if (!PathEndsWithExeName(upper, item->ExeName)) continue;
        if (!hashed) {
            hashed = true;
            // HashFile gets the path in the system code page. A path with no exact form there
            // cannot be hashed and so fits nothing.
            const auto narrow = platform::StrictCp936FromUtf8(pathUtf8);
            hashOk = narrow && HashFile(*narrow, hash, nullptr, nullptr);
        }
        // The failure belongs to the file, not to this signature, so the remaining signatures
        // cannot fit either.
        if (!hashOk) break;
        if (CompareHash(hash, item->FileHash) != 0) continue;
        if (library && library->IsInstalled(item->GameID)) continue;
        fitting.emplace_back();
        fitting.back().Assign(*item);
    }
    return fitting;
}

bool EndsWith(const std::string& text, const std::string& tail) {
    // The length test must come first: with a shorter text the subtraction would wrap around and
    // compare would throw.
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::vector<std::string> LocalDriveRoots() {
    std::ifstream mounts("/proc/self/mounts");
    std::stringstream text;
    text << mounts.rdbuf();
    return LocalDriveRoots(text.str());
}

std::vector<std::string> LocalDriveRoots(const std::string& mountTable) {
    // A list of accepted types rather than refused ones: a type not named here, such as tmpfs or
    // nfs, is left out.
    static const std::set<std::string> kLocalTypes = {
        "ext2",  "ext3", "ext4",    "xfs",     "btrfs",   "vfat", "msdos",
        "exfat", "ntfs", "ntfs3",   "fuseblk", "f2fs",    "jfs",  "reiserfs",
        "zfs",   "hfs",  "hfsplus", "nilfs2",  "bcachefs"};
    std::vector<std::string> roots;
    std::istringstream mounts(mountTable);
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string device, mountPoint, type;
        // The first three fields are enough: "/dev/sda1 /data ext4 rw 0 0" gives the type ext4 and
        // the root "/data". Lines with fewer fields are skipped.
        if (!(fields >> device >> mountPoint >> type)) continue;
        if (kLocalTypes.count(type) == 0) continue;
        // Unescaping has to wait until the line is split, because a decoded space would break the
        // mount point in two.
        mountPoint = UnescapeMountField(mountPoint);
        if (std::find(roots.begin(), roots.end(), mountPoint) == roots.end())
            roots.push_back(mountPoint);
    }
    return roots;
}

// --- Lifecycle -------------------------------------------------------------------------------

CScanThread::CScanThread(ScanThreadSettings settings) : m_settings(std::move(settings)) {
    // Scan messages that never ran (the thread ended first) are no longer pending.
    m_thread.SetDropHandler([this](const platform::ThreadMessage& message) {
        // Loading the feature list is not counted in m_pending, so a dropped load must not lower
        // the count.
        if (message.message != WM_SCAN_LOADCONFIG) {
            std::lock_guard<std::mutex> lock(m_pendingLock);
            --m_pending;
            m_pendingChanged.notify_all();
        }
    });
}

// The order matters: the cancel flag ends a running walk early, the join then makes sure no
// handler uses the members any more, and after that the count and the signatures are cleared. The
// global pointer is reset only if it still names this object.
CScanThread::~CScanThread() {
    Stop();
    m_thread.Stop();
    {
        std::lock_guard<std::mutex> lock(m_pendingLock);
        m_pending = 0;
        m_pendingChanged.notify_all();
    }
    ClearConfig();
    if (g_ScanThread == this) g_ScanThread = nullptr;
    WriteDebugLog("CScanThread Exit");
}

bool CScanThread::Start() {
    if (!m_thread.Start([this](const platform::ThreadMessage& m) { OnMessage(m); })) return false;
    // The thread's first work is the feature list.
    m_thread.Post(WM_SCAN_LOADCONFIG);
    return true;
}

void CScanThread::Stop() {
    // The quit message alone would not shorten a running scan, because the walking loops test this
    // flag and not the queue.
    m_cancel = true;
    m_thread.PostQuit();
}

void CScanThread::LoadConfig() {
    // A post that fails also ends in a direct load, so the request is not lost.
    if (!m_thread.IsRunning() || !m_thread.Post(WM_SCAN_LOADCONFIG)) OnLoadConfig();
}

bool CScanThread::PostScan(uint32_t message) {
    // A new request lifts an earlier cancel; with the flag still set, its walk would end before
    // the first entry.
    m_cancel = false;
    {
        std::lock_guard<std::mutex> lock(m_pendingLock);
        // Counted before posting, because the thread may finish the scan before Post returns.
        // FinishScan would then find 0 and lower nothing, and the late increment would leave the
        // count at 1 with no scan queued.
        ++m_pending;
    }
    if (m_thread.Post(message)) return true;
    std::lock_guard<std::mutex> lock(m_pendingLock);
    // The message never reached the queue, so neither FinishScan nor the drop handler will take
    // this request back.
    --m_pending;
    m_pendingChanged.notify_all();
    return false;
}

void CScanThread::ScanAllDrives() {
    PostScan(WM_SCAN_ALLDRIVES);
}

void CScanThread::ScanPaths(const std::u16string* folders, int count) {
    {
        std::lock_guard<std::mutex> lock(m_folderLock);
        // One list serves all requests: when two calls come before the thread gets to the first,
        // both scans walk the later list. A null pointer or a count of 0 still posts a scan, which
        // walks nothing and reports its end.
        m_folders.clear();
        for (int i = 0; folders && i < count; ++i) m_folders.push_back(folders[i]);
    }
    PostScan(WM_SCAN_PATHS);
}

void CScanThread::ScanShortcuts() {
    PostScan(WM_SCAN_SHORTCUTS);
}

void CScanThread::Cancel(bool wait) {
    m_cancel = true;
    if (!wait) return;
    std::unique_lock<std::mutex> lock(m_pendingLock);
    // The wait is timed so that the loop also notices a thread that has ended without a
    // notification.
    while (m_pending > 0 && m_thread.IsRunning())
        m_pendingChanged.wait_for(lock, std::chrono::milliseconds(kPendingPollMs));
}

// Runs one request at a time even when called from within itself. If a folder scan is requested
// while a whole-disk scan shows a dialog, the inner call finds m_busy set, queues the message and
// returns; the outer loop picks it up once the disk scan is done. Reloads wait in the same way, so
// this thread never replaces the signatures in the middle of its own scan.
void CScanThread::OnMessage(const platform::ThreadMessage& message) {
    switch (message.message) {
        case WM_SCAN_LOADCONFIG:
        case WM_SCAN_ALLDRIVES:
        case WM_SCAN_PATHS:
        case WM_SCAN_SHORTCUTS:
            break;
        default:
            return;
    }
    if (m_busy) {
        // Handed over by a dialog's pump in the middle of a scan: it runs after this one.
        m_deferred.push_back(message);
        return;
    }
    m_deferred.push_back(message);
    while (!m_deferred.empty()) {
        // The number is copied before the element is removed, and the element is removed before
        // the handler runs, because the handler may append to the same queue.
        const uint32_t next = m_deferred.front().message;
        m_deferred.pop_front();
        m_busy = true;
        switch (next) {
            case WM_SCAN_LOADCONFIG:
                OnLoadConfig();
                break;
            case WM_SCAN_ALLDRIVES:
                OnScanAllDrives();
                break;
            case WM_SCAN_PATHS:
                OnScanPaths();
                break;
            case WM_SCAN_SHORTCUTS:
                OnScanShortcuts();
                break;
        }
        m_busy = false;
    }
}

CGameLibrary* CScanThread::Library() const {
    // May be null, so callers test the result before using it.
    return m_settings.library ? m_settings.library : GameLibrary();
}

int CScanThread::ShowBox(const std::u16string& title, const std::u16string& text, unsigned type) {
    // Without a dialog port the answer is "cancel", which ConfirmFoundGames takes as a refusal to
    // replace an installed game's record.
    if (!m_settings.dialogs) return kAnswerCancel;
    MessageBoxRequest box;
    box.title = title;
    box.text = text;
    box.type = type;
    return m_settings.dialogs->ShowMessageBox(box);
}

// --- The feature list ----------------------------------------------------------------------------

void CScanThread::ClearConfig() {
    std::lock_guard<std::mutex> lock(m_signatureLock);
    m_signatures.clear();
}

bool CScanThread::ParseConfigureXml(std::string_view text) {
    // Held for the whole parse, so a lookup on another thread does not see a half-filled map.
    std::lock_guard<std::mutex> lock(m_signatureLock);
    return ParseFeatureList(text, m_signatures);
}

void CScanThread::OnLoadConfig() {
    // Emptied before the file is read: if the file cannot be loaded, no signatures remain and
    // scans match nothing.
    ClearConfig();
    platform::CMarkup xml;
    if (!xml.Load(m_settings.programFolder + "/" + kFeatureListFile)) return;
    ParseConfigureXml(xml.GetDoc());
}

size_t CScanThread::SignatureCount() {
    std::lock_guard<std::mutex> lock(m_signatureLock);
    return CountSignatures(m_signatures);
}

// --- Walking -------------------------------------------------------------------------------

void CScanThread::ScanFolder(const std::u16string& folder, WalkState& state) {
    std::string path = platform::Utf8FromUtf16(folder);
    if (path.empty()) return;
    // Entry names are appended directly to this path, so the slash has to be there.
    if (path.back() != '/') path.push_back('/');
    // The folder itself may be a link the user chose; nothing below it is followed.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info {};
    // The insertion fails for a folder this scan has already walked, for example a chosen folder
    // that lies below another chosen one.
    if (fstat(fd, &info) != 0 || !state.visited.insert({info.st_dev, info.st_ino}).second) {
        ::close(fd);
        return;
    }
    // Set anew for each root, so the comparison in WalkFolder is with the root being walked, not
    // with the first one.
    if (state.sameDevice) state.device = info.st_dev;
    WalkFolder(fd, path, state);
}

// Takes over folderFd.  folderUtf8 ends with "/" and is restored before returning.
void CScanThread::WalkFolder(int folderFd, std::string& folderUtf8, WalkState& state) {
    ShowStatusText(platform::Utf16FromUtf8(folderUtf8));
    // On success the stream owns the descriptor and closedir closes it; on failure it is still
    // ours to close.
    DIR* dir = fdopendir(folderFd);
    if (!dir) {
        ::close(folderFd);
        return;
    }
    const size_t length = folderUtf8.size();
    struct stat folderInfo {};
    fstat(folderFd, &folderInfo);
    // Cancelling is tested per entry at every depth, so nested calls unwind quickly and still
    // close their folders.
    while (!m_cancel) {
        const dirent* entry = readdir(dir);
        if (!entry) break;
        const std::string name = entry->d_name;
        // Following ".." would lead the walk up and out of the chosen folder.
        if (name == "." || name == "..") continue;
        unsigned char type = entry->d_type;
        // Some file systems do not report the entry type, so it is asked for without following
        // links. Whatever is neither a folder nor a regular file is marked as a link here, which
        // makes the code below ignore it.
        if (type == DT_UNKNOWN) {
            struct stat info {};
            if (fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
        }
        if (type == DT_DIR) {
            // Opened relative to the parent and without following links: an entry swapped for a
            // link since it was read fails to open and is skipped.
            const int sub =
                openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) continue;
            struct stat info {};
            // The order of the tests matters. A folder on another device is refused before it
            // enters the visited set: with roots "/" and "/home" on separate disks, the walk of
            // "/" stops at /home without marking it, so /home can still be walked as its own root.
            // The file system type is queried only where the device changes.
            const bool walk = fstat(sub, &info) == 0 &&
                              !(state.sameDevice && info.st_dev != state.device) &&
                              !(info.st_dev != folderInfo.st_dev && IsKernelFileSystem(sub)) &&
                              state.visited.insert({info.st_dev, info.st_ino}).second;
            if (!walk) {
                ::close(sub);
                continue;
            }
            folderUtf8 += name;
            folderUtf8 += '/';
            // The path string is shared by all levels, extended here and cut back afterwards. Each
            // level keeps its folder open meanwhile, so the number of open descriptors grows with
            // the depth.
            WalkFolder(sub, folderUtf8, state);
            folderUtf8.resize(length);
        } else if (type == DT_REG) {
            OfferFile(name, folderUtf8 + name);
        }
        // Links, devices, pipes and sockets are never followed nor opened.
    }
    closedir(dir);
}

void CScanThread::OfferFile(const std::string& nameUtf8, const std::string& pathUtf8) {
    const std::u16string key = UpperName(nameUtf8);
    {
        std::lock_guard<std::mutex> lock(m_signatureLock);
        // A cheap first filter by name: files whose name is in no signature are neither examined
        // further nor hashed.
        if (m_signatures.find(key) == m_signatures.end()) return;
    }
    // Called after the lock is released, because MatchFile takes the same non-recursive mutex. It
    // looks the key up again, since the list may have been reloaded in between.
    MatchFile(key, platform::Utf16FromUtf8(pathUtf8));
}

void CScanThread::MatchFile(const std::u16string& keyName, const std::u16string& path) {
    if (path.empty()) return;
    const std::string pathUtf8 = platform::Utf8FromUtf16(path);
    struct stat info {};
    // Only regular files are hashed: opening a pipe or a device could block or have effects.
    if (::stat(pathUtf8.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;

    const std::u16string upper = UpperCaseAscii(path);
    // The walk passes the name it has already looked up; shortcut targets come with an empty name
    // and get their key from the path.
    const std::u16string key = keyName.empty() ? FeatureKey(upper) : UpperCaseAscii(keyName);
    std::vector<CONFIG_ITEM> matches;
    {
        std::lock_guard<std::mutex> lock(m_signatureLock);
        auto it = m_signatures.find(key);
        if (it == m_signatures.end() || !it->second) return;
        CGameLibrary* library = Library();
        // Tested before hashing, so a game already recorded at this path costs no file read.
        if (library && library->IsPathInstalled(path)) return;
        // No library is passed, so games installed elsewhere stay among the matches.
        // IdentifyGameFile passes it and leaves them out.
        matches = FittingSignatures(*it->second, upper, pathUtf8, nullptr);
    }
    // The lock is released by now: UpdateFoundGame fetches data and pictures, and IdentifyGameFile
    // on another thread must not wait for that.
    if (matches.size() == 1) {
        UpdateFoundGame(&matches.front(), path);
    } else if (matches.size() > 1) {
        // Kept for ConfirmFoundGames, so a question does not hold up the walk.
        m_found.push_back({path, std::move(matches)});
    }
}

void CScanThread::ScanShortcutFolder(const std::string& folderUtf8, WalkState& state) {
    // Listing works on system code page paths, so a folder with no exact form there is skipped.
    const auto folder = platform::StrictCp936FromUtf8(folderUtf8);
    auto names = folder ? platform::ListFolder(*folder) : std::nullopt;
    if (!names) return;
    for (const std::string& name : *names) {
        if (m_cancel) return;
        const std::string path = *folder + "/" + name;  // system code page
        if (EndsWith(name, ".desktop")) {
            const std::string target = ResolveShortcut(path);
            // Only an absolute target is looked at; an empty or relative one is ignored.
            if (!target.empty() && target.front() == '/') MatchFile(u"", AnsiToWide(target));
        } else if (auto info = platform::StatPath(path, false);
                   info && info->isDirectory && !info->isSymlink) {
            // A real folder among the shortcuts is walked in full, while a linked one is not
            // entered.
            ScanFolder(AnsiToWide(path), state);
        }
    }
}

// --- The scans ---------------------------------------------------------------------------------

void CScanThread::OnScanAllDrives() {
    const std::vector<std::string> roots =
        m_settings.driveRoots ? m_settings.driveRoots() : LocalDriveRoots();
    WalkState state;
    state.sameDevice = true;  // every mounted file system is a root of its own
    for (const std::string& root : roots) {
        if (m_cancel) break;
        ScanFolder(platform::Utf16FromUtf8(root), state);
    }
    // Reached after a cancel too: the main window is still told, and the pending count still goes
    // down.
    FinishScan();
}

void CScanThread::OnScanPaths() {
    std::vector<std::u16string> folders;
    {
        std::lock_guard<std::mutex> lock(m_folderLock);
        // Copied, so the lock is not held during the walk and the next list can be set meanwhile.
        folders = m_folders;
    }
    // sameDevice stays false here: disks mounted below a chosen folder are walked with it, except
    // for kernel file systems.
    WalkState state;
    for (const std::u16string& folder : folders) {
        if (m_cancel) break;
        ScanFolder(folder, state);
    }
    FinishScan();
}

void CScanThread::OnScanShortcuts() {
    const std::vector<std::string> folders =
        m_settings.shortcutFolders ? m_settings.shortcutFolders() : DefaultShortcutFolders();
    WalkState state;
    for (const std::string& folder : folders) {
        if (m_cancel) break;
        ScanShortcutFolder(folder, state);
    }
    FinishScan();
}

// The count is lowered last, so Cancel(true) does not return while questions are open or the
// finish message is still being sent.
void CScanThread::FinishScan() {
    ConfirmFoundGames();
    ShowStatusText(u"扫描完毕");
    if (m_settings.mainWindow) m_settings.mainWindow->Send(WM_SCAN_FINISHED, 0, 0);
    std::lock_guard<std::mutex> lock(m_pendingLock);
    // The scan handlers may also be called directly, without a counted request; the test keeps the
    // count from going below 0.
    if (m_pending > 0) --m_pending;
    m_pendingChanged.notify_all();
}

void CScanThread::ConfirmFoundGames() {
    // The entries are moved out first, so the member is empty for the next scan even if a cancel
    // ends this loop early.
    std::list<FOUND_GAME> found = std::move(m_found);
    m_found.clear();
    for (FOUND_GAME& game : found) {
        if (m_cancel) break;  // the rest goes without questions
        // The first match is the default: it stands when there is no dialog port and when the
        // dialog ends with anything but OK.
        const CONFIG_ITEM* chosen = &game.matches.front();
        if (game.matches.size() > 1 && m_settings.dialogs) {
            GameSelectionRequest request;
            request.path = game.path;
            for (const CONFIG_ITEM& item : game.matches) request.games.push_back(item.Name);
            GameSelection selection;
            if (m_settings.dialogs->RunGameSelection(request, selection) == kAnswerOk) {
                // An index outside the matches means the user chose none of them. The name and
                // category from the dialog are then stored with the path, and the null pointer
                // keeps UpdateFoundGame from running.
                if (selection.candidate >= 0 &&
                    static_cast<size_t>(selection.candidate) < game.matches.size()) {
                    chosen = &game.matches[static_cast<size_t>(selection.candidate)];
                } else {
                    chosen = nullptr;
                    if (CGameLibrary* library = Library()) {
                        library->AddScannedGame(selection.gameName, game.path,
                                                static_cast<uint8_t>(selection.category), false);
                    }
                }
            }
        }
        if (!chosen) continue;
        CGameLibrary* library = Library();
        // Asked only when the library holds the game as installed; any answer but yes leaves that
        // record alone.
        if (library && library->IsInstalled(chosen->GameID) &&
            ShowBox(u"添加扫描游戏", u"《" + chosen->Name + u"》已经安装，是否覆盖之前的安装记录？",
                    kBoxYesNo) != kAnswerYes) {
            continue;
        }
        UpdateFoundGame(chosen, game.path);
    }
}

// --- Handing over --------------------------------------------------------------------------------

void CScanThread::UpdateFoundGame(const CONFIG_ITEM* item, const std::u16string& path) {
    if (!item) return;
    GAMEINFO record;
    record.State = kStateFoundByScanner;
    record.GameID = item->GameID;
    record.WebGameID = item->WebGameID;
    record.CnName = item->Name;
    record.CategoryID = static_cast<uint8_t>(item->CategoryID);
    record.InstallSize = item->FileSize;
    // The executable's part of the path, as it stands on the disk (the list's name may differ in
    // case): what lies before it is the install folder.
    if (PathEndsWithExeName(UpperCaseAscii(path), item->ExeName)) {
        // For "/games/Foo/bin/foo.exe" and the listed name "bin/Foo.exe" the cut is 22 - 11 = 11:
        // the install folder is "/games/Foo/" and the program "bin/foo.exe", in the spelling found
        // on the disk.
        const size_t cut = path.size() - item->ExeName.size();
        record.InstallPath = path.substr(0, cut);
        record.ExeName = path.substr(cut);
    } else {
        record.InstallPath = GetFolderPath(path);
        record.ExeName = GetFileName(path);
    }
    ShowStatusText(u"正在更新《" + record.CnName + u"》的游戏信息...");

    std::string text;
    // Without a service thread, or when the query does not return 1, the record goes on with the
    // signature's data alone.
    if (m_settings.commonThread && m_settings.commonThread->GetGameInfo(record.GameID, text) == 1) {
        // The platform's record completes the game; where its executable is stays what was
        // found on this disk.
        const std::u16string installPath = record.InstallPath;
        const std::u16string exeName = record.ExeName;
        ParseGameInfoText(AnsiToWide(text), &record, record.GameID);
        record.InstallPath = installPath;
        record.ExeName = exeName;
        record.State = kStateFoundByScanner;
    }

    const auto folder = platform::NarrowPath(record.InstallPath);
    const auto program = platform::NarrowPath(record.ExeName);
    // If either path cannot be narrowed, no run-steps file is written, but the game is still
    // stored.
    if (folder && program) {
        const std::string runFile = *folder + kRunStepFileName;
        // Creates the file when there is none, and also when the existing one could not be
        // updated.
        if (!platform::PathExists(runFile) || !SetRunStepFile(*program, runFile))
            CreateRunStepFile(*program, runFile);
    }

    DownloadGameImages(record, kPictureHead | kPictureSmallHead | kPictureIcon,
                       m_settings.programFolder);
    if (CGameLibrary* library = Library()) {
        // Adding is the fallback for a record that UpdateGame did not take.
        if (!library->UpdateGame(record.GameID, &record)) library->AddGame(&record);
    }
}

// Uses the same signatures as a scan but changes nothing in the library. A path already installed,
// or a file whose matching games are all installed, gives false.
bool CScanThread::IdentifyGameFile(const std::u16string& path, CONFIG_ITEM* out) {
    const std::string pathUtf8 = platform::Utf8FromUtf16(path);
    struct stat info {};
    if (path.empty() || ::stat(pathUtf8.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    const std::u16string upper = UpperCaseAscii(path);
    std::vector<CONFIG_ITEM> candidates;
    {
        std::lock_guard<std::mutex> lock(m_signatureLock);
        auto it = m_signatures.find(FeatureKey(upper));
        CGameLibrary* library = Library();
        if (it == m_signatures.end() || !it->second || (library && library->IsPathInstalled(path)))
            return false;
        candidates = FittingSignatures(*it->second, upper, pathUtf8, library);
    }
    if (candidates.empty()) return false;
    if (candidates.size() == 1) {
        // The output may be null when the caller only needs the yes or no.
        if (out) out->Assign(candidates.front());
        return true;
    }
    // Several candidates without a dialog port give false; unlike in ConfirmFoundGames, the first
    // is not taken by default.
    if (!m_settings.dialogs) return false;
    GameSelectionRequest request;
    request.path = path;
    for (const CONFIG_ITEM& item : candidates) request.games.push_back(item.Name);
    GameSelection selection;
    // The dialog runs on copies and outside the signature lock. OK without one of the listed games
    // counts as not identified.
    if (m_settings.dialogs->RunGameSelection(request, selection) != kAnswerOk ||
        selection.candidate < 0 || static_cast<size_t>(selection.candidate) >= candidates.size())
        return false;
    if (out) out->Assign(candidates[static_cast<size_t>(selection.candidate)]);
    return true;
}

void CScanThread::FetchGameInfo(int32_t id) {
    std::string text;
    if (!m_settings.commonThread || m_settings.commonThread->GetGameInfo(id, text) != 1) return;
    GAMEINFO record;
    // Here the platform's text is the sole source, so a failed parse ends the call, whereas
    // UpdateFoundGame can fall back on the signature.
    if (!ParseGameInfoText(AnsiToWide(text), &record, id)) return;
    // Set after parsing, so that a state written by the parser does not remain.
    record.State = kStateFoundByScanner;
    DownloadGameImages(record, kPictureHead | kPictureSmallHead | kPictureIcon,
                       m_settings.programFolder);
    if (CGameLibrary* library = Library()) library->AddGame(&record);
}
