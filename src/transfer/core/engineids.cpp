/*
 * Holds two process-wide ids in memory and reconciles them between an ini file and the registry. A
 * read takes the ini file's values first; if either id is then non-zero, both are pushed to the
 * registry, otherwise the registry's values are taken and written to the ini file. The setters
 * change memory alone, so a new id is stored only by WriteEngineUserIds. Store paths are looked up
 * on each read or write, so overrides must be set before those calls.
 */
#include "transfer/core/engineids.h"

#include <cstdio>
#include <optional>

#include "platform/numberparse.h"
#include "platform/privateprofile.h"
#include "platform/registry.h"
#include "platform/userdirs.h"

namespace {

constexpr const char* kSection = "Option";
constexpr const char* kRegistryKey = "HKCU\\Software\\Tovi";
// Default handed to the profile reads, so that an absent key can be told from a stored 0: an
// absent key leaves the id in memory as it was, a stored 0 overwrites it.
constexpr const char* kMissing = "ERROR_STRING";

uint32_t g_engineUserId = 0;
uint32_t g_affiliateId = 0;
std::string g_iniOverride;
std::string g_registryOverride;

// Failures are diagnostics for a developer, never shown to the user.
void Trace(const char* text) { std::fprintf(stderr, "\n%s\n", text); }

std::string IniPath() {
    if (!g_iniOverride.empty()) return g_iniOverride;
    std::optional<std::string> folder = platform::ConfigDir();
    if (!folder) {
        Trace("获取Windows目录失败！");
        return "tovi.ini";
    }
    return *folder + "/tovi.ini";
}

platform::Registry OpenRegistry() {
    return g_registryOverride.empty() ? platform::Registry()
                                      : platform::Registry(g_registryOverride);
}

// The leading decimal digits of the text; none (or an empty text) give 0.
uint32_t LeadingUnsigned(const std::string& text) {
    return platform::ParseInteger<uint32_t>(text, {.saturate = false, .bare = true}).value_or(0);
}

// The registry's UserID: a 4-byte value, or up to 8 bytes (then `wide` is set).
std::optional<uint64_t> ReadRegistryUserId(const platform::Registry& registry, bool& wide) {
    wide = false;
    if (auto value = registry.GetU32(kRegistryKey, "UserID")) return *value;
    wide = true;
    if (auto value = registry.GetU64(kRegistryKey, "UserID")) return *value;
    if (auto bytes = registry.GetBinary(kRegistryKey, "UserID"); bytes && bytes->size() <= 8) {
        uint64_t value = 0;
        // Lowest byte first: the bytes 01 02 give 0x0201, which is 513. With fewer than 8 bytes
        // the upper ones stay zero.
        for (size_t i = 0; i < bytes->size(); ++i) value |= uint64_t((*bytes)[i]) << (8 * i);
        return value;
    }
    return std::nullopt;
}

void WriteIni(const std::string& ini) {
    platform::WritePrivateProfileString(kSection, "UserID", std::to_string(g_engineUserId), ini);
    platform::WritePrivateProfileString(kSection, "PID", std::to_string(g_affiliateId), ini);
}

}  // namespace

uint32_t EngineUserId() { return g_engineUserId; }
uint32_t EngineAffiliateId() { return g_affiliateId; }
void SetEngineUserId(uint32_t id) { g_engineUserId = id; }
void SetEngineAffiliateId(uint32_t id) { g_affiliateId = id; }

void SetEngineIdStorePaths(const std::string& iniFile, const std::string& registryFile) {
    g_iniOverride = iniFile;
    g_registryOverride = registryFile;
}

bool ReadEngineUserIds() {
    const std::string ini = IniPath();
    if (std::string text = platform::GetPrivateProfileString(kSection, "UserID", kMissing, ini);
        text != kMissing)
        g_engineUserId = LeadingUnsigned(text);
    if (std::string text = platform::GetPrivateProfileString(kSection, "PID", kMissing, ini);
        text != kMissing)
        g_affiliateId = LeadingUnsigned(text);

    platform::Registry registry = OpenRegistry();
    // One non-zero id makes the ini side win for both: with UserID 5 and PID 0, a registry PID of
    // 7 is replaced by 0.
    if (g_engineUserId != 0 || g_affiliateId != 0) {
        // The ini file wins: mirror it into the registry.
        std::optional<uint32_t> pid = registry.GetU32(kRegistryKey, "PID");
        if ((!pid || *pid != g_affiliateId) && !registry.SetU32(kRegistryKey, "PID", g_affiliateId))
            Trace("设置注册表中的联盟ID失败！");
        bool wide = false;
        std::optional<uint64_t> user = ReadRegistryUserId(registry, wide);
        // A wide value is rewritten even when its number matches, so that the registry ends up
        // with the 4-byte form. A failed write is only traced, since the ids in memory are already
        // set.
        if ((!user || wide || *user != g_engineUserId) &&
            !registry.SetU32(kRegistryKey, "UserID", g_engineUserId))
            Trace("设置注册表中的用户ID失败！");
        return true;
    }

    bool failed = false;
    if (auto pid = registry.GetU32(kRegistryKey, "PID")) {
        g_affiliateId = *pid;
    } else {
        Trace("获取注册表中的联盟ID失败！");
        failed = true;
    }
    bool wide = false;
    if (auto user = ReadRegistryUserId(registry, wide)) {
        // Only the low 32 bits are kept: 0x100000005 becomes 5, and the rewrite below stores that
        // 5 as a 4-byte value.
        g_engineUserId = static_cast<uint32_t>(*user);
        if (wide && !registry.SetU32(kRegistryKey, "UserID", g_engineUserId)) {
            Trace("设置注册表中的用户ID失败！");
            failed = true;
        }
    } else {
        Trace("获取注册表中的用户ID失败！");
        failed = true;
    }
    // The ini file is written only after full success. An id that was found stays in memory even
    // when the result is false.
    if (failed) {
        Trace("获取注册表中Tovi子项的信息失败！");
        return false;
    }
    WriteIni(ini);
    return true;
}

bool WriteEngineUserIds() {
    WriteIni(IniPath());
    platform::Registry registry = OpenRegistry();
    if (!registry.SetU32(kRegistryKey, "PID", g_affiliateId)) Trace("设置注册表中的联盟ID失败！");
    if (!registry.SetU32(kRegistryKey, "UserID", g_engineUserId))
        Trace("设置注册表中的用户ID失败！");
    return true;
}
