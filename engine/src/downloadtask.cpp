#include "downloadtask.h"

#include "baselog.h"
#include "clientconfig.h"
#include "commandset.h"
#include "inifile.h"
#include "knownfile.h"
#include "localclientcommandaction.h"
#include "logicpackagepair.h"
#include "notifysink.h"
#include "p2pdownloadpeer.h"
#include "p2sdownloadpeer.h"
#include "utility.h"

#include "platform/byteorder.h"
#include "platform/parthash.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>

namespace kestrel {

namespace {

constexpr const char* kFileSection = "KnownFile";
// The state file's section of the part in the part thread's slot `slot` (0 the current part,
// 1 the next one).
std::string PartSection(size_t slot) {
    return "PartFile" + std::to_string(slot);
}
constexpr size_t kRecordedParts = 2;
constexpr const char* kDefaultCheckServer = "127.0.0.1:8080";

std::atomic<void (*)()> g_afterRename{nullptr};

}  // namespace

CDownloadTask::CDownloadTask(CKnownFile* file, int) : file_(file) {
    // The download loop completes the file once the last part's records are written: told at
    // once rather than at its next pass.
    worker_.SetIdleHandler([this] {
        if (file_ && AllPartsComplete()) Wake();
    });
}

void CDownloadTask::SetAfterRenameHook(void (*hook)()) {
    g_afterRename = hook;
}

CDownloadTask::~CDownloadTask() {
    StopTask();
    slot_.reset();
}

std::string CDownloadTask::CheckServerFromRegCfg(const std::string& dataFolder) {
    std::string host = kDefaultCheckServer;
    IniFile(JoinPath(dataFolder, "reg.cfg"))
        .ReadString("CHECK_SERVER", "host", kDefaultCheckServer, host);
    return "http://" + host + "/";
}

std::string CDownloadTask::StatePath() const {
    if (!file_) return {};
    const std::string name = file_->GetName();
    const std::string zef = ".zef";
    if (name.size() > zef.size() && name.compare(name.size() - zef.size(), zef.size(), zef) == 0)
        return name + kStateSuffix;
    return name + zef + kStateSuffix;
}

uint64_t CDownloadTask::GetDownloaded() {
    return speed_.Downloaded(file_ ? file_->GetSize() : UINT64_MAX);
}

void CDownloadTask::SetState(uint8_t status) {
    if (!file_) return;
    file_->SetStatus(status);
    file_->Save();
}

uint8_t CDownloadTask::GetState() const {
    return file_ ? file_->GetStatus() : static_cast<uint8_t>(kStatusNew);
}

bool CDownloadTask::Pause(int milliseconds, bool wakeable) {
    std::unique_lock<std::mutex> guard(wakeLock_);
    wake_.wait_for(guard, std::chrono::milliseconds(milliseconds),
                   [&] { return stopRequest_.load() || (wakeable && woken_); });
    if (wakeable) woken_ = false;
    return !stopRequest_;
}

void CDownloadTask::Wake() {
    {
        std::lock_guard<std::mutex> guard(wakeLock_);
        woken_ = true;
    }
    wake_.notify_all();
}

void CDownloadTask::PartEnded() {
    Wake();
}

void CDownloadTask::SettleTransfers() {
    // A stop keeps the whole blocks of the bundles under way: a slow line may have carried
    // minutes of them.  The sources were aborted first, so no transfer waits on its server.
    if (!stopRequest_) return;
    for (auto& source : urlSources_) source->Settle();
}

void CDownloadTask::OnTransferEnded() {
    transferSignal_.Notify();  // what arrived is written by the part thread
    // Waiting here is short: nothing that holds the lock waits for a transfer thread.
    std::lock_guard<std::mutex> guard(slotLock_);
    if (dispatchOff_ || !slot_) return;
    slot_->QuickDispatch();
}

// ---- state ----

bool CDownloadTask::LoadState() {
    if (!file_) return false;
    uint64_t downloaded = 0;
    for (size_t i = 0; i < file_->PartCount(); ++i) {
        CKnownPartFile* part = file_->Part(i);
        if (part->GetState() == kPartComplete) downloaded += part->GetSize();
    }
    const std::string path = StatePath();
    const bool restored = file_exists(path) && LoadStateFile(path);
    if (restored && slot_) downloaded += slot_->WrittenBytes();
    speed_.SetConfig(config_);
    speed_.SetTotal(downloaded);
    if (restored) return true;
    remove_file(path);
    if (!create_empty_file(path)) return false;
    return IniFile(path).WriteStruct(kFileSection, "f_hash", file_->GetHash(), kHashSize);
}

bool CDownloadTask::LoadStateFile(const std::string& path) {
    // A part thread held from before (a task restored and then started) is replaced.
    if (slot_) {
        slot_->Stop();
        slot_.reset();
    }
    std::vector<CKnownPartFile*> inProgress;
    file_->CollectParts(kPartDownloading, inProgress);
    for (CKnownPartFile* part : inProgress) part->SetState(kPartEmpty);

    IniFile ini(path);
    uint8_t hash[kHashSize];
    if (!ini.ReadStruct(kFileSection, "f_hash", hash, sizeof(hash)) ||
        std::memcmp(hash, file_->GetHash(), sizeof(hash)) != 0)
        return false;
    // Both parts under way are recorded (an older state file names the current one alone); the
    // first that loads becomes the current part.
    std::unique_ptr<CPartDownloadThread> thread;
    for (size_t slot = 0; slot < kRecordedParts; ++slot) {
        const std::string section = PartSection(slot);
        uint8_t offset[8], size[4];
        if (!ini.ReadStruct(section, "p_offset", offset, 8) ||
            !ini.ReadStruct(section, "p_size", size, 4))
            continue;
        const auto o = platform::GetLe<uint64_t>(offset);
        const auto s = platform::GetLe<uint32_t>(size);
        CKnownPartFile* part = nullptr;
        for (CKnownPartFile* candidate : inProgress)
            if (candidate->GetOffset() == o && candidate->GetSize() == s &&
                candidate->GetState() != kPartDownloading)
                part = candidate;
        if (!part) continue;
        if (thread) {
            if (!thread->RestoreNext(part, path, section)) continue;
        } else {
            auto first = std::make_unique<CPartDownloadThread>(part);
            first->SetOwner(this);
            if (!first->Init() || !first->LoadBlocks(path, section)) continue;
            thread = std::move(first);
        }
        part->SetState(kPartDownloading);
    }
    slot_ = std::move(thread);
    return true;
}

bool CDownloadTask::StartTask() {
    // A run that ended by itself (failed) leaves its part thread and sources until the manager
    // stops it; a start that comes first ends them here, keeping the blocks they brought.
    StopTask();
    stopRequest_ = false;
    threadEnded_ = false;
    partFailed_ = false;
    unflushed_ = true;
    {
        std::lock_guard<std::mutex> guard(slotLock_);
        dispatchOff_ = false;
    }
    speed_.RestartWindow();
    worker_.Start();  // without it the work runs on the part thread
    try {
        thread_ = std::thread(&CDownloadTask::ThreadMain, this);
    } catch (const std::system_error&) {
        threadEnded_ = true;
        LogPrint("创建下载任务线程失败\n");
        return false;
    }
    return true;
}

void CDownloadTask::StopTask() {
    stopRequest_ = true;
    {
        std::lock_guard<std::mutex> guard(slotLock_);
        dispatchOff_ = true;
    }
    Wake();
    {
        // Every network wait of the sources ends now, so neither thread is held up by a server.
        std::lock_guard<std::mutex> guard(sourcesLock_);
        for (auto& source : urlSources_) source->Abort();
        for (auto& peer : peers_) peer->Abort();
    }
    if (thread_.joinable()) thread_.join();
    if (slot_) slot_->Stop();
    // A part being checked is checked to its end, and the last records are written.
    worker_.Stop();
    FlushRecords();
    ReleaseSources();
    speed_.Reset();
}

void CDownloadTask::FlushRecords() {
    // The records written while the task ran were only renamed into place (a killed process
    // leaves them whole); a stopped task's last ones are flushed to the disk as well.
    // Only once after a run: the manager stops a failed task again every cycle.
    if (!file_ || !unflushed_.exchange(false)) return;
    const std::string statePath = StatePath();
    if (file_exists(statePath)) IniFile(statePath).Sync();
    const std::string iniPath = file_->GetIniPath();
    if (!iniPath.empty() && file_exists(iniPath)) IniFile(iniPath).Sync();
}

void CDownloadTask::ReleaseTask() {
    speed_.SetConfig(nullptr);
    if (slot_) slot_->Stop();
    {
        std::lock_guard<std::mutex> guard(slotLock_);
        slot_.reset();
    }
    const uint8_t status = GetState();
    if (status == kStatusComplete || status == kStatusDeleted) remove_file(StatePath());
    hashList_.Clear();
}

void CDownloadTask::ReleaseSources() {
    std::vector<std::unique_ptr<CDownloadPeer>> peers;
    std::vector<std::unique_ptr<CP2SDownloadPeer>> urls;
    {
        std::lock_guard<std::mutex> guard(sourcesLock_);
        peers.swap(peers_);
        urls.swap(urlSources_);
    }
    {
        std::lock_guard<std::mutex> guard(partsLock_);  // they name the sources going now
        contributors_.clear();
        badParts_.clear();
    }
    for (auto& peer : peers) peer->Release();
    for (auto& source : urls) source->Release();
}

std::vector<int32_t> CDownloadTask::PeerStates() const {
    std::lock_guard<std::mutex> guard(sourcesLock_);
    std::vector<int32_t> states;
    for (const auto& peer : peers_) states.push_back(peer->GetState());
    return states;
}

// ---- requests to the engine's servers ----

template <typename Record>
std::unique_ptr<CLogicPackagePair> CDownloadTask::Request(uint8_t serverType, uint8_t code,
                                                          const Record& record, uint8_t resends,
                                                          uint32_t timeout) {
    if (!sender_ || !config_) return nullptr;
    const auto server = config_->FindServer(serverType);
    if (!server || server->host.empty()) return nullptr;
    std::unique_ptr<CBasePackage> package =
        CCommandSet::PackTo(code, record, CCommunicationAddr(server->host, server->port));
    if (!package) return nullptr;
    auto pair = std::make_unique<CLogicPackagePair>(std::move(package), resends, timeout);
    if (!sender_->Send(pair.get(),
                       CLocalClientCommandAction::kSend | CLocalClientCommandAction::kWait,
                       &stopRequest_))
        return nullptr;
    return pair;
}

bool CDownloadTask::OnSameLocalNetwork(uint8_t ownNatClass, uint8_t peerNatClass,
                                       const std::string& ownPublicHost,
                                       const std::string& peerHost) {
    // Classes 1, 4 and 8 are reached directly; only clients behind one translator with one
    // public address share a local network that a local address can reach.
    auto direct = [](uint8_t natClass) { return natClass == 1 || natClass == 4 || natClass == 8; };
    return !direct(ownNatClass) && !direct(peerNatClass) && !ownPublicHost.empty() &&
           ::strcasecmp(ownPublicHost.c_str(), peerHost.c_str()) == 0;
}

bool CDownloadTask::AskLocalAddress(uint64_t clientId, CCommunicationAddr& address) {
    ClientIdRecord record;
    record.clientId = clientId;
    auto pair = Request(kServerLogin, CMD_LOCAL_ADDRESS, record, 1, 10);
    AddressPortRecord reply;
    if (!pair || !CCommandSet::Parse(pair->GetReply(0), reply)) return false;
    address = CCommunicationAddr(reply.address.ToText(), reply.port);
    address.SetFamily(reply.address.family);
    return true;
}

int CDownloadTask::SearchPeerSources() {
    FileHashRecord record;
    std::memcpy(record.hash.data(), file_->GetHash(), kHashSize);
    auto pair = Request(kServerPeerSource, CMD_SEARCH_PEER_SOURCE, record, 0, 5);
    PeerSourceListRecord reply;
    if (!pair || !CCommandSet::Parse(pair->GetReply(0), reply)) return -1;
    int found = 0;
    const uint64_t own = config_->clientId;
    const auto ownPublic = config_->FindServer(kServerOwnPublic);
    for (const auto& entry : reply.entries) {
        if (entry.clientId == own) continue;
        const std::string host = entry.address.ToText();
        CCommunicationAddr address(host, entry.port);
        address.SetKind(entry.natClass);
        address.SetFamily(entry.address.family);
        auto peer = std::make_unique<CP2PDownloadPeer>();
        peer->SetSender(sender_);
        peer->SetConfig(config_);
        peer->SetFileHash(file_->GetHash());
        peer->SetAddress(address);
        peer->SetRemoteClientId(entry.clientId);
        peer->SetState(CDownloadPeer::kToConnect);
        peer->SetSpeedCounter(&speed_);
        LogPrint("P2P源：ip:%s port:%d\n", host, entry.port);
        NotifyReport(0, "P2P源：ip:%s port:%d\n", host, entry.port);
        if (OnSameLocalNetwork(config_->natClass.load(), entry.natClass,
                               ownPublic ? ownPublic->host : std::string(), host)) {
            CCommunicationAddr local;
            if (AskLocalAddress(entry.clientId, local)) {
                LogPrint("统一局域网 内网IP:%s PORT=%d\n", local.GetHost(), local.GetPort());
                peer->SetLocalAddress(local);
            }
        }
        std::lock_guard<std::mutex> guard(sourcesLock_);
        peers_.push_back(std::move(peer));
        ++found;
    }
    return found;
}

int CDownloadTask::SearchUrlSources() {
    FileHashRecord record;
    std::memcpy(record.hash.data(), file_->GetHash(), kHashSize);
    auto pair = Request(kServerUrlSource, CMD_SEARCH_URL_SOURCE, record, 1, 10);
    UrlSourceListRecord reply;
    if (!pair || !CCommandSet::Parse(pair->GetReply(0), reply)) return -1;
    LogPrint("搜索　%d　P2S个源\n", reply.entries.size());
    NotifyReport(0, "搜索　%d　P2S个源\n", reply.entries.size());
    for (const auto& entry : reply.entries) {
        LogPrint("URL=%s\n", CBaseLog::ForeignText(entry.url));
        auto source = std::make_unique<CP2SDownloadPeer>();
        source->SetFileSize(file_->GetSize());
        if (!source->SetUrl(entry.url)) continue;
        source->SetSpeedCounter(&speed_);
        source->SetState(CDownloadPeer::kToConnect);
        source->SetFileHash(file_->GetHash());
        source->SetEndHandler([this] { OnTransferEnded(); });
        std::lock_guard<std::mutex> guard(sourcesLock_);
        urlSources_.push_back(std::move(source));
    }
    return static_cast<int>(reply.entries.size());
}

bool CDownloadTask::ReportFile(const uint8_t hash[16]) {
    ReportResRecord record;
    record.clientId = config_ ? config_->clientId.load() : 0;
    FileHash entry;
    std::memcpy(entry.data(), hash, kHashSize);
    record.hashes.push_back(entry);
    auto pair = Request(kServerPeerSource, CMD_REPORT_RES, record, 1, 10);
    ResultRecord reply;
    if (!pair || !CCommandSet::Parse(pair->GetReply(0), reply)) {
        LogPrint("报告下载完成的文件失败\n");
        return false;
    }
    return true;
}

// ---- the task thread ----

bool CDownloadTask::Search() {
    int peers = 0, urls = 0;
    for (int attempt = 1;; ++attempt) {
        if (peers < 1) peers = SearchPeerSources();
        if (urls < 1) urls = SearchUrlSources();
        if (attempt >= kSearchAttempts && peers < 1 && urls < 1) {
            NotifyReport(0, "资源搜索失败，没有可用的资源服务器");
            LogPrint("资源搜索失败，没有可用的资源服务器\n");
            SetState(kStatusFailed);
            return false;
        }
        if (stopRequest_) return false;
        if (peers > 0 || urls > 0) return true;
        if (!Pause(1000)) return false;
    }
}

bool CDownloadTask::FetchHashList() {
    if (checkServer_.empty())
        checkServer_ = CheckServerFromRegCfg(config_ ? config_->DataFolder() : "");
    const std::string url = CPartHashList::ListUrl(checkServer_, file_->GetHash());
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0 && !Pause(1000)) return false;
        if (hashList_.Fetch(url, file_->PartCount())) break;
    }
    if (hashList_.IsLoaded() && hashList_.Size() == file_->PartCount()) return true;
    LogPrint("块hash列表无法取得或长度不符 %s\n", url);
    return false;
}

