/*
 * Converts between the settings record and an XML document kept in a scrambled container. Loading
 * visits the sections in the order saving writes them and copies the elements it knows over the
 * record, so an element missing from the file leaves the record's value as it was. Saving builds
 * the document anew from the record, so anything else an older file held is dropped. Passwords
 * pass through the protector in both directions. The overloads without a record work on
 * g_ClientSetting.
 */
#include "services/clientsetting.h"

#include "common/scrambledfile.h"
#include "platform/codepage.h"
#include "platform/fileio.h"
#include "platform/markup.h"
#include "platform/numberparse.h"
#include "services/dataprotect.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

// HOME wins when it is set and not empty; otherwise the user database is asked for the real user
// id. The result ends in "/" so that callers can append a name. When neither source answers it is
// empty, and the default folders become relative paths.
std::u16string HomeFolder() {
    std::string home;
    if (const char* env = std::getenv("HOME"); env && *env)
        home = env;
    else if (passwd* pw = ::getpwuid(::getuid()))
        home = pw->pw_dir;
    if (!home.empty() && home.back() != '/') home += '/';
    return platform::Utf16FromUtf8(home);
}

// Integers are stored as decimal text; text that is no number reads as 0, a value beyond 32 bits
// as the nearest limit.
int32_t ParseDecimal(const std::string& text) {
    return platform::ParseInteger<int32_t>(text).value_or(0);
}

std::u16string Wide(const std::string& utf8) {
    return platform::Utf16FromUtf8(utf8);
}

std::u16string LoadPassword(const std::string& text, const CDataProtector& protector) {
    // Files of earlier versions hold the password as plain text; it is protected at the next save.
    if (!CDataProtector::IsProtected(text)) return Wide(text);
    auto plain = protector.Unprotect(text);
    return plain ? Wide(*plain) : std::u16string();
}

// An empty password is stored as empty text without calling the protector. A failed Protect gives
// the same empty text, so the file does not tell the two cases apart.
std::string SavePassword(const std::u16string& password, const CDataProtector& protector) {
    if (password.empty()) return {};
    auto sealed = protector.Protect(platform::Utf8FromUtf16(password));
    return sealed ? *sealed : std::string();
}

// Calls `take(tag, text)` for each child element of the main element, in document order.
template <typename Take>
void ReadChildren(platform::CMarkup& xml, Take take) {
    // The child search starts over, so earlier searches do not matter. The callback must not move
    // the document's position, because the loop goes on from there.
    xml.ResetChildPos();
    while (xml.FindChildElem()) take(xml.GetChildTagName(), xml.GetChildData());
}

// Calls `section(tag)` with each child element of the main element as the main position.
template <typename Section>
void ReadGroups(platform::CMarkup& xml, Section section) {
    // Makes the section the parent, so that FindElem walks its groups. The callback may use
    // ReadChildren on a group, since that moves only the child position.
    xml.IntoElem();
    while (xml.FindElem()) section(xml.GetTagName());
    // Makes the section the main element again; without this the caller's search for the next
    // section would go on inside this one.
    xml.OutOfElem();
}

// The container stores the system code page.  A character it lacks is written as a character
// reference, which the XML reader turns back into the character, so paths and names survive.
std::u16string ForCodePage(const std::string& utf8) {
    // A text that fits the code page as a whole is returned unchanged; the character by character
    // pass is only for the others.
    if (platform::StrictCp936FromUtf8(utf8)) return Wide(utf8);
    std::u16string wide = Wide(utf8);
    std::u16string out;
    for (size_t i = 0; i < wide.size(); ++i) {
        char32_t c = wide[i];
        size_t units = 1;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] <= 0xDFFF) {
            // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200
            // = 0x1F600, written as "&#x1F600;". Two separate references to the halves would not
            // be valid XML.
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            units = 2;
        }
        std::u16string_view unit(wide.data() + i, units);
        // ASCII passes without a conversion, so the document's own markup is left as it is.
        if (c < 0x80 || platform::StrictCp936FromUtf8(platform::Utf8FromUtf16(unit))) {
            out += unit;
        } else {
            // The longest reference, "&#x10FFFF;", takes 11 bytes with its NUL.
            char ref[16];
            std::snprintf(ref, sizeof ref, "&#x%X;", static_cast<unsigned>(c));
            out += Wide(ref);
        }
        // Skips the low half of a pair, which has already been handled.
        i += units - 1;
    }
    return out;
}

}  // namespace

