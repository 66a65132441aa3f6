/*
 * Runs one upload on a thread of its own: it hashes the local file, obtains an account from the
 * service, then gives the whole file to a single range thread, which works through the task's
 * reading and reporting methods. SetUp must succeed before Start, and Restore fits only between
 * the two. The flag stopped_ serves both as the stop request and as the sign that no run is
 * active, while state_ tells how far the run got. Separate locks cover the file position, the
 * error texts, the thread list and the wait, so a poll for an error does not wait for a file read.
 */
#include "transfer/core/ftptask.h"

#include "common/debuglog.h"
#include "common/ftpurl.h"
#include "common/textutil.h"
#include "platform/fileio.h"
#include "services/commonthread.h"

#include <sys/types.h>

#include <algorithm>

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(500);
constexpr auto kSpeedInterval = std::chrono::milliseconds(1000);

// Spaces fail as well, and bytes from 0x80 up fail one of the two bounds whether char is signed or
// not.
bool IsPrintableAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

}  // namespace

bool CFtpTask::ParseAccount(const std::string& text, Account& account) {
    // Checked whole before any part is taken: a reply from outside decides where we connect.
    if (text.empty() || text.size() > kMaxAccountLength || !IsPrintableAscii(text)) return false;
    Account parsed;
    if (!ParseFtpAccount(text, parsed.user, parsed.password, parsed.host, parsed.port))
        return false;
    if (parsed.user.empty() || parsed.host.empty() || parsed.port == 0 ||
        parsed.host.find_first_of("@/:") != std::string::npos) {
        return false;
    }
    account = std::move(parsed);
    return true;
}

CFtpTask::CFtpTask(CCommonThread* service) : service_(service) {}

CFtpTask::~CFtpTask() {
    Stop();
}

CCommonThread* CFtpTask::Service() const {
    return service_ ? service_ : g_CommonThread;
}

bool CFtpTask::SetUp(const std::string& displayName, const std::string& description, uint8_t type,
                     const std::string& pathOrUrl, const std::string& extension) {
    displayName_ = displayName;
    description_ = description;
    type_ = type;
    source_ = pathOrUrl;
    extension_ = extension;
    done_ = 0;
    speed_ = 0;
    if (type == 1) {
        // A folder opens for reading on this system; only a file can be uploaded.
        SetPath(pathOrUrl);
        if (platform::IsDirectory(pathOrUrl) ||
            !Open(common::kFtpFileRead | common::kFtpFileBinary)) {
            // Returning before state_ is set leaves a new task in kCreated, which Start refuses.
            SetError(WideToUtf8(u"无法读取本地文件"));
            return false;
        }
        fileSize_ = GetLength();
    }
    state_ = kSetUp;
    return true;
}

bool CFtpTask::IsRunning() const {
    return !stopped_;
}

bool CFtpTask::Start() {
    if (!stopped_ || state_ == kCreated) return false;
    // A run that ended by itself (complete or failed) has left its thread to be joined.
    if (thread_.joinable()) thread_.join();
    {
        std::lock_guard<std::mutex> lock(waitLock_);
        rangeEnded_ = false;
    }
    {
        std::lock_guard<std::mutex> lock(errorLock_);
        error_.clear();
    }
    stopped_ = false;
    speed_ = 0;
    counted_ = 0;
    sampleTime_ = std::chrono::steady_clock::now();
    // Started means preparing from now on, not once the thread gets the processor: a poll in
    // between must not read the task as stopped.
    state_ = kPreparing;
    thread_ = std::thread([this] { Run(); });
    return true;
}

bool CFtpTask::Restore(uint64_t done, const std::string& error) {
    if (!stopped_ || state_ != kSetUp) return false;
    // Capped because the local file may be smaller now than when the figure was saved.
    done_ = std::min(done, fileSize_);
    if (!error.empty()) {
        SetError(error);
        state_ = kFailed;
    }
    return true;
}