void CDownloadTask::ThreadMain() {
    if (file_ && Search()) {
        while (file_->GetAllocState() == kAllocPending && Pause(100)) {
        }
        if (stopRequest_) {
            // stopped while waiting
        } else if (file_->GetAllocState() != kAllocReady) {
            SetState(kStatusFailed);
        } else {
            // Without a list the parts are taken as they come and the whole file is checked
            // against its file hash at the end.
            if (!ListUsable()) FetchHashList();
            if (!stopRequest_) DownloadLoop();
        }
    }
    threadEnded_ = true;
    if (endHandler_) endHandler_();
}

void CDownloadTask::DownloadLoop() {
    if (ListUsable()) ReconcileWithList();
    if (slot_ && !slot_->IsFinished()) {
        slot_->SetOwner(this);
        slot_->Start();
    }
    while (!stopRequest_) {
        if (partFailed_) {
            LogPrint("块验证失败，下载失败\n");
            SetState(kStatusDataWrong);
            return;
        }
        if (slot_ && slot_->IsFinished()) {
            std::unique_ptr<CPartDownloadThread> finished;
            {
                std::lock_guard<std::mutex> guard(slotLock_);
                finished = std::move(slot_);
            }
            finished->Stop();
            NotifyReport(0, "块 %d 下载完成 线程结速\n", 0);
        }
        if (!slot_) {
            int retry = 0;
            if (CKnownPartFile* part = NextPart(&retry)) {
                StartPart(part, retry);
            } else if (worker_.Idle() && AllPartsComplete()) {
                Complete();
                return;
            }
        }
        // Both are evaluated: they also drive the sources' connections.  Other clients are
        // connected but serve no blocks to a download, so once every URL source is gone nothing
        // can carry it on: it ends failed rather than wait for ever on peers.
        AllPeersLost();
        const bool urlsLost = AllUrlSourcesLost();
        if (urlsLost) {
            LogPrint("所有资源都已失效\n");
            SetState(FailedStatus());
            return;
        }
        transferSignal_.Notify();  // sources connected just now can take bundles at once
        Pause(500, true);
    }
}

