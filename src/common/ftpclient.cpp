#include "common/ftpclient.h"

#include "common/debuglog.h"
#include "common/socketutil.h"
#include "platform/numberparse.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

// A protocol argument must stay on its own line: CR, LF or NUL would let it add commands.
bool IsSafeArgument(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Logs one protocol line without its line end.
void LogLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    std::string text(line);
    WriteDebugLog("%s", text.c_str());
}

// The file name part of a local path.
std::string FileNameOf(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The progress of an upload counts the bytes that have left the machine: those the server has
// acknowledged, not those the kernel's send buffer took (which may hold seconds of a slow link).
// The bytes taken and not yet counted are kept, so that the callback still sees every byte once,
// in order, in passes of at most a chunk.
class UploadProgress {
public:
    UploadProgress(FtpProgressCallback callback, void* context)
        : callback_(callback), context_(context) {}

    void Took(const char* data, size_t length) {
        if (callback_) held_.insert(held_.end(), data, data + length);
        taken_ += length;
    }
    uint64_t Reported() const { return reported_; }
    bool AllAcknowledged(int socket) const {
        const std::optional<size_t> unacknowledged = common::UnacknowledgedBytes(socket);
        return !unacknowledged || *unacknowledged == 0;
    }
    // Tells the callback what the server acknowledged since the last report (a pass with 0 when
    // nothing); false when the callback asks to stop.  Where the kernel cannot tell, every byte
    // taken counts.
    bool Report(int socket) {
        const std::optional<size_t> unacknowledged = common::UnacknowledgedBytes(socket);
        return ReportUpTo(unacknowledged && *unacknowledged <= taken_ ? taken_ - *unacknowledged
                                                                      : taken_);
    }
    void ReportAll() { ReportUpTo(taken_); }

private:
    bool ReportUpTo(uint64_t upTo) {
        if (!callback_) {
            reported_ = std::max(reported_, upTo);
            return true;
        }
        static const char kNothing = 0;
        if (upTo <= reported_) return callback_(context_, &kNothing, 0) == 0;
        bool goOn = true;
        while (goOn && reported_ < upTo) {
            const auto length =
                static_cast<size_t>(std::min<uint64_t>(upTo - reported_, CFtpClient::kChunkSize));
            goOn = callback_(context_, held_.data() + head_, length) == 0;
            head_ += length;
            reported_ += length;
        }
        if (head_ == held_.size()) {
            held_.clear();
            head_ = 0;
        } else if (head_ >= kCompactAfter) {
            held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(head_));
            head_ = 0;
        }
        return goOn;
    }

    static constexpr size_t kCompactAfter = 1 << 20;
    FtpProgressCallback callback_;
    void* context_;
    uint64_t taken_ = 0;      // bytes the socket took
    uint64_t reported_ = 0;   // bytes told to the callback
    std::vector<char> held_;  // taken and not yet reported, from head_ on (with a callback only)
    size_t head_ = 0;
};

}  // namespace

int FtpSendCommand(int socket, const char* line, size_t length, int timeoutMs) {
    if (socket < 0 || !line) return -1;
    std::string_view text(line, length);
    if (text.size() >= 5 && ::strncasecmp(line, "PASS ", 5) == 0) {
        LogLine("PASS ******");
    } else {
        LogLine(text);
    }
    size_t sent = common::SendAll(socket, line, length, timeoutMs);
    return sent == length ? static_cast<int>(sent) : -1;
}

