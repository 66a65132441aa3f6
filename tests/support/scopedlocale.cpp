/*
 * Saves the C locale and three language variables, switches all of them to one name and puts them
 * back at the end.
 */
#include "scopedlocale.h"

#include <clocale>
#include <cstdlib>

namespace testsupport {
namespace {

std::optional<std::string> Variable(const char* name) {
    const char* value = std::getenv(name);
    // Copied, since a later setenv may invalidate the pointer; nullopt keeps an unset variable
    // apart from an empty one.
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void Restore(const char* name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

}  // namespace

ScopedLocale::ScopedLocale(const std::string& name)
    : oldLocale_(std::setlocale(LC_ALL, nullptr)),
      oldLang_(Variable("LANG")),
      oldAll_(Variable("LC_ALL")),
      oldLanguage_(Variable("LANGUAGE")) {
    for (const char* variable : {"LANG", "LC_ALL", "LANGUAGE"}) ::setenv(variable, name.c_str(), 1);
    // On failure the C locale stays unchanged, but the variables are set already.
    ok_ = std::setlocale(LC_ALL, name.c_str()) != nullptr;
}

ScopedLocale::~ScopedLocale() {
    Restore("LANG", oldLang_);
    Restore("LC_ALL", oldAll_);
    Restore("LANGUAGE", oldLanguage_);
    std::setlocale(LC_ALL, oldLocale_.c_str());
}

}  // namespace testsupport
