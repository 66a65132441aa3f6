#pragma once
// Permission checks of what the code under test creates: a umask set for a scope, and the modes
// of everything under a folder.

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

namespace testsupport {

// Sets the process's umask for the scope (000 lets every bit of a mode through, 077 none for
// others), and restores the old one.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t old_;
};

// The permission bits of one path (not following a link); 0 when it is missing.
inline unsigned ModeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The permission bits of every file and folder under root, by path relative to it; links are
// listed as links (mode 0) and not followed, so only what lives under root is seen.
inline std::map<std::string, unsigned> ModesUnder(const std::string& root) {
    std::map<std::string, unsigned> modes;
    namespace fs = std::filesystem;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const std::string relative = fs::relative(it->path(), root).string();
        modes[relative] = it->is_symlink() ? 0 : ModeOf(it->path().string());
    }
    return modes;
}

}  // namespace testsupport