int FtpReadReply(int socket, char* buffer, size_t size, int timeoutMs, std::string* firstLine) {
    if (firstLine) firstLine->clear();
    if (socket < 0 || !buffer || size == 0) return 0;
    size_t total = 0;  // characters of the whole reply, line feeds not counted
    bool first = true;
    for (;;) {
        size_t length = 0;
        buffer[0] = '\0';
        for (;;) {
            if (common::WaitForSocket(socket, POLLIN, timeoutMs) != 1) return 0;
            char c;
            ssize_t n = ::recv(socket, &c, 1, 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            if (n <= 0) return 0;
            if (c == '\n' || c == '\0') break;
            if (++total >= size) {  // the NUL must still fit
                buffer[length] = '\0';
                return -1;
            }
            buffer[length++] = c;
        }
        buffer[length] = '\0';
        LogLine(std::string_view(buffer, length));
        if (first && firstLine) firstLine->assign(buffer, length);
        first = false;
        if (length >= 4 && buffer[3] == ' ')
            return platform::ParseInteger<int32_t>(buffer).value_or(0);
    }
}

size_t FtpReadText(int socket, char* buffer, size_t size, int timeoutMs) {
    if (socket < 0 || !buffer) return 0;
    size_t length = 0;
    while (length < size) {
        if (common::WaitForSocket(socket, POLLIN, timeoutMs) != 1) return 0;
        ssize_t n = ::recv(socket, buffer + length, 1, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) return 0;
        if (buffer[length++] == '\0') break;
    }
    return length;
}

CFtpClient::CFtpClient() = default;

CFtpClient::~CFtpClient() {
    Close();
}

void CFtpClient::SetTimeouts(int connectMs, int replyMs) {
    connectTimeoutMs_ = connectMs;
    replyTimeoutMs_ = replyMs;
}

bool CFtpClient::OpenSocket(int& socket) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) {
        ::close(fd);
        return false;
    }
    socket = fd;
    return true;
}

void CFtpClient::CloseSocket(int& socket) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (socket >= 0) ::close(socket);
    socket = -1;
}

void CFtpClient::Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    if (control_ >= 0) ::shutdown(control_, SHUT_RDWR);
    if (data_ >= 0) ::shutdown(data_, SHUT_RDWR);
}

bool CFtpClient::Connect(std::string_view user, std::string_view password, const std::string& host,
                         uint16_t port, FtpProgressCallback callback, void* context) {
    CloseSocket(data_);
    CloseSocket(control_);
    sockaddr_in address{};
    if (!common::ResolveIPv4(host, port, address)) return false;
    if (!OpenSocket(control_)) return false;
    if (!common::ConnectWithTimeout(control_, address, connectTimeoutMs_)) return false;
    if (ReadReply() != 220) return false;
    if (!User(user) || !Pass(password) || !Type("I")) return false;
    callback_ = callback;
    context_ = context;
    return true;
}

void CFtpClient::Close() {
    CloseSocket(data_);
    if (control_ >= 0) {
        Quit();
        CloseSocket(control_);
    }
}

int CFtpClient::ReadReply() {
    return FtpReadReply(control_, reply_, sizeof(reply_), replyTimeoutMs_, &replyFirst_);
}