void CDownloadTask::Complete() {
    if (!ListUsable() && !FileHashMatches()) {
        // Never a wrong file under the final name.  Without a list no check tells the wrong part
        // from the right ones, so none is kept as complete: the next start fetches them again.
        LogPrint("文件hash不符，下载失败 %s\n", file_->GetName());
        ForgetUnvouchedParts();
        SetState(kStatusDataWrong);
        return;
    }
    ReportFile(file_->GetHash());
    const std::string statePath = StatePath();
    // A file that took its final name before a crash kept its name; it only lacks its status.
    if (file_->HasPartialName() && !file_->FinishName()) {
        // The finished data stay in "<save path>.zef": a file of the final name is in the way.
        LogPrint("完成文件改名失败 %s\n", file_->GetName());
        SetState(kStatusFailed);
        return;
    }
    if (auto hook = g_afterRename.load()) hook();
    remove_file(statePath);
    SetState(kStatusComplete);
    NotifyReport(0, "任务下载完成\n");
}

bool CDownloadTask::StartPart(CKnownPartFile* part, int retry) {
    auto thread = std::make_unique<CPartDownloadThread>(part);
    thread->SetOwner(this);
    thread->SetRetry(retry);
    if (!thread->Init() || !thread->Start()) {
        thread->Stop();
        part->SetState(kPartEmpty);  // tried again in the next pass
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(slotLock_);
        slot_ = std::move(thread);
    }
    NotifyReport(0, "块 %d 下载线程启动\n", 0);
    return true;
}