void CFtpTask::Stop() {
    {
        std::lock_guard<std::mutex> lock(waitLock_);
        // Set under the lock so that RunRange cannot test the flag, miss the notification and then
        // go to sleep. Since the join below waits for the task's thread, that thread must not call
        // Stop itself.
        stopped_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

uint64_t CFtpTask::GetDone() const {
    // The state first: Complete() sets the bytes before it.
    if (state_ == kComplete) return done_;
    // Rounded up, so that any non-empty file holds back at least one byte: 10500 bytes give 11,
    // and the figure stops at 10489 until completion. An empty file gives 0.
    const uint64_t unconfirmed = (fileSize_ + 999) / 1000;
    return std::min<uint64_t>(done_, fileSize_ - unconfirmed);
}

std::string CFtpTask::GetError() const {
    {
        std::lock_guard<std::mutex> lock(errorLock_);
        if (!error_.empty()) return error_;
    }
    // During a run the range thread's error has not yet been copied to error_, which
    // EndRangeThreads does, so the thread is asked directly. The lock keeps it from being taken
    // off the list meanwhile.
    std::lock_guard<std::mutex> lock(threadsLock_);
    for (const auto& thread : threads_) {
        std::string error = thread->GetError();
        if (!error.empty()) return error;
    }
    return {};
}

std::optional<std::chrono::steady_clock::duration> CFtpTask::SinceComplete() const {
    if (state_ != kComplete) return std::nullopt;
    std::lock_guard<std::mutex> lock(errorLock_);
    return std::chrono::steady_clock::now() - completedAt_;
}

std::string CFtpTask::GetRemoteName() const {
    std::lock_guard<std::mutex> lock(errorLock_);
    return remoteName_;
}

void CFtpTask::SetError(const std::string& text) {
    std::lock_guard<std::mutex> lock(errorLock_);
    error_ = text;
}

size_t CFtpTask::ReadLocal(uint64_t offset, void* buffer, size_t length) {
    // Seek and read share one file position, so the lock must span both. A result of 0 can also
    // mean that the file is not open or the seek failed.
    std::lock_guard<std::mutex> lock(fileLock_);
    if (!stream_ || Seek(static_cast<int64_t>(offset), SEEK_SET) != 0) return 0;
    return CFtpFile::Read(buffer, length);
}

void CFtpTask::AddSent(uint64_t length) {
    counted_ += length;
    done_ += length;
}

void CFtpTask::SetResumePoint(uint64_t remote) {
    // Leaves counted_ alone, so bytes the server already held do not show up as speed.
    done_ = remote;
}

void CFtpTask::Complete() {
    done_ = fileSize_;
    {
        // Finished when the server confirmed it, not when the platform heard of it.
        std::lock_guard<std::mutex> lock(errorLock_);
        completedAt_ = std::chrono::steady_clock::now();
    }
    WriteDebugLog("upload: %s complete", GetRemoteName().c_str());
    if (CCommonThread* service = Service()) service->ReportUploadDone(digest_);
    // Set after the byte count and completion time, which readers take once they see this state,
    // and before stopped_, so that a poll finding the task no longer running already finds it
    // complete.
    state_ = kComplete;
    {
        std::lock_guard<std::mutex> lock(waitLock_);
        stopped_ = true;
    }
    wake_.notify_all();
}

void CFtpTask::OnRangeEnded() {
    {
        std::lock_guard<std::mutex> lock(waitLock_);
        rangeEnded_ = true;
    }
    wake_.notify_all();
}

// Hashing moves no byte to the server, so it leaves the bytes done alone: they keep showing what
// the server held when the task last looked.
int CFtpTask::OnHashProgress(const uint8_t* /*block*/, uint32_t /*length*/, const uint8_t* /*hash*/,
                             void* user) {
    return static_cast<CFtpTask*>(user)->stopped_ ? 1 : 0;
}

bool CFtpTask::Prepare() {
    if (type_ != 1) {
        // A network address is no file of ours to hash.
        SetError(WideToUtf8(u"网络来源无法计算文件校验值"));
        return false;
    }
    if (!HashFile(source_, digest_, &CFtpTask::OnHashProgress, this)) {
        // A stop is not a failure: no error is recorded, and Run leaves the failed state out for
        // it.
        if (!stopped_) SetError(WideToUtf8(u"计算文件校验值失败"));
        return false;
    }
    if (stopped_) return false;
    CCommonThread* service = Service();
    std::string text;
    if (!service || !service->RequestUploadSlot(digest_, fileSize_, 1, displayName_, description_,
                                                source_, extension_, nullptr, text)) {
        if (!stopped_) SetError(WideToUtf8(u"申请上传空间失败"));
        return false;
    }
    const bool parsed = ParseAccount(text, account_);
    // Blanked before the result is looked at, so a refused account text is overwritten too.
    std::fill(text.begin(), text.end(), '\0');
    if (!parsed) {
        SetError(WideToUtf8(u"上传帐号无效"));
        return false;
    }
    char hex[33] = {};
    HashToHex(digest_, hex);
    std::lock_guard<std::mutex> lock(errorLock_);
    remoteName_ = std::string(hex) + "." + extension_;
    return true;
}

void CFtpTask::SampleSpeed(std::chrono::steady_clock::time_point now) {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - sampleTime_).count();
    // Shorter spans go on accumulating in counted_, and the division below cannot meet a zero.
    if (elapsed < kSpeedInterval.count()) return;
    // Read and reset in one step, so bytes added meanwhile count towards the next sample. For
    // example, 300000 bytes in 1500 ms give 200000 per second.
    const uint64_t bytes = counted_.exchange(0);
    const uint64_t speed = bytes * 1000 / static_cast<uint64_t>(elapsed);
    speed_ = static_cast<uint32_t>(std::min<uint64_t>(speed, UINT32_MAX));
    sampleTime_ = now;
}

void CFtpTask::Run() {
    state_ = kPreparing;
    bool failed = false;
    if (!Prepare()) {
        failed = !stopped_;
    } else {
        failed = RunRange();
    }

    // Must precede the wiping of the account, which range threads read by reference, and the error
    // check below, which relies on the errors collected here.
    EndRangeThreads();
    speed_ = 0;
    // The account served this run only.
    std::fill(account_.password.begin(), account_.password.end(), '\0');
    account_ = Account();
    if (failed) {
        // The run is over: the task holds nothing running and can be started again.
        if (GetError().empty()) SetError(WideToUtf8(u"上传中断"));
        {
            std::lock_guard<std::mutex> lock(waitLock_);
            stopped_ = true;
        }
        // Set last, so whoever sees kFailed finds the error in place and Start willing to run
        // again.
        state_ = kFailed;
        return;
    }
    int uploading = kUploading;
    // Each exchange replaces only the state it expects: a stop during the upload gives kEnded, a
    // stop during preparation goes back to kSetUp, and kComplete is kept.
    if (!state_.compare_exchange_strong(uploading, kEnded)) {
        int preparing = kPreparing;
        state_.compare_exchange_strong(preparing, kSetUp);
    }
}

bool CFtpTask::RunRange() {
    state_ = kUploading;
    auto thread = std::make_unique<CFirstFtpThread>();
    thread->Attach(this, 0, fileSize_);
    CFtpThread* first = thread.get();
    {
        std::lock_guard<std::mutex> lock(threadsLock_);
        threads_.push_back(std::move(thread));
    }
    first->Start();
    std::unique_lock<std::mutex> lock(waitLock_);
    while (!stopped_ && !rangeEnded_) {
        // Wakes at least every 500 ms even without an event, so that the speed falls to 0 when the
        // transfer stalls.
        wake_.wait_for(lock, kPollInterval, [this] { return stopped_ || rangeEnded_; });
        SampleSpeed(std::chrono::steady_clock::now());
    }
    // A complete range has set the stopped flag before it ended.
    return !stopped_;
}

void CFtpTask::EndRangeThreads() {
    std::vector<std::unique_ptr<CFtpThread>> threads;
    {
        std::lock_guard<std::mutex> lock(threadsLock_);
        // Taken off the list first, so the joins below run without threadsLock_ and GetError is
        // not held up by a slow connection. Every thread is told to stop before the first join.
        threads.swap(threads_);
    }
    for (auto& thread : threads) thread->Stop();
    for (auto& thread : threads) {
        thread->Join();
        const std::string error = thread->GetError();
        if (!error.empty()) SetError(error);
    }
}
