#include "platform/profilestore.h"

#include "platform/atomicfile.h"
#include "platform/fileio.h"
#include "platform/inidocument.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

namespace platform {
namespace {

// What identifies one version of a file on disk.  A save renames a new file over the old one,
// so the inode changes with every save made through this store or the atomic writer.
struct Stamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    time_t mtimeSec = 0;
    long mtimeNsec = 0;

    static Stamp Of(const struct stat& st) {
        return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    }
    bool operator==(const Stamp&) const = default;
};

struct CachedProfile {
    std::mutex lock;
    // The members below are guarded by `lock`.
    bool valid = false;  // doc and stamp describe the file as it was last seen
    Stamp stamp;
    unsigned mode = 0;
    IniDocument doc;
};

std::mutex g_profilesLock;
// Entries live for the whole process, so a reference stays valid after the map lock is released.
std::map<std::string, std::unique_ptr<CachedProfile>>& Profiles() {
    static std::map<std::string, std::unique_ptr<CachedProfile>> profiles;
    return profiles;
}

CachedProfile& ProfileFor(const std::string& path) {
    std::lock_guard guard(g_profilesLock);
    auto& entry = Profiles()[path];
    if (!entry) entry = std::make_unique<CachedProfile>();
    return *entry;
}

bool ReadAll(int fd, std::string& data) {
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        data.append(chunk, static_cast<size_t>(n));
    }
}

// Brings the cache up to date with the disk.  False when the file exists but cannot be read;
// the cache then holds an empty document and is marked stale.
bool Refresh(CachedProfile& p, const std::string& path) {
    auto fail = [&p] {
        p.valid = false;
        p.doc = IniDocument();
        return false;
    };
    auto k = KernelPath(path);
    if (!k) return fail();
    struct stat st {};
    if (::stat(k->c_str(), &st) != 0) {
        if (errno != ENOENT) return fail();
        p.doc = IniDocument();
        p.stamp = Stamp();
        p.valid = true;
        return true;
    }
    if (p.valid && p.stamp == Stamp::Of(st)) {
        p.mode = st.st_mode & 07777;  // a chmod changes none of the stamp
        return true;
    }

    int fd = OpenFile(path, O_RDONLY);
    if (fd < 0) return fail();
    std::string text;
    // The stamp comes from the descriptor that is read, so text and stamp always match.
    bool ok = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode) && ReadAll(fd, text);
    ::close(fd);
    if (!ok) return fail();
    p.doc = IniDocument::Parse(text);
    p.stamp = Stamp::Of(st);
    p.mode = st.st_mode & 07777;
    p.valid = true;
    return true;
}

}  // namespace

void ReadProfile(const std::string& path, const std::function<void(const IniDocument&)>& read) {
    CachedProfile& p = ProfileFor(path);
    std::lock_guard guard(p.lock);
    Refresh(p, path);
    read(p.doc);
}

bool EditProfile(const std::string& path, const std::function<ProfileEdit(IniDocument&)>& edit,
                 unsigned newFileMode, Durability durability) {
    CachedProfile& p = ProfileFor(path);
    std::lock_guard guard(p.lock);
    if (!Refresh(p, path)) return false;
    switch (edit(p.doc)) {
        case ProfileEdit::kUnchanged:
            return true;
        case ProfileEdit::kRefused:
            return false;
        case ProfileEdit::kChanged:
            break;
    }
    std::string text = p.doc.Serialize();
    unsigned mode = p.stamp.exists ? p.mode : newFileMode;
    if (!WriteFileAtomically(path, text, mode, durability)) {
        p.valid = false;  // the document holds the unsaved edit: read the file again next time
        return false;
    }
    // Remember the file just written.  Should another process have replaced it in the moment
    // since the rename, a size that differs from ours makes the next call read it again.
    auto k = KernelPath(path);
    struct stat st {};
    if (k && ::stat(k->c_str(), &st) == 0 && st.st_size == static_cast<off_t>(text.size())) {
        p.stamp = Stamp::Of(st);
        p.mode = st.st_mode & 07777;
    } else {
        p.valid = false;
    }
    return true;
}

}  // namespace platform