CKnownPartFile* CDownloadTask::NextPart(int* retry) {
    std::lock_guard<std::mutex> guard(partsLock_);
    std::vector<CKnownPartFile*> parts;
    file_->CollectParts(kPartEmpty, parts);
    file_->CollectParts(1, parts);
    file_->CollectParts(2, parts);
    if (parts.empty()) return nullptr;
    CKnownPartFile* part = PlaceFor(parts);
    part->SetStateNoSave(kPartDownloading);
    contributors_.erase(part->GetIndex());
    // Saved by the worker, in order with the part's other records.
    worker_.Post([part] { part->SetState(part->GetState()); });
    if (retry) {
        auto it = mismatches_.find(part->GetIndex());
        *retry = it == mismatches_.end() ? 0 : it->second;
    }
    return part;
}

namespace {

// An FTP retrieve, or the answer of a server that ignores ranges, runs on to the file's end.
bool Streams(const CP2SDownloadPeer& source) {
    return source.GetUrlType() == CP2SDownloadPeer::kFtp || source.RangesIgnored();
}

bool Usable(const CP2SDownloadPeer& source) {
    return source.GetState() != CDownloadPeer::kDiscarded && !source.WrongData();
}

bool Ready(const CP2SDownloadPeer& source) {
    return source.GetState() == CDownloadPeer::kReady || source.GetState() == CDownloadPeer::kDone;
}

}  // namespace

