#pragma once
// Signing the user in: the account check over HTTP, the user's statistics and downloaded games
// from the game-info service, the user's photo, and the user's record published as the shared
// text "ToviClient User Info" for the web-page bridge.
//
// The account check's URL carries the password (scrambled, but enough to sign in with): it is
// never logged.  Texts (user name, password) are in the system code page.

#include "services/userinfo.h"
#include "services/websettings.h"

#include <cstddef>
#include <string>

class CCommonThread;
class IMainWindowPort;

// Login result codes; 1 to 5 are the account service's State values.
enum LoginCode : int {
    kLoginUserInfoError = -2,  // the reply was no usable document
    kLoginNetworkError = -1,   // the account service could not be reached
    kLoginOk = 0,
    kLoginNoUserName = 1,
    kLoginNoPassword = 2,
    kLoginBadUserName = 3,
    kLoginBadPassword = 4,
    kLoginServerBusy = 5,  // also: the statistics could not be had after the account was accepted
};

inline constexpr int kCheckLoginTimeoutMs = 2000;
inline constexpr int kPhotoTimeoutMs = 1000;
inline constexpr int kSignInAttempts = 3;
inline constexpr char kCheckLoginPath[] = "/softapi/checklogin.aspx";
inline constexpr char kUserInfoBlockName[] = "ToviClient User Info";

// The text shown for a login code (empty for codes without one).
std::u16string LoginResultText(int code);

// accountSite + "/softapi/checklogin.aspx?username=<the name in UTF-8, every byte %XX>
// &password=<the password's hex scramble>".
std::string CheckLoginUrl(const std::string& accountSite, const std::string& userName,
                          const std::string& password);

// Reads an account service reply (UTF-8): the State code (-1 without one; -2 when the reply is
// not a document with a root "Global"), and into `user` the user id and photo URL, whatever
// order the service lists them in.  The photo file is named after the user and the URL's
// extension; a user name that cannot name a file leaves it empty.
int ParseCheckLoginReply(const std::string& body, USERINFO& user);

// The account check without the service thread: fetches the reply, fetches the photo, and
// prepares the record (name, password, user id, photo URL and file; statistics 0).  Returns the
// login code; `accepted` is the prepared record when it is 0.
int CheckLoginAccount(const WebSettings& settings, const std::string& userName,
                      const std::string& password, USERINFO& accepted);

// The account check of the service thread: as above, and an accepted record becomes the
// thread's user record.
int CheckLogin(CCommonThread& thread, const WebSettings& settings, const std::string& userName,
               const std::string& password);

// The whole sign-in on the calling thread: account check, then up to three attempts at the
// statistics and the downloaded games; a failure clears the user record and the shared block
// (CCommonThread::ClearUserInfo); sends WM_LOGIN_RESULT (code, pointer to the text) to the
// reply window, when there is one, and returns the code.
int SignIn(CCommonThread& thread, const WebSettings& settings, IMainWindowPort* replyWindow,
           const std::string& userName, const std::string& password);

// Starts SignIn on a one-shot thread; false when it could not be started.
bool Login(CCommonThread& thread, const WebSettings& settings, IMainWindowPort* replyWindow,
           const std::string& userName, const std::string& password);

// "id|name|photo URL|level|online hours|points|downloaded games|hex-scrambled password".
std::string UserInfoShareText(const USERINFO& user, size_t downloadedGames);

// Empties the shared block of that name (nobody signed in), when the block exists.
bool ClearUserInfoShare(const std::string& blockName = kUserInfoBlockName);

// Writes the thread's user record into the shared block of that name, when the block exists.
bool WriteUserInfoShare(CCommonThread& thread, const std::string& blockName = kUserInfoBlockName);
