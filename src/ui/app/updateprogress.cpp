/*
 * Turns an updater event code and its untyped record into a splash step. The code picks the record
 * type that the pointer is cast to, so the two must belong together. Whatever an event doesn't set
 * stays empty, as does everything for an unknown code. Percentages follow the stages: 10 for the
 * check, 10 to 80 for the download, 80 to 100 for extraction, then 100.
 */
#include "ui/app/updateprogress.h"

#include "updaterapi.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Widens char by char without decoding, so it suits only ASCII, such as the digits from
// std::to_string.
std::u16string Ascii(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

}  // namespace

std::optional<int> ScaledPercent(int64_t done, int64_t total, int span, int base) {
    if (total <= 0) return std::nullopt;
    // Multiplying before dividing keeps the fraction: 50 of 200 bytes with span 70 and base 10
    // gives 3500 / 200 + 10 = 27, where 50 / 200 would first round to 0.
    const int64_t percent = done * span / total + base;
    return static_cast<int>(std::clamp<int64_t>(percent, 0, 100));
}

UpdateProgressStep UpdateProgressFor(int code, const void* info) {
    UpdateProgressStep step;
    switch (code) {
        case UPDATE_EVENT_CHECK:
            step.text = u" 正在查询最新版本...";
            step.percent = 10;
            break;
        case UPDATE_EVENT_VERSION:
            if (info != nullptr) {
                const auto* version = static_cast<const tagUpdateVersionInfo*>(info);
                step.text = u"最新版本:" + Ascii(std::to_string(version->latestVersion));
            }
            break;
        case UPDATE_EVENT_DOWNLOAD:
            if (info != nullptr) {
                const auto* download = static_cast<const tagUpdateDownloadInfo*>(info);
                step.text = u"正在下载更新包...(" + Ascii(std::to_string(download->packageIndex)) +
                            u"/" + Ascii(std::to_string(download->packageCount)) + u")";
                step.percent = ScaledPercent(download->totalReceived, download->totalSize, 70, 10);
            }
            break;
        case UPDATE_EVENT_INSTALL:
            if (info != nullptr) {
                const auto* install = static_cast<const tagUpdateInstallInfo*>(info);
                step.text = u"正在更新文件...(" + Ascii(std::to_string(install->packageIndex)) +
                            u"/" + Ascii(std::to_string(install->packageCount)) + u")";
            }
            break;
        case UPDATE_EVENT_EXTRACT:
            if (info != nullptr) {
                const auto* extract = static_cast<const tagUpdateExtractInfo*>(info);
                step.percent = ScaledPercent(extract->compressedDone, extract->totalSize, 20, 80);
                // The name may fill its array without a terminator, so the scan is bounded by the
                // array's size.
                const size_t length = strnlen(extract->entryName, sizeof extract->entryName);
                step.bridgeUpdated =
                    std::string(extract->entryName, length) == kBridgeLibraryFileName;
            }
            break;
        case UPDATE_EVENT_RESTART:
            step.text = u"更新完成，稍后重启Tovi！";
            step.percent = 100;
            break;
        default:
            break;
    }
    return step;
}
