#include "p2sfiledatatransferbyftp.h"

#include "utility.h"

#include "platform/numberparse.h"

#include <strings.h>

#include <algorithm>
#include <system_error>

namespace kestrel {

CP2SFileDataTransferByFtp::~CP2SFileDataTransferByFtp() {
    Stop();
}

bool CP2SFileDataTransferByFtp::ReadUrl(const std::string& url) {
    size_t i = 0;
    while (i < url.size() && (url[i] == ' ' || url[i] == '\t')) ++i;
    if (url.size() - i <= 6 || ::strncasecmp(url.c_str() + i, "ftp://", 6) != 0) return false;
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7F) return false;
    i += 6;
    std::string user, password;
    size_t fieldStart = i;
    const size_t slash = url.find_first_of("/\\", i);
    const size_t at = url.rfind('@', slash == std::string::npos ? url.size() : slash);
    if (at != std::string::npos && at >= i) {
        const std::string credentials = url.substr(i, at - i);
        const size_t colon = credentials.find(':');
        user = DecodePercent(credentials.substr(0, colon));
        if (colon != std::string::npos) password = DecodePercent(credentials.substr(colon + 1));
        fieldStart = at + 1;
    }
    // Without a user name the server is asked for its public files, as every FTP client does.
    if (user.empty()) {
        user = "anonymous";
        if (password.empty()) password = kAnonymousPassword;
    }
    if (slash == std::string::npos || slash < fieldStart) return false;
    const std::string field = url.substr(fieldStart, slash - fieldStart);
    std::string host = field;
    uint16_t port = 21;
    const size_t colon = field.rfind(':');
    if (colon != std::string::npos) {
        host = field.substr(0, colon);
        const std::string digits = field.substr(colon + 1);
        if (!digits.empty()) {
            const auto parsed = platform::ParsePort(digits);
            if (!parsed) return false;
            port = *parsed;
        }
    }
    // The path goes to the server as the name it stands for: "%E6%B5%8B" is sent as its bytes.
    const std::string path = DecodePercent(url.substr(slash + 1));
    if (host.empty() || path.empty()) return false;
    auto plain = [](const std::string& text) {
        for (unsigned char c : text)
            if (c < 0x20 || c == 0x7F) return false;
        return true;
    };
    if (!plain(user) || !plain(password) || !plain(path)) return false;
    host_ = host;
    port_ = port;
    user_ = user;
    password_ = password;
    path_ = path;
    return true;
}

int CP2SFileDataTransferByFtp::Open(const std::string& url) {
    ClearAnswer();
    if (!ReadUrl(url)) {
        NoteAnswer("unusable address", true);
        return -1;
    }
    if (client_.LoggedIn()) client_.Quit();
    streaming_ = false;
    if (!client_.Login(host_, user_, password_, port_)) {
        NoteReply();
        return -1;
    }
    // A file of another size is not the one asked for.  Servers that give no size are asked
    // for the file all the same.
    const auto size = client_.Size(path_);
    if (size && ExpectedSize() != 0 && *size != ExpectedSize()) {
        NoteAnswer(client_.LastReply().GetText() + "; the file has " +
                       std::to_string(ExpectedSize()) + " bytes",
                   true);
        client_.Quit();
        return -1;
    }
    return 0;
}

void CP2SFileDataTransferByFtp::NoteReply() {
    // Every reply we accept is below 400: a failed step with a reply of 400 or more failed on
    // that reply, any other failed on the connection.
    const CFtpReply& reply = client_.LastReply();
    if (reply.GetCode() >= 400)
        NoteAnswer(reply.GetText(), FtpCodeIsFinal(reply.GetCode()));
    else
        NoteAnswer("no answer", false);
}

void CP2SFileDataTransferByFtp::EndStream() {
    continuesAt_ = -1;
    if (!streaming_) return;
    client_.CloseData();
    streaming_ = false;
}

