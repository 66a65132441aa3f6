#include "p2sftpclient.h"

#include "communicationaddr.h"

#include "platform/numberparse.h"

#include <netinet/in.h>
#include <poll.h>

#include <cctype>
#include <cstring>
#include <vector>

namespace kestrel {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Text that goes into a command line: no line breaks or NUL that could end it early and start a
// command of the server's choosing.
bool SafeArgument(const std::string& text) {
    for (char c : text)
        if (c == '\r' || c == '\n' || c == '\0') return false;
    return true;
}

}  // namespace

int CP2SFtpClient::ParseReply(const std::string& text, size_t& consumed) {
    size_t i = 0;
    for (;;) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (text.size() - i < 4) return 0;
        if (!IsDigit(text[i]) || !IsDigit(text[i + 1]) || !IsDigit(text[i + 2])) return -1;
        const size_t end = text.find("\r\n", i + 3);
        if (text[i + 3] == '-') {
            if (end == std::string::npos) return 0;
            i = end + 2;
            continue;
        }
        if (end == std::string::npos) return 0;
        consumed = end + 2;
        return (text[i] - '0') * 100 + (text[i + 1] - '0') * 10 + (text[i + 2] - '0');
    }
}

bool CP2SFtpClient::ParsePassive(const std::string& text, std::string& host, uint16_t& port) {
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && !IsDigit(text[i])) ++i;
        if (i >= text.size()) return false;
        // A run of digits and commas.
        std::vector<std::string> numbers(1);
        while (i < text.size() && (IsDigit(text[i]) || text[i] == ',')) {
            if (text[i] == ',')
                numbers.emplace_back();
            else
                numbers.back() += text[i];
            ++i;
        }
        if (numbers.size() < 6) continue;  // ended before its fifth comma: look further on
        for (int k = 0; k < 6; ++k)
            if (numbers[k].empty() || numbers[k].size() > 7) return false;
        host = numbers[0] + "." + numbers[1] + "." + numbers[2] + "." + numbers[3];
        if (host.size() > 15) return false;
        const uint32_t high = platform::ParseInteger<uint32_t>(numbers[4]).value_or(0);
        const uint32_t low = platform::ParseInteger<uint32_t>(numbers[5]).value_or(0);
        if (high > 255 || low > 255) return false;
        port = static_cast<uint16_t>(high * 256 + low);
        return port != 0;
    }
    return false;
}

int CP2SFtpClient::ReadReply(CFtpReply* reply, int timeoutMs) {
    control_.SetReceiveTimeout(timeoutMs);
    char buffer[kReplyLimit];
    for (;;) {
        size_t consumed = 0;
        const int code = ParseReply(pending_, consumed);
        if (code < 0) {
            pending_.clear();
            return -1;
        }
        if (code > 0) {
            std::string text = pending_.substr(0, consumed);
            pending_.erase(0, consumed);
            lastReply_.SetCode(code);
            lastReply_.SetText(text);
            if (reply) *reply = lastReply_;
            return code;
        }
        if (pending_.size() >= static_cast<size_t>(kReplyLimit)) {
            pending_.clear();
            return -1;
        }
        const int n = control_.Receive(buffer, kReplyLimit - static_cast<int>(pending_.size()));
        // A time-out is a failure: a command nobody answered was not accepted.
        if (n <= 0) return -1;
        pending_.append(buffer, static_cast<size_t>(n));
    }
}

int CP2SFtpClient::Command(const std::string& line, CFtpReply* reply, int timeoutMs) {
    if (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0 ||
        !SafeArgument(line.substr(0, line.size() - 2)) || line.size() > 1024)
        return -1;
    if (aborted_) return -1;
    lastReply_ = CFtpReply(0, line, {});
    if (!control_.SendAll(line.data(), static_cast<int>(line.size()))) return -1;
    return ReadReply(reply, timeoutMs);
}