CDownloadTask::Plan CDownloadTask::PlanParts() {
    Plan plan;
    const size_t count = file_->PartCount();
    std::vector<bool> waits(count, false), headed(count, false);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t state = file_->Part(i)->GetState();
        waits[i] = state != kPartDownloading && state != kPartComplete;
    }
    for (auto& source : urlSources_) {
        if (!Usable(*source)) continue;
        const int64_t at = source->ContinuesAt();
        if (at >= 0 && static_cast<uint64_t>(at) < file_->GetSize()) {
            const auto index =
                static_cast<size_t>((static_cast<uint64_t>(at) + kPartSize - 1) / kPartSize);
            if (static_cast<uint64_t>(at) % kPartSize == 0 && waits[index] &&
                !plan.partStreamRunsInto)
                plan.partStreamRunsInto = file_->Part(index);
            if (index < count) headed[index] = true;
        }
        if (!Ready(*source)) continue;
        if (!Streams(*source))
            plan.rangeSourceIdle = true;
        else if (at < 0 || StreamDeadAt(at))
            plan.streamSourceIdle = true;
    }
    size_t longest = 0, longestLength = 0, lastFree = count;
    for (size_t i = 0; i < count;) {
        size_t end = i;
        while (end < count && waits[end]) ++end;
        if (end == i) {
            ++i;
            continue;
        }
        if (end - i > longestLength) {
            longest = i;
            longestLength = end - i;
        }
        if (!headed[i]) lastFree = end - 1;
        i = end;
    }
    if (!longestLength) return plan;
    plan.rangeSourcePart = file_->Part(lastFree < count ? lastFree : longest + longestLength - 1);
    plan.newStreamPart = file_->Part(headed[longest] ? longest + longestLength / 2 : longest);
    // A stream started in the way of another cuts that one where they meet: worth it only for a
    // long run.
    plan.newStreamPaysOff = !headed[longest] || longestLength >= kRunForNewStream;
    return plan;
}

CKnownPartFile* CDownloadTask::PlaceFor(const std::vector<CKnownPartFile*>& waiting) {
    // A data stream cut while its bytes are in flight wastes what the server already sent, so
    // each source reads a place of its own and streams meet as seldom as possible: a stream goes
    // on into the part it reaches; a source left without a stream starts one where the longest
    // run of waiting parts begins, or in its middle when a stream already heads into that run;
    // a source that asks for ranges takes the last part of a run no stream heads into (or of
    // the longest run), working back towards the streams.
    if (RangeSources() < 2) return waiting.front();
    const Plan plan = PlanParts();
    if (plan.partStreamRunsInto) return plan.partStreamRunsInto;
    if (!plan.newStreamPart) return waiting.front();
    return plan.rangeSourceIdle && !plan.streamSourceIdle ? plan.rangeSourcePart
                                                          : plan.newStreamPart;
}