std::u16string DefaultInstallFolder() {
    return HomeFolder() + u"Games/";
}

std::u16string DefaultDownloadFolder() {
    return HomeFolder() + u"GameDownloads/";
}

// Built during static initialisation, when the defaults of USER_SETTING already call HomeFolder.
// The code behind those defaults must not rely on globals that other source files set up at run
// time.
CLIENT_SETTING g_ClientSetting;
// These point into the record and are not copies, so a load into g_ClientSetting shows through
// them at once.
USER_SETTING* const g_pUserSetting = &g_ClientSetting.User;
NET_SETTING* const g_pNetSetting = &g_ClientSetting.Net;

bool LoadClientConfig(const std::string& programFolder, CLIENT_SETTING& setting,
                      const CDataProtector& protector) {
    std::u16string text;
    if (!LoadScrambledFile(programFolder + "/" + kClientConfigFileName, text)) return false;
    platform::CMarkup xml;
    // The record has not been touched up to here, and no later step returns false; that is how a
    // failed load leaves it unchanged.
    if (!xml.SetDoc(platform::Utf8FromUtf16(text)) || !xml.FindElem("ToviClient")) return false;
    xml.IntoElem();

    // Each section is searched after the one found before it, as the writer orders them.
    if (xml.FindElem("System")) {
        ReadChildren(xml, [&](const std::string& tag, const std::string& value) {
            if (tag == "AdPic")
                setting.AdPic = Wide(value);
            else if (tag == "AutoLoginUserName")
                setting.AutoLoginUserName = Wide(value);
            else if (tag == "AutoLoginPassword")
                setting.AutoLoginPassword = LoadPassword(value, protector);
        });
    }
    if (xml.FindElem("Net")) {
        NET_SETTING& net = setting.Net;
        ReadGroups(xml, [&](const std::string& group) {
            // ReadGroups has made the group the main element, so ReadChildren sees the group's
            // fields and not those of Net.
            if (group == "Agency") {
                ReadChildren(xml, [&](const std::string& tag, const std::string& value) {
                    if (tag == "Agency_Type")
                        net.Agency_Type = ParseDecimal(value);
                    else if (tag == "Agency_Addr")
                        net.Agency_Addr = Wide(value);
                    else if (tag == "Agency_Port")
                        net.Agency_Port = Wide(value);
                    else if (tag == "User_Name")
                        net.User_Name = Wide(value);
                    else if (tag == "User_Password")
                        net.User_Password = LoadPassword(value, protector);
                });
            } else if (group == "Limit") {
                ReadChildren(xml, [&](const std::string& tag, const std::string& value) {
                    if (tag == "Speed_Down")
                        net.Speed_Down = ParseDecimal(value);
                    else if (tag == "Speed_Up")
                        net.Speed_Up = ParseDecimal(value);
                    else if (tag == "TaskMaxNum")
                        net.TaskMaxNum = ParseDecimal(value);
                });
            }
        });
        // Checked after the groups are read, so it also covers a value the file did not set. Out
        // of range means the default and not the nearest limit: 11 becomes 3, and so does text
        // that is no number, which was read as 0.
        if (net.TaskMaxNum < kMinTaskMaxNum || net.TaskMaxNum > kMaxTaskMaxNum)
            net.TaskMaxNum = kDefaultTaskMaxNum;
    }
    if (xml.FindElem("User")) {
        USER_SETTING& user = setting.User;
        ReadGroups(xml, [&](const std::string& group) {
            ReadChildren(xml, [&](const std::string& tag, const std::string& value) {
                // One reader serves all three groups, so group and tag are tested together; a
                // known tag under another group is ignored.
                if (group == "Check_Box" && tag == "User_System")
                    user.User_System = ParseDecimal(value);
                else if (group == "Radio_Button" && tag == "MinType")
                    user.MinType = ParseDecimal(value);
                else if (group == "Radio_Button" && tag == "CloseType")
                    user.CloseType = ParseDecimal(value);
                else if (group == "Radio_Button" && tag == "InstallType")
                    user.InstallType = ParseDecimal(value);
                else if (group == "Path" && tag == "Path_Install")
                    user.Path_Install = Wide(value);
                else if (group == "Path" && tag == "Path_Down")
                    user.Path_Down = Wide(value);
            });
        });
    }
    return true;
}