bool CP2SFtpClient::Login(const std::string& host, const std::string& user,
                          const std::string& password, uint16_t port) {
    if (!SafeArgument(user) || !SafeArgument(password)) return false;
    uint8_t address[4];
    lastReply_ = CFtpReply();
    if (!ParseIpv4(host, address)) return false;  // names are not looked up
    pending_.clear();
    if (!control_.Create(IPPROTO_TCP) || !control_.SetReceiveTimeout(kControlTimeoutMs)) {
        return false;
    }
    control_.SetSendTimeout(kControlTimeoutMs);
    if (aborted_ || !control_.Connect(host, port)) return false;
    controlHost_ = host;
    const int greeting = ReadReply(nullptr);
    if (greeting < 200 || greeting >= 400) return false;
    int code = Command("USER " + user + "\r\n");
    if (code < 0 || code >= 400) return false;
    // 230 after USER: logged in without a password.
    if (code != 230) {
        code = Command("PASS " + password + "\r\n", nullptr, kPasswordReplyTimeoutMs);
        if (code < 0 || code >= 400) return false;
    }
    return true;
}

bool CP2SFtpClient::Retrieve(const std::string& path, int mode, uint64_t offset) {
    if (!SafeArgument(path) || path.empty()) return false;
    int code = Command("TYPE I\r\n");
    if (code < 0 || code >= 300) return false;
    CFtpReply passive;
    code = Command("PASV \r\n", &passive);
    if (code < 0 || code >= 300) return false;
    std::string announced;
    uint16_t port = 0;
    if (!ParsePassive(passive.GetText().substr(3), announced, port)) return false;
    // The data connection goes where the control connection goes, never to a host the server
    // names: a hostile server could otherwise point us at any machine.
    if (!data_.Create(IPPROTO_TCP)) return false;
    data_.SetSendTimeout(kControlTimeoutMs);
    data_.SetReceiveTimeout(kDataTimeoutMs);
    if (aborted_ || !data_.Connect(controlHost_, port)) return false;
    if (mode & kRetrieve) {
        if (offset > 0) {
            code = Command("REST " + std::to_string(offset) + "\r\n");
            if (code < 0 || code >= 400) return false;
        }
        code = Command("RETR " + path + "\r\n");
    } else if (mode & kStore) {
        code = Command("STOR " + path + "\r\n");
    } else if (mode & kAppend) {
        code = Command("APPE " + path + "\r\n");
    } else {
        return false;
    }
    return code >= 0 && code < 300;
}

std::optional<uint64_t> CP2SFtpClient::Size(const std::string& path) {
    // Servers give sizes in image mode only.
    if (!SafeArgument(path) || path.empty()) return std::nullopt;
    const int type = Command("TYPE I\r\n");
    if (type < 200 || type >= 300) return std::nullopt;
    CFtpReply reply;
    if (Command("SIZE " + path + "\r\n", &reply) != 213) return std::nullopt;
    const std::string text = reply.GetText();
    const size_t end = text.find_first_of("\r\n", 4);
    return platform::ParseInteger<uint64_t>(
        text.substr(4, end == std::string::npos ? std::string::npos : end - 4),
        {.wholeText = true, .saturate = false, .bare = true});
}

int CP2SFtpClient::ReceiveData(void* buffer, int size) {
    return data_.Receive(buffer, size);
}

bool CP2SFtpClient::CloseData() {
    // Closing the data connection ends the transfer; the server then sends exactly one reply
    // for it (226 when it had finished, 426 or 451 when cut).  ABOR is not sent: servers answer
    // it with one or two replies depending on timing, which would leave a reply unread and pair
    // every later command with the wrong answer.
    data_.Close();
    if (aborted_ || !control_.HasSocket()) return false;
    if (ReadReply(nullptr) >= 0) return true;
    // Without that reply the control connection is out of step: it is given up.
    control_.Close();
    pending_.clear();
    return false;
}

bool CP2SFtpClient::Quit() {
    int code = -1;
    if (!aborted_ && control_.HasSocket()) code = Command("QUIT \r\n");
    control_.Close();
    data_.Close();
    pending_.clear();
    return code >= 0 && code < 300;
}

void CP2SFtpClient::Abort() {
    aborted_ = true;
    control_.Shutdown();
    data_.Shutdown();
}

void CP2SFtpClient::CloseAll() {
    data_.Close();
    control_.Close();
    pending_.clear();
}

}  // namespace kestrel
