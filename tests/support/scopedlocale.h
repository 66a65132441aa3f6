#pragma once
// The C library's locale for the scope of a test, and the locales the tests run in: its messages
// (strerror and the like) are in that locale's language, as they are in the client, which takes
// the user's locale at its start.  The environment's LANG, LC_ALL and LANGUAGE follow, so that
// children started meanwhile run in it too.

#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// The two locales every run covers: no translations, and the users' own.
inline const std::vector<std::string>& TestLocales() {
    static const std::vector<std::string> locales{"C.UTF-8", "zh_CN.UTF-8"};
    return locales;
}

class ScopedLocale {
public:
    explicit ScopedLocale(const std::string& name);
    ~ScopedLocale();  // back to the locale and environment before
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

    // False when the locale is not installed (scripts/install-deps.sh generates both).
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
    std::string oldLocale_;
    std::optional<std::string> oldLang_, oldAll_, oldLanguage_;
};

}  // namespace testsupport