std::string CFtpClient::GetReplyText() const {
    std::string text = replyFirst_.empty() ? std::string(reply_) : replyFirst_;
    if (text.size() >= 4 && text[3] == '-') text[3] = ' ';
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

bool CFtpClient::Command(std::string_view verb, std::string_view argument) {
    if (!IsSafeArgument(argument)) return false;
    std::string line(verb);
    line += ' ';
    line += argument;
    line += "\r\n";
    return FtpSendCommand(control_, line.data(), line.size(), replyTimeoutMs_) ==
           static_cast<int>(line.size());
}

bool CFtpClient::User(std::string_view name) {
    if (!Command("USER", name)) return false;
    int code = ReadReply();
    return code == 331 || code == 230;
}

bool CFtpClient::Pass(std::string_view password) {
    return Command("PASS", password) && ReadReply() == 230;
}

bool CFtpClient::Type(std::string_view type) {
    return Command("TYPE", type) && ReadReply() == 200;
}

uint64_t CFtpClient::Size(std::string_view name) {
    if (!Command("SIZE", name) || ReadReply() != 213) return 0;
    const char* number = reply_ + 4;
    if (*number < '0' || *number > '9') return 0;
    return platform::ParseInteger<uint64_t>(number).value_or(0);
}

bool CFtpClient::Rest(uint64_t offset) {
    return Command("REST", std::to_string(offset)) && ReadReply() == 350;
}

bool CFtpClient::Pasv() {
    static constexpr char kLine[] = "PASV\r\n";
    if (FtpSendCommand(control_, kLine, sizeof(kLine) - 1, replyTimeoutMs_) !=
            static_cast<int>(sizeof(kLine) - 1) ||
        ReadReply() != 227) {
        return false;
    }
    const char* open = std::strchr(reply_, '(');
    int v[6];
    if (!open ||
        std::sscanf(open + 1, "%d,%d,%d,%d,%d,%d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6) {
        return false;
    }
    for (int x : v) {
        if (x < 0 || x > 255) return false;
    }
    // The address bytes are read but not used: the data connection always goes to the host
    // of the control connection, so a reply cannot send it to a third party.
    dataPort_ = static_cast<uint16_t>(v[4] * 256 + v[5]);
    return dataPort_ != 0;
}

bool CFtpClient::Stor(std::string_view name) {
    return Command("STOR", name) && ReadReply() == 150;
}

bool CFtpClient::Quit() {
    static constexpr char kLine[] = "QUIT\r\n";
    return FtpSendCommand(control_, kLine, sizeof(kLine) - 1, replyTimeoutMs_) ==
           static_cast<int>(sizeof(kLine) - 1);
}

bool CFtpClient::ApplyRange(uint64_t size, uint64_t& start, uint64_t& end) {
    if (start > size) return false;
    if (end == 0 || end > size) end = size;
    if (start > end) return false;
    return Rest(start);
}

// Connects a new data_ to the control connection's peer on the passive port.  When no socket
// could be made at all, data_ stays -1 and the transfer ends without waiting for replies.
bool CFtpClient::OpenDataConnection(int timeoutMs) {
    CloseSocket(data_);
    if (!OpenSocket(data_)) return false;
    sockaddr_in peer{};
    socklen_t length = sizeof(peer);
    if (::getpeername(control_, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
        peer.sin_family != AF_INET) {
        return false;
    }
    peer.sin_port = htons(dataPort_);
    return common::ConnectWithTimeout(data_, peer, timeoutMs);
}

// After a transfer the control connection owes the preliminary reply (150, or 125 when the
// server saw the data connection first) and the final one.
bool CFtpClient::FinishTransfer() {
    int code = ReadReply();
    if (code != 150 && code != 125) return false;
    code = ReadReply();
    return code == 226 || code == 426;
}

uint64_t CFtpClient::Download(std::string_view remoteName, common::CFtpFile* target, uint64_t start,
                              uint64_t end) {
    if (!target || !target->IsOpen() || !IsSafeArgument(remoteName)) return 0;
    if (start > 0 && !ApplyRange(Size(remoteName), start, end)) return 0;
    if (!Pasv() || !Command("RETR", remoteName)) return 0;

    uint64_t received = 0;
    bool connected = OpenDataConnection(connectTimeoutMs_);
    if (!connected && data_ < 0) return 0;
    if (connected) {
        if (start > 0) target->Seek(static_cast<int64_t>(start), SEEK_SET);
        std::unique_ptr<char[]> buffer(new char[kChunkSize]);
        int idle = kIdlePasses;
        while (idle > 0 && start < end) {
            // A pass waits for data only when none is there yet.
            size_t moved = 0;
            const size_t want = static_cast<size_t>(std::min<uint64_t>(end - start, kChunkSize));
            ssize_t n = ::recv(data_, buffer.get(), want, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                int ready = common::WaitForSocket(data_, POLLIN, kDataWaitMs);
                if (ready < 0) break;
                if (ready > 0) continue;  // something came: the next pass takes it
                --idle;
                n = 0;
            } else if (n <= 0) {
                break;  // the end of the data, or an error
            }
            if (n > 0) {
                moved = target->Write(buffer.get(), static_cast<size_t>(n));
                received += moved;
                start += moved;
                if (moved < static_cast<size_t>(n)) break;  // the local disk refused the bytes
            }
            if (callback_ && callback_(context_, buffer.get(), moved) != 0) break;
        }
    }
    CloseSocket(data_);
    if (!FinishTransfer()) return 0;
    return received;
}

uint64_t CFtpClient::Upload(common::CFtpFile* source, std::string_view remoteName, uint64_t start,
                            uint64_t end) {
    storeRefused_ = false;
    dataConnectionFailed_ = false;
    if (!source || !source->IsOpen()) return 0;
    std::string name(remoteName.empty() ? FileNameOf(source->GetPath()) : remoteName);
    if (!IsSafeArgument(name)) return 0;
    if (start > 0 && !ApplyRange(source->GetLength(), start, end)) return 0;
    if (!Pasv()) return 0;
    // The data connection first: when it cannot be made, no STOR is sent, so the server neither
    // waits for it nor creates an empty file.
    if (!OpenDataConnection(std::min(connectTimeoutMs_, kDataConnectTimeoutMs))) {
        CloseSocket(data_);
        dataConnectionFailed_ = true;
        return 0;
    }
    if (!Command("STOR", name)) {
        CloseSocket(data_);
        return 0;
    }
    // The server may refuse the file (no right to write, no resume there): then nothing is sent.
    const int code = ReadReply();
    if (code != 150 && code != 125) {
        CloseSocket(data_);
        storeRefused_ = code >= 400;
        return 0;
    }

    if (start > 0) source->Seek(static_cast<int64_t>(start), SEEK_SET);
    UploadProgress progress(callback_, context_);
    std::unique_ptr<char[]> chunk(new char[kChunkSize]);
    size_t pending = 0;  // bytes read from the source and not yet sent, from `from` on
    size_t from = 0;
    int idle = kIdlePasses;
    bool stopped = false;  // the callback asked to stop
    while (idle > 0 && start < end) {
        if (pending == 0) {
            pending = source->Read(
                chunk.get(), static_cast<size_t>(std::min<uint64_t>(end - start, kChunkSize)));
            from = 0;
            if (pending == 0) break;
        }
        // A pass sends what the socket takes at once and waits for room only when it has none;
        // what it did not take stays pending for the next pass.
        ssize_t n = ::send(data_, chunk.get() + from, pending, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            int ready = common::WaitForSocket(data_, POLLOUT, kDataWaitMs);
            if (ready < 0) break;
            if (ready > 0) continue;  // room came: the next pass uses it
            --idle;
        } else if (n <= 0) {
            break;  // the server closed the data connection, or an error
        } else {
            const auto moved = static_cast<size_t>(n);
            progress.Took(chunk.get() + from, moved);
            start += moved;
            from += moved;
            pending -= moved;
        }
        if (!progress.Report(data_)) {
            stopped = true;
            break;
        }
    }
    // Everything sent is in the kernel's hands; on a slow link that may be many seconds of it.
    // The data connection stays open until the server has acknowledged it all, and the progress
    // follows the bytes out.  The server sends nothing on it meanwhile: anything that wakes the
    // wait is its close, an error or Stop().
    if (!stopped && start >= end) {
        auto lastMove = std::chrono::steady_clock::now();
        uint64_t lastReported = progress.Reported();
        while (idle > 0 && !progress.AllAcknowledged(data_)) {
            if (common::WaitForSocket(data_, POLLIN, kAcknowledgeWaitMs) != 0) break;
            if (!progress.Report(data_)) {
                stopped = true;
                break;
            }
            const auto now = std::chrono::steady_clock::now();
            if (progress.Reported() != lastReported) {
                lastReported = progress.Reported();
                lastMove = now;
            } else if (now - lastMove >= std::chrono::milliseconds(kDataWaitMs)) {
                --idle;
                lastMove = now;
            }
        }
    }
    if (!stopped) progress.Report(data_);
    source->Close();
    CloseSocket(data_);
    const int final = ReadReply();
    if (final != 226 && final != 426) return 0;
    // The server confirmed the file: every byte the socket took has reached it.
    if (final == 226) progress.ReportAll();
    return progress.Reported();
}

uint64_t CFtpClient::DownloadFile(std::string_view remoteName, const std::string& localPath,
                                  uint64_t start, uint64_t end) {
    using namespace common;
    CFtpFile file;
    file.SetPath(localPath);
    // Resuming must not truncate the bytes already there.
    if (start > 0) file.Open(kFtpFileRead | kFtpFileBinary | kFtpFileUpdate);
    if (!file.IsOpen() && !file.Open(kFtpFileWrite | kFtpFileBinary)) {
        file.Open(kFtpFileWrite | kFtpFileBinary | kFtpFileUpdate);
    }
    return Download(remoteName, &file, start, end);
}

uint64_t CFtpClient::UploadFile(const std::string& localPath, std::string_view remoteName,
                                uint64_t start, uint64_t end) {
    using namespace common;
    CFtpFile file(localPath, kFtpFileRead | kFtpFileBinary);
    return Upload(&file, remoteName, start, end);
}
