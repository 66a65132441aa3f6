/*
 * Replaces a file's contents through a temporary file with a unique name in the same folder. A
 * writer first clears leftovers of dead processes, then opens its temporary, collects data through
 * Write and ends with Commit, which closes and renames it. The descriptor doubles as the state:
 * while it is open the destructor still has a temporary to remove, and Commit sets it to -1 on
 * each path. The sweep record and name counter are shared by all writers of the process.
 */
#include "platform/atomicfile.h"

#include "platform/fileio.h"
#include "platform/numberparse.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string_view>

namespace platform {

namespace {
std::atomic<unsigned> g_tempCounter{0};

std::mutex g_sweptLock;
std::set<std::string> g_swept;  // targets whose stale temporaries were looked for

// The process id of "<base>.tmp-<pid>-<n>", or 0 when `name` is not such a temporary of `base`.
pid_t TemporaryOwner(const std::string& name, const std::string& base) {
    // For base "a.txt", "a.txt.tmp-120-3" leaves "120-3" and yields 120, while "a.txt.tmp-120" has
    // no second dash and yields 0.
    const std::string prefix = base + ".tmp-";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return 0;
    const std::string_view rest = std::string_view(name).substr(prefix.size());
    const size_t dash = rest.find('-');
    if (dash == std::string_view::npos) return 0;
    constexpr NumberRules kDigits{.wholeText = true, .saturate = false, .bare = true};
    const auto pid = ParseInteger<int32_t>(rest.substr(0, dash), kDigits);
    if (!pid || *pid <= 0 || !ParseInteger<uint64_t>(rest.substr(dash + 1), kDigits)) return 0;
    return static_cast<pid_t>(*pid);
}

// A process killed in the middle of a write leaves its temporary behind; the next writer of
// the same file removes those of processes that are gone (once per file and process).
void RemoveStaleTemporaries(const std::string& path) {
    {
        std::lock_guard<std::mutex> guard(g_sweptLock);
        // The path is recorded before the scan, so a folder that cannot be opened is not tried
        // again by this process.
        if (!g_swept.insert(path).second) return;
    }
    auto kernel = KernelPath(path);
    if (!kernel) return;
    const size_t slash = kernel->find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : kernel->substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? *kernel : kernel->substr(slash + 1);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        const pid_t owner = TemporaryOwner(entry->d_name, base);
        // Temporaries with our own pid may belong to another writer that is still open in this
        // process.
        if (owner == 0 || owner == ::getpid()) continue;
        // Signal 0 delivers nothing and only tests existence; only ESRCH proves the process gone,
        // so EPERM keeps the file.
        if (::kill(owner, 0) == 0 || errno != ESRCH) continue;  // still running (or not ours)
        ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}
}  // namespace

bool SyncFile(const std::string& path) {
    const int fd = OpenFile(path, O_RDONLY);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    // close comes first in the expression so that the descriptor is released even when fsync
    // failed.
    return ::close(fd) == 0 && synced;
}

AtomicFileWriter::AtomicFileWriter(std::string path, unsigned mode, Durability durability)
    : path_(std::move(path)), durability_(durability) {
    RemoveStaleTemporaries(path_);
    tempPath_ = path_ + ".tmp-" + std::to_string(::getpid()) + "-" +
                std::to_string(g_tempCounter.fetch_add(1));
    // O_EXCL makes the open fail on an existing name instead of truncating a file that another
    // writer may hold.
    fd_ = OpenFile(tempPath_, O_WRONLY | O_CREAT | O_TRUNC | O_EXCL, mode);
}

AtomicFileWriter::~AtomicFileWriter() {
    if (fd_ >= 0) {
        ::close(fd_);
        RemoveFile(tempPath_);
    }
}

bool AtomicFileWriter::Write(const void* data, size_t length) {
    if (!ok()) return false;
    auto p = static_cast<const char*>(data);
    while (length > 0) {
        ssize_t n = ::write(fd_, p, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The failure sticks: later writes are refused and Commit discards the partial file.
            failed_ = true;
            return false;
        }
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool AtomicFileWriter::Commit() {
    if (fd_ < 0) return false;
    if (failed_) {
        ::close(fd_);
        fd_ = -1;
        RemoveFile(tempPath_);
        return false;
    }
    // The flush must precede the rename, or a power cut could leave the new name pointing at
    // incomplete contents.
    bool synced = durability_ == Durability::kDeferred || ::fsync(fd_) == 0;
    bool closed = ::close(fd_) == 0;
    fd_ = -1;
    if (!synced || !closed || !RenamePath(tempPath_, path_)) {
        RemoveFile(tempPath_);
        return false;
    }
    return true;
}

bool WriteFileAtomically(const std::string& path, std::string_view data, unsigned mode,
                         Durability durability) {
    AtomicFileWriter writer(path, mode, durability);
    // When Write fails, Commit is skipped and the writer's destructor removes the temporary.
    return writer.Write(data) && writer.Commit();
}

}  // namespace platform
