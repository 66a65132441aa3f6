#pragma once
// The update's progress texts, as the splash shows them; the dots grow with each stage.

#include <string_view>

namespace updater {

inline constexpr std::string_view kChecking = "正在检测更新.";
inline constexpr std::string_view kCheckingVersion = "正在检测更新...";
inline constexpr std::string_view kDownloading = "正在下载更新....";
inline constexpr std::string_view kUpdating = "正在更新.....";
inline constexpr std::string_view kRestartLater = "稍后重启......";

}  // namespace updater
