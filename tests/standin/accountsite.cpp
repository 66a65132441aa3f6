/*
 * Answers login checks and photo requests on an HttpServer. The constructor installs both routes;
 * the login handler judges a request against the account list and replies in XML, in the shape the
 * current LoginReplyForm asks for. The handler and the methods share one State, and each takes its
 * mutex before touching it. AddAccount, Register and SetReplyForm therefore affect the next login
 * check, and Checks shows what the earlier ones sent.
 */
#include "standin/accountsite.h"

#include "common/checksum.h"
#include "platform/codepage.h"
#include "standin/markuptext.h"
#include "standin/samplepicture.h"

#include <algorithm>

namespace standin {

namespace {

HttpResponse Xml(const std::string& body) {
    return HttpResponse::Text(200, "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + body,
                              "text/xml; charset=utf-8");
}

}  // namespace

std::vector<Account> AccountSite::DefaultAccounts() {
    return {{"张三", "tovi-pass", 5001, {}}, {"player2", "pw2", 5002, {}}};
}

std::string AccountSite::PhotoBytes(const std::string& path) {
    return DrawPicture(path, 64, 64);
}

AccountSite::AccountSite(HttpServer& server, std::vector<Account> accounts)
    : state_(std::make_shared<State>()) {
    state_->accounts = std::move(accounts);
    HttpServer* site = &server;
    // The login handler holds the shared state and not this, so it still has its accounts and
    // mutex after the AccountSite is destroyed.
    std::shared_ptr<State> state = state_;
    server.Route("/softapi/checklogin.aspx", [state, site](const HttpRequest& request) {
        // Held until the reply is built, because account below points into the accounts vector,
        // which AddAccount or Register could reallocate.
        std::lock_guard lock(state->mutex);
        LoginCheck check;
        check.query = request.query;
        check.name = request.QueryParam("username").value_or("");
        auto hex = request.QueryParam("password");
        // Tells a missing password parameter from an empty one; the decoding below treats both as
        // an empty string.
        check.hadPassword = hex.has_value();
        check.password = HexDecodeXor(hex.value_or("").c_str());
        // Recorded before the reply form is looked at, so checks answered with a busy or broken
        // reply are listed too.
        state->checks.push_back(check);

        switch (state->form) {
            case LoginReplyForm::kNotXml:
                return HttpResponse::Text(200, "Service temporarily unavailable");
            case LoginReplyForm::kNoGlobal:
                return Xml("<Result><State>0</State><UserId>1</UserId></Result>");
            case LoginReplyForm::kBusy:
                return Xml("<Global><State>5</State></Global>");
            default:
                break;
        }
        const Account* account = nullptr;
        for (const Account& a : state->accounts) {
            // The loop runs on after a match: if AddAccount put in a second account of the same
            // name, the later one counts.
            if (a.name == check.name) account = &a;
        }
        // The order decides between several faults: a request with neither name nor password gets
        // 1, not 2.
        int code = 0;
        if (check.name.empty()) {
            code = 1;
        } else if (check.password.empty()) {
            code = 2;
        } else if (!account) {
            code = 3;
        } else if (account->password != check.password) {
            code = 4;
        }
        if (code != 0)
            return Xml("<Global>" + Element("State", std::to_string(code)) + "</Global>");

        // User 5001 without a photoUrl gets this server's URL for /photo/5001.png, which the
        // prefix route below answers.
        const std::string photo =
            account->photoUrl.empty()
                ? site->Url("/photo/" + std::to_string(account->userId) + ".png")
                : account->photoUrl;
        const std::string fields = Element("UserId", std::to_string(account->userId)) +
                                   Element("PhotoUrl", photo) + Element("Extra", "ignored");
        const std::string stateElement = Element("State", "0");
        return Xml("<Global>" +
                   (state->form == LoginReplyForm::kStateFirst ? stateElement + fields
                                                               : fields + stateElement) +
                   "</Global>");
    });
    server.RoutePrefix("/photo/", [](const HttpRequest& request) {
        return HttpResponse::Text(200, PhotoBytes(request.path), "image/png");
    });
}

void AccountSite::AddAccount(Account account) {
    std::lock_guard lock(state_->mutex);
    state_->accounts.push_back(std::move(account));
}

// The new id is one above the highest in use, so the default accounts 5001 and 5002 lead to 5003,
// and an empty list to 1.
uint32_t AccountSite::Register(const std::string& name, const std::string& password) {
    std::lock_guard lock(state_->mutex);
    uint32_t last = 0;
    for (const Account& a : state_->accounts) {
        if (a.name == name) return 0;
        last = std::max(last, a.userId);
    }
    if (name.empty()) return 0;
    state_->accounts.push_back({name, password, last + 1, {}});
    return last + 1;
}

std::optional<Account> AccountSite::Verify(const std::string& name,
                                           const std::string& password) const {
    std::lock_guard lock(state_->mutex);
    for (const Account& a : state_->accounts)
        if (a.name == name && a.password == password) return a;
    return std::nullopt;
}

void AccountSite::SetReplyForm(LoginReplyForm form) {
    std::lock_guard lock(state_->mutex);
    state_->form = form;
}

std::vector<LoginCheck> AccountSite::Checks() const {
    std::lock_guard lock(state_->mutex);
    return state_->checks;
}

}  // namespace standin
