#include "transfer/core/ftpthread.h"

#include "common/debuglog.h"
#include "common/textutil.h"
#include "platform/codepage.h"
#include "platform/numberparse.h"
#include "transfer/core/ftptask.h"

#include <cstdlib>
#include <exception>

namespace {

// The code of the client's last reply line, 0 when there is none.
int ReplyCode(const CFtpClient& client) {
    return platform::ParseInteger<int32_t>(client.GetReply()).value_or(0);
}

std::string Narrow(const char16_t* text) {
    return WideToUtf8(text);
}

// The server's words as UTF-8: servers answer in UTF-8 or, older Chinese ones, in CP936 (the
// error text is translated by the server's locale, so it is often not ASCII); text that is
// neither keeps only its ASCII.
std::string ReplyAsUtf8(const std::string& reply) {
    if (platform::StrictCp936FromUtf8(reply)) return reply;
    if (auto converted = platform::StrictUtf8FromCp936(reply)) return *converted;
    std::string ascii;
    for (char c : reply) ascii += (static_cast<unsigned char>(c) < 0x80) ? c : ' ';
    return ascii;
}

// The server's last reply as the user may read it: the line that names the error, without
// control characters or its line end, short, never cutting a character.
std::string ShownReply(const CFtpClient& client) {
    constexpr size_t kMaxShown = 120;
    std::string shown;
    for (char c : ReplyAsUtf8(client.GetReplyText())) {
        const auto byte = static_cast<unsigned char>(c);
        shown += (byte < 0x20 || byte == 0x7F) ? ' ' : c;
    }
    if (shown.size() > kMaxShown) {
        size_t cut = kMaxShown;
        while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
        shown.resize(cut);
    }
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    return shown;
}

// Why a range failed, for the task's row: what went wrong and the server's own words.  A
// failure without a refusal from the server (no reply, or a positive one) is the connection's.
std::string FailureText(const char16_t* what, const CFtpClient& client) {
    if (client.DataConnectionFailed()) return Narrow(u"无法建立数据连接（服务器的数据端口连不上）");
    if (ReplyCode(client) < 400) return Narrow(u"与服务器的连接中断");
    return Narrow(what) + Narrow(u"（") + ShownReply(client) + Narrow(u"）");
}

}  // namespace

CFtpThread::~CFtpThread() {
    Stop();
    Join();
}

void CFtpThread::Attach(CFtpTask* task, uint64_t start, uint64_t end) {
    task_ = task;
    start_ = start;
    end_ = end;
    position_ = start;
    state_ = kAttached;
}

bool CFtpThread::Start() {
    if (!task_ || thread_.joinable()) return false;
    stopped_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void CFtpThread::Stop() {
    stopped_ = true;
    client_.Stop();
}

void CFtpThread::Join() {
    if (thread_.joinable()) thread_.join();
}

std::string CFtpThread::GetError() const {
    std::lock_guard<std::mutex> lock(errorLock_);
    return error_;
}

void CFtpThread::SetError(const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(errorLock_);
        error_ = text;
    }
    // The row shows the text in UTF-8; the debug log is in the system code page.
    WriteDebugLog("upload: %s", platform::Cp936FromUtf8(text).c_str());
}

void CFtpThread::Run() {
    state_ = kConnecting;
    try {
        const CFtpTask::Account& account = task_->GetAccount();
        if (!client_.Connect(account.user, account.password, account.host, account.port,
                             &CFtpThread::OnProgress, this)) {
            if (!stopped_)
                SetError(ReplyCode(client_) == 0 ? Narrow(u"无法连接服务器")
                                                 : FailureText(u"登录失败", client_));
        } else {
            UploadRange();
        }
        client_.Close();
    } catch (const std::exception& error) {
        SetError(error.what());
    }
    state_ = kEnded;
    task_->OnRangeEnded();
}

int CFtpThread::OnProgress(void* context, const char* /*data*/, size_t length) {
    auto* self = static_cast<CFtpThread*>(context);
    self->position_ += length;
    self->task_->AddSent(length);
    return self->stopped_ ? 1 : 0;
}

