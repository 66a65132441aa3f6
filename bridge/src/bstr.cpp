/*
 * Keeps each string in one malloc block: a 4-byte count, the characters and a closing NUL. Callers
 * hold only the pointer to the characters, so freeing and measuring step back over the count,
 * which goes wrong for a pointer that ToviStringAlloc did not make.
 */
#include "bstr.h"

#include <cstdlib>
#include <cstring>

namespace {

// The byte count stands just before the characters.
constexpr size_t kPrefix = sizeof(uint32_t);
// Keeps the byte count and the block size within 32 bits: 1073741822 characters take 2147483644
// bytes, plus 6 for count and NUL.
constexpr uint32_t kMaxChars = (UINT32_MAX - kPrefix - sizeof(ToviChar)) / sizeof(ToviChar) / 2;

}  // namespace

extern "C" {

ToviBstr ToviStringAlloc(const ToviChar* text, uint32_t length) {
    if (length > kMaxChars) return nullptr;
    const uint32_t bytes = length * static_cast<uint32_t>(sizeof(ToviChar));
    auto* block = static_cast<char*>(std::malloc(kPrefix + bytes + sizeof(ToviChar)));
    if (!block) return nullptr;
    std::memcpy(block, &bytes, kPrefix);
    auto* chars = reinterpret_cast<ToviChar*>(block + kPrefix);
    if (text)
        std::memcpy(chars, text, bytes);
    else
        std::memset(chars, 0, bytes);
    chars[length] = 0;
    return chars;
}

void ToviStringFree(ToviBstr text) {
    if (text) std::free(reinterpret_cast<char*>(text) - kPrefix);
}

uint32_t ToviStringLength(const ToviChar* text) {
    if (!text) return 0;
    uint32_t bytes = 0;
    std::memcpy(&bytes, reinterpret_cast<const char*>(text) - kPrefix, kPrefix);
    return bytes / static_cast<uint32_t>(sizeof(ToviChar));
}

}  // extern "C"

namespace bridge {

std::u16string_view BstrView(const ToviChar* text) {
    return text ? std::u16string_view(text, ToviStringLength(text)) : std::u16string_view();
}

bool NewBstr(const std::optional<std::u16string>& text, ToviBstr* out) {
    *out = nullptr;
    if (!text) return true;
    // Checked before the narrowing cast, which would turn 4294967296 characters into 0 and report
    // an empty string as success.
    if (text->size() > UINT32_MAX) return false;
    *out = ToviStringAlloc(text->data(), static_cast<uint32_t>(text->size()));
    return *out != nullptr;
}

}  // namespace bridge