size_t CDownloadTask::RangeSources() {
    size_t usable = 0;
    for (auto& source : urlSources_)
        if (Usable(*source) && !source->RangesIgnored()) ++usable;
    return usable;
}

bool CDownloadTask::StreamDeadAt(int64_t offset) {
    if (offset < 0) return false;
    if (static_cast<uint64_t>(offset) >= file_->GetSize()) return true;
    const CKnownPartFile* part = file_->Part(static_cast<uint64_t>(offset) / kPartSize);
    return !part || part->GetState() == kPartComplete;
}

bool CDownloadTask::PartWaitsAt(int64_t offset) {
    if (offset <= 0 || static_cast<uint64_t>(offset) % kPartSize != 0) return false;
    const CKnownPartFile* part = file_->Part(static_cast<uint64_t>(offset) / kPartSize);
    return part && part->GetState() != kPartDownloading && part->GetState() != kPartComplete;
}

bool CDownloadTask::SourceWantsPart() {
    if (RangeSources() < 2) return false;
    std::lock_guard<std::mutex> guard(partsLock_);
    const Plan plan = PlanParts();
    if (!plan.newStreamPart) return false;
    return plan.partStreamRunsInto || plan.rangeSourceIdle ||
           (plan.streamSourceIdle && plan.newStreamPaysOff);
}

bool CDownloadTask::PartsWaiting() {
    std::lock_guard<std::mutex> guard(partsLock_);
    for (size_t i = 0; i < file_->PartCount(); ++i) {
        const uint8_t state = file_->Part(i)->GetState();
        if (state != kPartDownloading && state != kPartComplete) return true;
    }
    return false;
}

void CDownloadTask::PartWritten(CKnownPartFile* part) {
    worker_.PostParallel([this, part] { CheckPart(part); });
}

bool CDownloadTask::ListUsable() const {
    return file_ && hashList_.IsLoaded() && hashList_.Size() == file_->PartCount();
}

void CDownloadTask::CheckPart(CKnownPartFile* part) {
    const bool withList = ListUsable();
    std::array<uint8_t, kHashSize> hash{}, md4{};
    const bool computed = part->ComputeHash(hash.data(), withList ? nullptr : md4.data());
    // What the check decides is recorded in order with the part's other records.
    worker_.Post([this, part, computed, hash, md4] { RecordCheck(part, computed, hash, md4); });
}

void CDownloadTask::RecordCheck(CKnownPartFile* part, bool computed,
                                const std::array<uint8_t, kHashSize>& hash,
                                const std::array<uint8_t, kHashSize>& md4) {
    if (!computed) {
        LogPrint("块 %d 无法计算hash\n", part->GetIndex());
        partFailed_ = true;
        Wake();
        return;
    }
    NotifyReport(0, "验证块h=%s size=%d\n", bytes_to_hex(hash.data(), kHashSize), part->GetSize());
    const int verdict = VerifyPartHash(hash.data(), part->GetIndex());
    if (verdict == kMismatch) {
        int mismatches = 0;
        {
            std::lock_guard<std::mutex> guard(partsLock_);
            mismatches = ++mismatches_[part->GetIndex()];
            part->SetState(kPartEmpty);  // its bytes are not kept: fetched again from its start
            BlameSources(part->GetIndex());
        }
        LogPrint("块 %d hash 不符 (第 %d 次)\n", part->GetIndex(), mismatches);
        speed_.TakeBackTotal(part->GetSize());
        if (mismatches >= kMaxMismatches) partFailed_ = true;
        transferSignal_.Notify();  // a running part thread takes the part up again
        Wake();
        return;
    }
    if (verdict == kUnverifiable) {
        LogPrint("块 %d 无法由列表验证，待文件hash验证\n", part->GetIndex());
        std::lock_guard<std::mutex> guard(partsLock_);
        partMd4_[part->GetIndex()] = md4;
    }
    part->SetHash(hash.data());
    part->SetState(kPartComplete);
    if (verdict == kVerified) NotifyReport(0, "块完成下载 块索引:%d\n", part->GetIndex());
    Wake();
}

void CDownloadTask::ReconcileWithList() {
    for (size_t i = 0; i < file_->PartCount(); ++i) {
        CKnownPartFile* part = file_->Part(i);
        uint8_t stored[kHashSize], listed[kHashSize];
        part->GetHash(stored);
        if (part->GetState() != kPartComplete || !hashList_.Get(part->GetIndex(), listed) ||
            std::memcmp(stored, listed, kHashSize) == 0)
            continue;
        LogPrint("块 %d 与hash列表不符，重新下载\n", part->GetIndex());
        part->SetState(kPartEmpty);
        speed_.TakeBackTotal(part->GetSize());
    }
}

