/*
 * Signs a user in and makes the result available to other parts of the program. Login packs the
 * name, password and reply window into a buffer for a one-shot thread, which runs SignIn; that
 * checks the account over HTTP, asks CCommonThread for the statistics and the game list, and sends
 * the outcome to the window. The user record is kept in CCommonThread: CheckLogin stores it once
 * the account is accepted, SignIn stores it again with the statistics, and WriteUserInfoShare
 * copies it into shared memory as text.
 */
#include "services/signin.h"

#include "common/asynthread.h"
#include "common/buffer.h"
#include "common/bytestream.h"
#include "common/checksum.h"
#include "common/debuglog.h"
#include "common/httpget.h"
#include "common/textutil.h"
#include "platform/codepage.h"
#include "platform/fileio.h"
#include "platform/markup.h"
#include "platform/numberparse.h"
#include "platform/sharedmemory.h"
#include "services/answerblock.h"
#include "services/commonthread.h"
#include "services/imagefiles.h"
#include "services/mainwindowport.h"
#include "services/servicemessages.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

namespace {

// A whole decimal integer (optional sign, blanks around it); nullopt for anything else.
std::optional<int32_t> ParseDecimal(const std::string& text) {
    return platform::ParseInteger<int32_t>(text, {.wholeText = true, .saturate = false});
}

// The reply's bytes as they came: the body is UTF-8 whatever the system code page is, so it is
// taken through a private temporary file rather than decoded as text on the way.
std::optional<std::string> FetchBytes(const std::string& url, int timeoutMs) {
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    if (ec) folder = "/tmp";
    std::string pattern = (folder / "tovi-login-XXXXXX").string();
    // mkstemp replaces the six X in place and creates the file, so `pattern` holds the real name
    // afterwards. The descriptor is closed at once because the download goes by name.
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) return std::nullopt;
    ::close(fd);
    std::optional<std::string> body;
    // ReadWholeFile is given a code-page path, so when the temporary name has no such form the
    // download is skipped and nullopt is returned. The file is removed on that way too.
    auto narrow = platform::StrictCp936FromUtf8(pattern);
    if (narrow &&
        HttpGetFile(platform::Utf16FromUtf8(url), platform::Utf16FromUtf8(pattern), timeoutMs)) {
        body = platform::ReadWholeFile(*narrow);
    }
    ::unlink(pattern.c_str());
    return body;
}

void SendLoginResult(IMainWindowPort* replyWindow, int code) {
    // A sign-in may run without a window; the code is then only returned.
    if (!replyWindow) return;
    const std::u16string text = LoginResultText(code);
    // The message carries the address of a local string, so the receiver must use or copy the text
    // before Send returns. Going through intptr_t extends the sign, so a negative code survives
    // the cast back to int.
    replyWindow->Send(WM_LOGIN_RESULT, static_cast<uintptr_t>(static_cast<intptr_t>(code)),
                      reinterpret_cast<intptr_t>(&text));
}

}  // namespace

std::u16string LoginResultText(int code) {
    switch (code) {
        case kLoginUserInfoError:
            return u"获取用户信息错误!";
        case kLoginNetworkError:
            return u"通讯失败，请检查网络!";
        case kLoginOk:
            return u"登录成功!";
        case kLoginNoUserName:
            return u"没有输入用户名";
        case kLoginNoPassword:
            return u"没有输入密码";
        case kLoginBadUserName:
            return u"用户名错误";
        case kLoginBadPassword:
            return u"密码错误";
        case kLoginServerBusy:
            return u"服务器忙,请稍后再试!";
        default:
            // The code can be any integer the server put into State, so unlisted ones get an empty
            // text.
            return {};
    }
}

std::string CheckLoginUrl(const std::string& accountSite, const std::string& userName,
                          const std::string& password) {
    // The name is converted first so that the escapes stand for UTF-8 bytes: "中" is escaped from
    // E4 B8 AD, not from its code-page bytes D6 D0. The password is encoded from the bytes it came
    // in.
    const std::string name = platform::Utf8FromCp936(userName);
    return JoinUrl(accountSite, kCheckLoginPath) +
           "?username=" + PercentEscapeString(name.c_str()) +
           "&password=" + HexEncodeXor(password.c_str());
}

// `user.userName` must be filled in beforehand, since the photo's file name is made from it.
// Elements may come in any order, and fields whose element is absent keep their values.
int ParseCheckLoginReply(const std::string& body, USERINFO& user) {
    platform::CMarkup xml;
    xml.SetDoc(body);
    xml.ResetPos();
    if (!xml.FindElem("Global")) return kLoginUserInfoError;
    xml.IntoElem();
    // This stays the answer when State is absent or is no whole number, so an incomplete reply is
    // not taken for a success.
    int state = kLoginNetworkError;
    while (xml.FindElem()) {
        const std::string tag = xml.GetTagName();
        if (tag == "State") {
            if (auto value = ParseDecimal(xml.GetData())) state = *value;
        } else if (tag == "UserId") {
            if (auto value = ParseDecimal(xml.GetData())) user.userId = *value;
        } else if (tag == "PhotoUrl") {
            user.photoUrl = platform::Cp936FromUtf8(xml.GetData());
            // When the name yields no usable file name part, `photoFile` stays empty and
            // CheckLoginAccount skips the photo.
            auto name = SafeNamePart(user.userName);
            user.photoFile =
                name ? std::string(kImageFolder) + *name + "." + ImageExtensionOfUrl(user.photoUrl)
                     : std::string();
        }
    }
    return state;
}