bool CFtpThread::SendFrom(uint64_t start, bool& restRefused) {
    restRefused = false;
    if (start > 0 && !client_.Rest(start)) {
        restRefused = !stopped_;
        return false;
    }
    position_ = start;
    stream_.Attach(task_, start, end_ - start);
    // The stream starts at `start`: the client is told to send from its beginning, so it sends
    // no second REST.
    const uint64_t sent = client_.Upload(&stream_, task_->GetRemoteName(), 0, end_ - start);
    // 426 means the server dropped the transfer: only 226 confirms the bytes.
    return sent == end_ - start && ReplyCode(client_) == 226;
}

bool CFtpThread::UploadRange() {
    state_ = kUploading;
    bool restRefused = false;
    if (SendFrom(start_, restRefused)) return true;
    if (!stopped_) SetError(FailureText(u"上传失败", client_));
    return false;
}

CFirstFtpThread::~CFirstFtpThread() {
    // Here, not only in the base: a look at the server may still use this object's members.
    Stop();
    Join();
}

uint64_t CFirstFtpThread::HeldAfterFailure(const std::string& name) {
    // The server still answers on this connection: ask it.  A connection that broke is asked on
    // a new one, briefly, so the row shows what the server holds rather than nothing.
    if (ReplyCode(client_) >= 400) return client_.Size(name);
    CFtpClient probe;
    {
        std::lock_guard<std::mutex> lock(probeLock_);
        if (stopped_) return 0;
        probe_ = &probe;
    }
    probe.SetTimeouts(kProbeTimeoutMs, kProbeTimeoutMs);
    const CFtpTask::Account& account = task_->GetAccount();
    uint64_t held = 0;
    if (probe.Connect(account.user, account.password, account.host, account.port))
        held = probe.Size(name);
    {
        std::lock_guard<std::mutex> lock(probeLock_);
        probe_ = nullptr;
    }
    probe.Close();
    return held;
}

void CFirstFtpThread::Stop() {
    CFtpThread::Stop();
    std::lock_guard<std::mutex> lock(probeLock_);
    if (probe_) probe_->Stop();
}

bool CFirstFtpThread::UploadRange() {
    state_ = kUploading;
    const uint64_t size = task_->GetFileSize();
    const std::string name = task_->GetRemoteName();
    uint64_t remote = client_.Size(name);
    if (stopped_) return false;
    if (remote > size) {
        // Not this file's beginning: sending the rest would leave a wrong file.  Start over.
        WriteDebugLog("upload: %s holds %llu bytes, more than the local %llu; sent again",
                      name.c_str(), static_cast<unsigned long long>(remote),
                      static_cast<unsigned long long>(size));
        remote = 0;
    }
    start_ = remote;
    end_ = size;
    task_->SetResumePoint(remote);

    if (remote < size) {
        bool restRefused = false;
        bool sent = SendFrom(remote, restRefused);
        // Some servers take the REST but refuse to resume a stored file (451 to the STOR after
        // it), every time: the file is sent again from the start, replacing what they hold.
        const bool resumeRefused = !sent && remote > 0 && client_.StoreRefused();
        if (!sent && !stopped_ && (restRefused || resumeRefused)) {
            WriteDebugLog("upload: %s refused; %s sent from the start",
                          restRefused ? "REST" : "resumed STOR", name.c_str());
            start_ = 0;
            task_->SetResumePoint(0);
            sent = SendFrom(0, restRefused);
        }
        if (!sent) {
            if (stopped_) return false;
            SetError(FailureText(u"上传失败", client_));
            // Done is what the server holds, as far as it can still be asked; the bytes that
            // were in flight when it failed are not.
            const uint64_t held = client_.DataConnectionFailed() || client_.StoreRefused()
                                      ? start_
                                      : HeldAfterFailure(name);
            task_->SetResumePoint(held > 0 && held <= size ? held : start_);
            return false;
        }
    }
    // Complete only when the server holds exactly the local file.
    const uint64_t held = client_.Size(name);
    if (stopped_) return false;
    if (held != size) {
        SetError(Narrow(u"服务器上的文件大小不符（") + ShownReply(client_) + Narrow(u"）"));
        return false;
    }
    task_->Complete();
    return true;
}
