#pragma once
// The platform's account service as the stand-in plays it, on an HttpServer: the login check
// "/softapi/checklogin.aspx?username=<UTF-8, percent-escaped>&password=<hex scramble>" answers a
// "Global" document with State (0 signed in, 1 no user name, 2 no password, 3 unknown user,
// 4 wrong password, 5 busy), and for State 0 UserId and PhotoUrl.  The users' photos are served
// under "/photo/".
//
// Scripts: the order of the reply's fields, a busy service, a reply that is no XML document or
// has no Global root.  Every check is recorded with its name and password decoded.

#include "standin/httpserver.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace standin {

struct Account {
    std::string name;      // UTF-8
    std::string password;  // system code page, as typed
    uint32_t userId = 0;
    std::string photoUrl;  // empty: "/photo/<id>.png" on this site
};

enum class LoginReplyForm {
    kStateLast,   // UserId, PhotoUrl, then State
    kStateFirst,  // State, then UserId and PhotoUrl
    kBusy,        // State 5 for everybody
    kNotXml,      // a plain-text page
    kNoGlobal,    // a document with another root
};

struct LoginCheck {
    std::string query;     // as sent
    std::string name;      // decoded from the query (UTF-8)
    std::string password;  // unscrambled (system code page)
    bool hadPassword = false;
};

class AccountSite {
public:
    // Routes the login check and the photos on `server`; the routes keep what they need alive,
    // so the site may go before the server.
    explicit AccountSite(HttpServer& server, std::vector<Account> accounts = DefaultAccounts());

    // "张三" / "tovi-pass" is user 5001 and "player2" / "pw2" user 5002 of the sample catalogue.
    static std::vector<Account> DefaultAccounts();
    static std::string PhotoBytes(const std::string& path);  // what "/photo/..." serves

    void AddAccount(Account account);
    // A new account with the next free user id; 0 when the name is empty or taken.
    uint32_t Register(const std::string& name, const std::string& password);
    // The account with this name and password (system code page); nullopt when none.
    std::optional<Account> Verify(const std::string& name, const std::string& password) const;
    void SetReplyForm(LoginReplyForm form);
    std::vector<LoginCheck> Checks() const;

private:
    struct State {
        mutable std::mutex mutex;  // guards everything below
        std::vector<Account> accounts;
        LoginReplyForm form = LoginReplyForm::kStateLast;
        std::vector<LoginCheck> checks;
    };
    std::shared_ptr<State> state_;
};

}  // namespace standin