bool SaveClientConfig(const std::string& programFolder, const CLIENT_SETTING& setting,
                      const CDataProtector& protector) {
    auto utf8 = [](const std::u16string& text) { return platform::Utf8FromUtf16(text); };
    auto number = [](int32_t value) { return std::to_string(value); };
    const USER_SETTING& user = setting.User;
    const NET_SETTING& net = setting.Net;

    // The section, group and tag names and the order of the sections must match what
    // LoadClientConfig looks for. A name changed on one side only is not read back, and no error
    // is reported.
    platform::CMarkup xml;
    xml.AddElem("ToviClient");
    xml.IntoElem();
    xml.AddElem("System");
    xml.AddChildElem("AdPic", utf8(setting.AdPic));
    // The sign-in data goes into the file only while automatic sign-in is on. As the document is
    // built anew, saving with it off removes a name and password stored earlier, while the record
    // in memory keeps them.
    if (user.User_System != 0) {
        xml.AddChildElem("AutoLoginUserName", utf8(setting.AutoLoginUserName));
        xml.AddChildElem("AutoLoginPassword", SavePassword(setting.AutoLoginPassword, protector));
    }
    xml.AddElem("Net");
    // The new group becomes the current child, so IntoElem makes it the main element and the
    // AddChildElem calls after that fill it. OutOfElem then returns to Net; without it Limit would
    // be added inside Agency.
    xml.AddChildElem("Agency");
    xml.IntoElem();
    xml.AddChildElem("Agency_Type", number(net.Agency_Type));
    xml.AddChildElem("Agency_Addr", utf8(net.Agency_Addr));
    xml.AddChildElem("Agency_Port", utf8(net.Agency_Port));
    xml.AddChildElem("User_Name", utf8(net.User_Name));
    xml.AddChildElem("User_Password", SavePassword(net.User_Password, protector));
    xml.OutOfElem();
    xml.AddChildElem("Limit");
    xml.IntoElem();
    xml.AddChildElem("Speed_Down", number(net.Speed_Down));
    xml.AddChildElem("Speed_Up", number(net.Speed_Up));
    xml.AddChildElem("TaskMaxNum", number(net.TaskMaxNum));
    xml.OutOfElem();
    // The last OutOfElem left Net as the main element, so User is added beside it. Every
    // USER_SETTING field except AutoRun is written here.
    xml.AddElem("User");
    xml.AddChildElem("Check_Box");
    xml.IntoElem();
    xml.AddChildElem("User_System", number(user.User_System));
    xml.OutOfElem();
    xml.AddChildElem("Radio_Button");
    xml.IntoElem();
    xml.AddChildElem("MinType", number(user.MinType));
    xml.AddChildElem("CloseType", number(user.CloseType));
    xml.AddChildElem("InstallType", number(user.InstallType));
    xml.OutOfElem();
    xml.AddChildElem("Path");
    xml.IntoElem();
    xml.AddChildElem("Path_Install", utf8(user.Path_Install));
    xml.AddChildElem("Path_Down", utf8(user.Path_Down));
    xml.OutOfElem();

    // Comes first because the container is written into this folder. The result is not tested
    // here; the answer of SaveScrambledFile decides.
    platform::MakeDirs(programFolder + "/data");
    // References are put in only once the document is finished: in a value handed to AddChildElem,
    // the "&" could itself be escaped and read back as plain text. The element names are ASCII, so
    // only values can receive a reference.
    return SaveScrambledFile(ForCodePage(xml.GetDoc()),
                             programFolder + "/" + kClientConfigFileName);
}

bool LoadClientConfig(const std::string& programFolder) {
    return LoadClientConfig(programFolder, g_ClientSetting, UserDataProtector());
}

// Has to use the same protector as the loading overload, or the saved passwords would load empty.
bool SaveClientConfig(const std::string& programFolder) {
    return SaveClientConfig(programFolder, g_ClientSetting, UserDataProtector());
}
