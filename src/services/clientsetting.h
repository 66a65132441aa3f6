#pragma once
// The user's settings of the main program: one process-wide record kept in data/config.dat, a
// scrambled data container holding an XML document.  Used on the GUI thread only; no lock.

#include <cstdint>
#include <string>

class CDataProtector;

// The default folders: "Games/" and "GameDownloads/" in the user's home folder.
std::u16string DefaultInstallFolder();
std::u16string DefaultDownloadFolder();

struct USER_SETTING {
    int32_t AutoRun = 0;      // start with the session; kept in the registry value "AutoRun"
    int32_t User_System = 1;  // sign the saved user in at start
    int32_t MinType = 0;      // minimise button: 0 task bar, 1 notification area
    int32_t CloseType = 1;    // close button: 0 ask, 1 notification area, 2 exit
    int32_t InstallType = 0;  // finished download: 0 install at once, 1 show the prompt window
    std::u16string Path_Install = DefaultInstallFolder();
    std::u16string Path_Down = DefaultDownloadFolder();
};

struct NET_SETTING {
    int32_t Agency_Type = 0;  // proxy type
    std::u16string Agency_Addr;
    std::u16string Agency_Port;  // as text
    std::u16string User_Name;
    std::u16string User_Password;
    int32_t Speed_Down = 0;  // KB/s, 0 no limit
    int32_t Speed_Up = 50;   // KB/s, 0 no limit
    int32_t TaskMaxNum = 3;  // downloads running at once, 1 to 10
};

// TaskMaxNum's range; a value outside it becomes the default.
inline constexpr int32_t kMinTaskMaxNum = 1;
inline constexpr int32_t kMaxTaskMaxNum = 10;
inline constexpr int32_t kDefaultTaskMaxNum = 3;

struct CLIENT_SETTING {
    std::u16string AutoLoginUserName;
    std::u16string AutoLoginPassword;
    std::u16string AdPic;
    USER_SETTING User;
    NET_SETTING Net;
};

extern CLIENT_SETTING g_ClientSetting;
extern USER_SETTING* const g_pUserSetting;  // &g_ClientSetting.User
extern NET_SETTING* const g_pNetSetting;    // &g_ClientSetting.Net

// Relative to the program folder.
inline constexpr const char* kClientConfigFileName = "data/config.dat";

// Reads <programFolder>/data/config.dat into the record.  False when the file is missing or is
// no valid container with a ToviClient document; the record then keeps its values.  A password
// that was stored protected but cannot be unprotected (another key, altered text) loads empty.
bool LoadClientConfig(const std::string& programFolder, CLIENT_SETTING& setting,
                      const CDataProtector& protector);
// Writes the record whole, atomically, with both passwords protected.  A password that cannot be
// protected is left out rather than stored in the clear.  False when the file was not written.
bool SaveClientConfig(const std::string& programFolder, const CLIENT_SETTING& setting,
                      const CDataProtector& protector);

// The same for g_ClientSetting with the user's protector.
bool LoadClientConfig(const std::string& programFolder);
bool SaveClientConfig(const std::string& programFolder);