int CheckLoginAccount(const WebSettings& settings, const std::string& userName,
                      const std::string& password, USERINFO& accepted) {
    auto body =
        FetchBytes(CheckLoginUrl(settings.accountSite, userName, password), kCheckLoginTimeoutMs);
    if (!body) return kLoginNetworkError;

    USERINFO user;
    user.userName = userName;
    user.password = password;
    const int state = ParseCheckLoginReply(*body, user);
    if (state == kLoginUserInfoError) return state;
    // A photo that cannot be had is no reason to refuse the user; its name is kept anyway.
    if (!user.photoUrl.empty() && !user.photoFile.empty()) {
        HttpGetFile(
            platform::Utf16FromCp936(user.photoUrl),
            platform::Utf16FromCp936(InProgramFolder(settings.programFolder, user.photoFile)),
            kPhotoTimeoutMs);
    }
    // The work is done on a local record, so `accepted` is untouched unless the state is kLoginOk.
    if (state == kLoginOk) accepted = user;
    return state;
}

int CheckLogin(CCommonThread& thread, const WebSettings& settings, const std::string& userName,
               const std::string& password) {
    USERINFO accepted;
    const int state = CheckLoginAccount(settings, userName, password, accepted);
    // The record is stored before the statistics are fetched, so it remains in the thread even if
    // SignIn then ends with kLoginServerBusy.
    if (state == kLoginOk) thread.SetUserInfo(accepted);
    return state;
}

int SignIn(CCommonThread& thread, const WebSettings& settings, IMainWindowPort* replyWindow,
           const std::string& userName, const std::string& password) {
    WriteDebugLog("CCommonThread::OnLogin");
    int code = CheckLogin(thread, settings, userName, password);
    if (code == kLoginOk) {
        USERINFO user;
        // Takes back the stored record with its id and photo, so that storing it again below adds
        // the statistics without losing those fields.
        thread.GetUserInfo(user);
        bool haveStat = false;
        bool haveGames = false;
        // What has arrived is remembered between attempts. If the first attempt gets the
        // statistics but not the game list, the second asks for the list alone.
        for (int attempt = 0; attempt < kSignInAttempts; ++attempt) {
            if (!haveStat) {
                uint32_t onlineHours = 0, points = 0, level = 0;
                haveStat = thread.GetUserStat(onlineHours, points, level);
                if (haveStat) {
                    user.onlineHours = static_cast<int32_t>(onlineHours);
                    user.points = static_cast<int32_t>(points);
                    user.level = static_cast<int32_t>(level);
                }
            }
            // The list is not requested until the statistics have come, so a silent server costs
            // one failed request per attempt instead of two.
            if (haveStat && !haveGames) haveGames = thread.GetDownGameList();
            if (haveStat && haveGames) {
                thread.SetUserInfo(user);
                WriteDebugLog("OnLogin OK");
                // An earlier failed attempt has left kLoginServerBusy in `code`, so success must
                // set it back.
                code = kLoginOk;
                break;
            }
            code = kLoginServerBusy;
        }
    }
    SendLoginResult(replyWindow, code);
    return code;
}

// True means only that the thread was started; the outcome of the sign-in arrives as a message.
// The window must therefore live until that message has been sent.
bool Login(CCommonThread& thread, const WebSettings& settings, IMainWindowPort* replyWindow,
           const std::string& userName, const std::string& password) {
    CByteStream stream;
    // The lambda reads name, password and window in this same order; a change here needs the same
    // change there.
    stream << userName << password;
    stream.WriteValue(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(replyWindow)));
    CBuffer* buffer = CBuffer::Create(stream.GetSize());
    if (!buffer) return false;
    std::memcpy(buffer->GetData(), stream.GetData(), static_cast<size_t>(stream.GetSize()));

    // The settings are captured by value because the thread can still be running after Login has
    // returned and the caller's object is gone.
    auto onLogin = [settings](CCommonThread* owner, uint32_t, CBuffer* packed) {
        CByteStream in(packed->GetData(), packed->GetLength());
        packed->Release();
        std::string name, password;
        uint64_t window = 0;
        in >> name >> password;
        in.ReadValue(window);
        SignIn(*owner, settings, reinterpret_cast<IMainWindowPort*>(static_cast<uintptr_t>(window)),
               name, password);
    };
    // The one-shot thread owns the buffer reference from here on.
    if (!CAsynThread::Start(&thread, onLogin, 2, buffer)) {
        // No thread has taken over the reference when the start fails, so it is given back here.
        buffer->Release();
        return false;
    }
    return true;
}

// Readers find the fields by position, and the level comes before the hours: id 7, level 3, 120
// hours, 45 points and 2 games give "7|name|photo|3|120|45|2|" and the encoded password.
std::string UserInfoShareText(const USERINFO& user, size_t downloadedGames) {
    return std::to_string(user.userId) + "|" + user.userName + "|" + user.photoUrl + "|" +
           std::to_string(user.level) + "|" + std::to_string(user.onlineHours) + "|" +
           std::to_string(user.points) + "|" + std::to_string(downloadedGames) + "|" +
           HexEncodeXor(user.password.c_str());
}

bool WriteUserInfoShare(CCommonThread& thread, const std::string& blockName) {
    // Only the number of games is shared, not their ids.
    const size_t downloaded = thread.GetDownloadedGames().size();
    USERINFO user;
    thread.GetUserInfo(user);
    const std::string text = UserInfoShareText(user, downloaded);

    platform::SharedMemory block;
    if (!block.Open(blockName, true, kAnswerBlockSize)) return false;
    uint8_t* data = block.Map();
    if (!data) return false;
    // The block is opened and written with the same size constant, so the two must be changed
    // together.
    WriteAnswerBlock(data, kAnswerBlockSize, text);
    block.Unmap();
    return true;
}