void CDownloadTask::ForgetUnvouchedParts() {
    std::lock_guard<std::mutex> guard(partsLock_);
    for (size_t i = 0; i < file_->PartCount(); ++i) {
        CKnownPartFile* part = file_->Part(i);
        if (part->GetState() != kPartComplete) continue;
        part->SetState(kPartEmpty);
        partMd4_.erase(part->GetIndex());
        speed_.TakeBackTotal(part->GetSize());
    }
}

bool CDownloadTask::AllPartsComplete() const {
    for (size_t i = 0; i < file_->PartCount(); ++i)
        if (file_->Part(i)->GetState() != kPartComplete) return false;
    return true;
}

bool CDownloadTask::FileHashMatches() {
    std::vector<platform::PartMd4> md4s(file_->PartCount());
    for (size_t i = 0; i < md4s.size(); ++i) {
        CKnownPartFile* part = file_->Part(i);
        {
            std::lock_guard<std::mutex> guard(partsLock_);
            auto it = partMd4_.find(part->GetIndex());
            if (it != partMd4_.end()) {
                md4s[i] = it->second;
                continue;
            }
        }
        uint8_t ignored[kHashSize];
        if (!part->ComputeHash(ignored, md4s[i].data())) return false;  // taken in an earlier run
    }
    uint8_t hash[kHashSize];
    platform::CombinePartHashes(md4s, hash);
    return std::memcmp(hash, file_->GetHash(), kHashSize) == 0;
}

void CDownloadTask::BlameSources(uint32_t partIndex) {
    // With several sources the culprit is not known: the part is fetched again from one alone,
    // and a second mismatch names it.
    auto it = contributors_.find(partIndex);
    if (it == contributors_.end() || it->second.size() != 1) return;
    auto* source = const_cast<CP2SDownloadPeer*>(it->second.front());
    if (++badParts_[source] < kBadPartsOfASource) return;
    LogPrint("资源数据不符，放弃 %s\n", CBaseLog::ForeignText(source->GetUrl()));
    source->MarkWrongData();
}

uint8_t CDownloadTask::FailedStatus() const {
    std::lock_guard<std::mutex> guard(sourcesLock_);
    for (const auto& source : urlSources_)
        if (source->WrongData()) return kStatusDataWrong;
    return kStatusFailed;
}

bool CDownloadTask::AllPeersLost() {
    size_t lost = 0;
    for (auto& peer : peers_) {
        const int32_t state = peer->GetState();
        if (state >= CDownloadPeer::kToConnect && state <= CDownloadPeer::kWaitInfo)
            peer->Connect(config_ ? config_->natClass.load() : 0, 3, 5);
        else if (state == CDownloadPeer::kDiscarded)
            ++lost;
    }
    return lost == peers_.size();
}

bool CDownloadTask::AllUrlSourcesLost() {
    size_t lost = 0;
    for (auto& source : urlSources_) {
        const int32_t state = source->GetState();
        if (state >= CDownloadPeer::kToConnect && state <= CDownloadPeer::kWaitInfo)
            source->Connect(config_ ? config_->natClass.load() : 0, 3, 5);
        else if (state == CDownloadPeer::kDiscarded)
            ++lost;
    }
    return lost == urlSources_.size();
}

// ---- what the part thread asks ----

bool CDownloadTask::WriteBlock(CPiece* piece) {
    if (!file_ || !piece || !piece->GetData()) return false;
    const int64_t written =
        file_->WriteData(piece->GetOffset(), piece->GetData(), piece->GetSize());
    if (written != static_cast<int64_t>(piece->GetSize())) return false;
    speed_.AddTotal(piece->GetSize());
    return true;
}

void CDownloadTask::SavePartInfo(CPartDownloadThread* thread) {
    if (!thread) return;
    // A snapshot of what is written now; the worker writes it in order with the part's records.
    // Not flushed to the disk each time: the rename alone keeps it whole when the process dies,
    // and StopTask flushes the last one.
    // A slot without a part removes its section: no record outlives its part.
    IniFile::SectionValues sections;
    const std::vector<IniFile::KeyValues> records = thread->PartRecords();
    for (size_t slot = 0; slot < records.size() && slot < kRecordedParts; ++slot)
        sections.push_back({PartSection(slot), records[slot]});
    worker_.Post([path = StatePath(), sections = std::move(sections)] {
        if (sections.empty() || sections.front().second.empty() ||
            !IniFile(path).WriteSections(sections, platform::Durability::kDeferred))
            NotifyReport(-1, "save part info failed\n");
    });
}