int CP2SFileDataTransferByFtp::Start(uint8_t* buffer, int32_t length, uint64_t offset,
                                     bool asynchronous) {
    // An asynchronous start may come while the transfer thread runs its end handler (which
    // touches none of what follows); it then runs this transfer next.
    if (!asynchronous) Join();
    status_ = kRunning;
    received_ = 0;
    ClearAnswer();
    if (!buffer || length <= 0 || client_.Aborted()) {
        EndStream();
        status_ = kFailed;
        return -1;
    }
    const bool continued = asynchronous && streaming_ && streamAt_ == offset;
    if (!continued) EndStream();
    buffer_ = buffer;
    length_ = length;
    if (!asynchronous) {
        if (!OpenRetrieve(offset)) {
            status_ = kFailed;
            return -1;
        }
        status_ = Receive();
        client_.CloseData();
        return received_;
    }
    streaming_ = true;
    streamAt_ = offset;
    continuesAt_ = static_cast<int64_t>(offset + static_cast<uint64_t>(length));
    jobOffset_ = offset;
    jobContinued_ = continued;
    if (Continue()) return 1;
    Join();
    SetLooping(true);
    try {
        thread_ = std::thread([this] {
            Loop([this] {
                const int status = ReceiveRange(jobOffset_, jobContinued_);
                if (status == kDone) {
                    streamAt_ = jobOffset_ + static_cast<uint64_t>(length_);
                } else {
                    client_.CloseData();
                    streaming_ = false;
                    continuesAt_ = -1;
                }
                status_ = status;
            });
        });
    } catch (const std::system_error&) {
        SetLooping(false);
        EndStream();
        status_ = kFailed;
        return -1;
    }
    return 1;
}

bool CP2SFileDataTransferByFtp::OpenRetrieve(uint64_t offset) {
    if (!client_.LoggedIn() && !client_.Login(host_, user_, password_, port_)) {
        NoteReply();
        return false;
    }
    if (client_.Retrieve(path_, CP2SFtpClient::kRetrieve, offset)) return true;
    NoteReply();
    // No transfer was started, so no reply for one will come: the connections are dropped
    // rather than wait for it, and the next retrieve logs in anew.
    client_.CloseAll();
    return false;
}

int CP2SFileDataTransferByFtp::ReceiveRange(uint64_t offset, bool continued) {
    // A new retrieve is asked for here, on the transfer thread, rather than by the caller of
    // Start, who dispatches under the task's lock.
    if (!continued) return OpenRetrieve(offset) ? Receive() : kFailed;
    const int status = Receive();
    if (status == kDone || received_ > 0 || client_.Aborted()) return status;
    // The kept retrieve had ended (the server may close an idle data connection): anew.
    client_.CloseData();
    return OpenRetrieve(offset) ? Receive() : kFailed;
}

int CP2SFileDataTransferByFtp::Receive() {
    while (received_ < length_) {
        const int32_t missing = length_ - received_;
        const int n = client_.ReceiveData(buffer_ + received_, std::min<int32_t>(missing, 65536));
        if (n > 0) {
            received_ += n;
            continue;
        }
        if (n == 0) {
            NoteAnswer("the data ended early", false);  // before the range was complete
            return kFailed;
        }
        const bool timedOut = base_sock::IsTimeout(base_sock::LastError()) && !client_.Aborted();
        NoteAnswer(timedOut ? "no data in time" : "the data connection failed", false);
        return timedOut ? kTimedOut : kFailed;
    }
    return kDone;
}

void CP2SFileDataTransferByFtp::Join() {
    if (thread_.joinable()) thread_.join();
}

void CP2SFileDataTransferByFtp::Abort() {
    client_.Abort();
}

void CP2SFileDataTransferByFtp::Stop() {
    Abort();
    Join();
    client_.CloseAll();
    streaming_ = false;
    continuesAt_ = -1;
}

int CP2SFileDataTransferByFtp::GetResult(int32_t* bytes) const {
    // The status first: the count is stored before the final status, so a final status always
    // comes with the final count.
    const int status = status_.load();
    if (bytes) *bytes = received_.load();
    return status;
}

}  // namespace kestrel