CP2SDownloadPeer* CDownloadTask::ChooseTaker(const CBlockBundle& bundle,
                                             const CDownloadPeer* only, bool* maySkip) {
    // A data stream that goes on at the bundle's offset serves it without a new request and
    // without cutting bytes already in flight: its source takes it, or it waits for that source.
    // Otherwise a source with no stream under way is preferred to one whose stream would be cut,
    // and a server that ignores ranges is asked only as the last source left.
    // A stream that goes on past the bundle, or into a part not laid out yet, waits for it while
    // another source works, rather than be cut; a stream that has nothing more ahead (the file's
    // end, or a complete part) is as good as none.
    // With several sources a run's far end is left to the sources that ask for ranges, and only
    // once no part waits: a stream taking it would be cut at the part's end, and the stream
    // coming from the run's front would run into it.  Until then each source gets a part of its
    // own (NextPart).
    const auto offset = static_cast<int64_t>(bundle.Offset());
    const bool several = RangeSources() > 1;
    const bool farEnd = bundle.FarEnd() && several;
    if (farEnd && PartsWaiting()) return nullptr;
    CP2SDownloadPeer* idle = nullptr;
    CP2SDownloadPeer* cutting = nullptr;
    CP2SDownloadPeer* ahead = nullptr;
    CP2SDownloadPeer* rangeless = nullptr;
    size_t usable = 0, busy = 0;
    for (auto& source : urlSources_) {
        const int32_t state = source->GetState();
        if (state == CDownloadPeer::kDiscarded) continue;
        ++usable;
        if (state == CDownloadPeer::kBusy) ++busy;
        const bool ready = state == CDownloadPeer::kReady || state == CDownloadPeer::kDone;
        const bool allowed = !only || only == source.get();
        const int64_t continues = source->ContinuesAt();
        if (continues == offset && allowed) return ready ? source.get() : nullptr;
        if (!ready || !allowed || (farEnd && Streams(*source))) continue;
        if (source->RangesIgnored()) {
            if (!rangeless) rangeless = source.get();
        } else if (continues < 0 || StreamDeadAt(continues)) {
            if (!idle) idle = source.get();
        } else if (continues < offset && !PartWaitsAt(continues)) {
            if (!cutting) cutting = source.get();
        } else if (!ahead) {
            ahead = source.get();
        }
    }
    // The last source left reaches any range, even by reading past the file's start.
    *maySkip = usable == 1;
    if (idle) return idle;
    if (cutting) return cutting;
    if (ahead && (busy == 0 || usable == 1)) return ahead;
    return usable == 1 ? rangeless : nullptr;
}

bool CDownloadTask::DispatchUrlSources(const CBlockBundle* bundle, const CDownloadPeer* only) {
    if (only && only->GetState() == CDownloadPeer::kDiscarded) only = nullptr;
    // A source given up for wrong data stops once its current request is over.
    for (auto& source : urlSources_) {
        const int32_t state = source->GetState();
        const bool idle = state == CDownloadPeer::kReady || state == CDownloadPeer::kDone;
        if (idle && source->WrongData()) source->SetState(CDownloadPeer::kDiscarded);
    }
    bool maySkip = false;
    CP2SDownloadPeer* taker = bundle ? ChooseTaker(*bundle, only, &maySkip) : nullptr;
    for (auto& source : urlSources_) {
        // The taker starts at once: until then its stream's way on would show where it was.
        if (source.get() == taker) source->AssignBundle(*bundle, maySkip);
        if (source->GetState() == CDownloadPeer::kBusy) source->Transfer();
    }
    if (!taker) return false;
    std::lock_guard<std::mutex> guard(partsLock_);
    auto& sources = contributors_[bundle->Block(0)->GetPartIndex()];
    if (std::find(sources.begin(), sources.end(), taker) == sources.end())
        sources.push_back(taker);
    return true;
}

bool CDownloadTask::StreamContinuesAt(uint64_t offset) {
    for (auto& source : urlSources_)
        if (source->GetState() != CDownloadPeer::kDiscarded &&
            source->ContinuesAt() == static_cast<int64_t>(offset))
            return true;
    return false;
}

bool CDownloadTask::DispatchPeers(CPiece*) {
    // Peers are offered no blocks; those that hold none have no transfer to drive.
    for (auto& peer : peers_)
        if (peer->GetState() == CDownloadPeer::kBusy) peer->Transfer();
    return false;
}

int CDownloadTask::VerifyPartHash(const uint8_t hash[16], uint32_t partIndex) {
    // Only the list vouches for a part, and only by the entry of the part's own index.
    if (!file_ || !hashList_.IsLoaded() || hashList_.Size() != file_->PartCount())
        return kUnverifiable;
    uint8_t expected[kHashSize];
    if (!hashList_.Get(partIndex, expected)) return kUnverifiable;
    return std::memcmp(expected, hash, kHashSize) == 0 ? kVerified : kMismatch;
}

const CDownloadPeer* CDownloadTask::SourceForRetry(int retry) {
    std::vector<const CDownloadPeer*> usable;
    for (auto& source : urlSources_)
        if (source->GetState() != CDownloadPeer::kDiscarded && !source->WrongData())
            usable.push_back(source.get());
    if (usable.empty() || retry < 1) return nullptr;
    return usable[static_cast<size_t>(retry - 1) % usable.size()];
}

}  // namespace kestrel
