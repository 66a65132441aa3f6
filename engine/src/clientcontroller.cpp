/*
 * Keeps the client known to its servers and answers requests that arrive over UDP. Run goes in a
 * fixed order, because the later steps look up servers that GetServerList puts into the shared
 * settings: an id if the caller has none, the server list, the login, then two threads. One thread
 * repeats the keep-alive, the other goes once through NAT class, address update and resource
 * report. Requests to servers go through Exchange, except the keep-alive, which reuses one package
 * pair. HandlePackage picks an answer by command and sends it through Reply. Stop sets the flags
 * that the loops and exchanges look at, then joins both threads.
 */
#include "clientcontroller.h"

#include "baselog.h"
#include "basepackage.h"
#include "clientconfig.h"
#include "clientudpservice.h"
#include "commandset.h"
#include "engineconst.h"
#include "enginetuning.h"
#include "knownfilemanager.h"
#include "localclientcommandaction.h"
#include "logicpackagepair.h"
#include "notifysink.h"
#include "utility.h"

#include <strings.h>

#include <cctype>
#include <cstring>
#include <optional>

namespace kestrel {

namespace {

// Every controller exchange: one re-send, ten seconds.
constexpr uint8_t kResends = 1;
constexpr uint32_t kTimeout = 10;

// Null for a value without a text, such as 0 or NET_TESTING, so the caller tests the result first.
// ClassifyNat passes the text as the format argument of NotifyReport, so a text must not contain a
// percent sign.
const char* NatClassText(int32_t natClass) {
    switch (natClass) {
        case NET_OPEN:
            return "客户端公开外网\n";
        case NET_NAT_FULL:
            return "客户端路由器FULL\n";
        case NET_NAT_IP:
            return "客户端路由器NET_NAT_IP\n";
        case NET_FIREWALL:
            return "客户端带防火墙的外网\n";
        case NET_NAT_IPPORT:
            return "客户端路由器NET_NAT_IPPORT\n";
        case NET_NAT_SYMMETRC:
            return "客户端路由器NET_NAT_SYMMETRC\n";
        case NET_NO_UDP:
            return "客户端不支持UDP\n";
        default:
            return nullptr;
    }
}

// The largest part list whose answer still fits one datagram a receiver accepts.
constexpr size_t kMaxPartListEntries =
    (CBasePackage::kMaxDatagramSize - CBasePackage::kHeaderSize - 4) / 2;

}  // namespace

// Destroying a std::thread that is still joinable ends the process, and both loops use members of
// this object, so they must be joined before the members go.
CClientController::~CClientController() {
    Stop();
}

// Asks the service anew on each call; empty when there is no sender or the sender has no service.
std::string CClientController::LocalIp() const {
    CClientUdpService* service = sender_ ? sender_->GetService() : nullptr;
    return service ? service->GetLocalIp() : std::string();
}

// 0 in the cases where LocalIp is empty.
uint16_t CClientController::LocalPort() const {
    CClientUdpService* service = sender_ ? sender_->GetService() : nullptr;
    return service ? service->GetLocalPort() : 0;
}

// Null stands for several outcomes, a stop among them. A caller that draws a conclusion from
// silence must therefore look at running_ afterwards, as ClassifyNat does. On success the returned
// pair holds the reply, and callers keep it alive while they parse GetReply(0).
template <typename Record>
std::unique_ptr<CLogicPackagePair> CClientController::Exchange(uint8_t serverType, uint8_t code,
                                                               const Record& record,
                                                               bool anySender) {
    // With stopping_ set no new exchange begins, so Register also fails after Stop until the next
    // Run clears the flag.
    if (!sender_ || !settings_ || stopping_.load()) return nullptr;
    std::optional<PTS_SERVER> server = settings_->FindServer(serverType);
    if (!server) return nullptr;
    std::unique_ptr<CBasePackage> package =
        CCommandSet::PackTo(code, record, CCommunicationAddr(server->host, server->port));
    if (!package) return nullptr;
    auto pair = std::make_unique<CLogicPackagePair>(std::move(package), kResends, kTimeout);
    // Needed where the answer comes from an address other than the one asked, as in the tests for
    // unsolicited arrival.
    if (anySender) pair->AcceptAnySender();
    if (!sender_->Send(pair.get(),
                       CLocalClientCommandAction::kSend | CLocalClientCommandAction::kWait,
                       &stopping_))
        return nullptr;
    return pair;
}

// *id is zeroed before the first step that can fail, so a failing call never leaves an old id in
// it.
bool CClientController::Register(uint64_t* id) {
    if (!id) return false;
    *id = 0;
    if (!settings_) return false;
    RegisterRecord record;
    record.unionId = settings_->unionId;
    // The length comes from the record, so its array must not be longer than the 16 bytes in the
    // settings.
    std::memcpy(record.machineCode.data(), settings_->machineCode, record.machineCode.size());
    auto pair = Exchange(kServerRegister, CMD_REGISTER, record);
    if (!pair) {
        LogPrint("register response failed\n");
        return false;
    }
    ClientIdRecord reply;
    if (!CCommandSet::Parse(pair->GetReply(0), reply)) return false;
    // An id of 0 means "not registered" throughout, so a reply that carries it counts as a
    // refusal.
    if (reply.clientId == 0) {
        LogPrint("server return failed\n");
        return false;
    }
    LogPrint("register successed\n");
    settings_->clientId = reply.clientId;
    *id = reply.clientId;
    // The outcome of the write is not looked at: the id is already in memory and holds for this
    // run even if the file cannot be written.
    settings_->WriteUInt64(CClientConfig::kControllerSection, "client_id", reply.clientId);
    return true;
}

// Adds each entry of the reply to the settings' list. An empty list counts as failure, which makes
// Run give up before the login.
bool CClientController::GetServerList() {
    auto pair = Exchange(kServerRegister, CMD_GET_SERVER_LIST, EmptyRecord{});
    if (!pair) {
        LogPrint("获取服务器列表超时\n");
        return false;
    }
    ServerListRecord reply;
    if (!CCommandSet::Parse(pair->GetReply(0), reply)) return false;
    // A pair that is not null shows that settings_ is set, because Exchange checks it first; the
    // loop relies on that.
    for (const auto& entry : reply.entries) {
        PTS_SERVER server;
        server.type = entry.type;
        server.port = entry.port;
        server.host = entry.host;
        // Only a host that starts with a letter is looked up; one that starts with a digit is
        // taken as a dotted address. When the lookup fails the name itself stays in the entry.
        if (!entry.host.empty() && std::isalpha(static_cast<unsigned char>(entry.host[0]))) {
            std::string resolved = ResolveIpv4(entry.host);
            if (!resolved.empty()) server.host = resolved;
        }
        settings_->AddServer(std::move(server));
    }
    return !reply.entries.empty();
}

// Run passes reason 1 for the first login, the keep-alive loop passes 2 when it logs in again.
// Success needs a reply that parses and has result 0.
bool CClientController::Login(uint8_t reason) {
    if (!settings_) return false;
    const std::string localIp = LocalIp();
    const uint16_t localPort = LocalPort();
    // The client's own local endpoint is kept in the same list as the servers, under its own type,
    // and is handed over before the outcome of the login is known.
    settings_->AddServer(PTS_SERVER{kServerOwnLocal, localPort, localIp});

    LoginRecord record;
    record.address = AddressBlock::FromText(localIp);
    record.port = localPort;
    record.clientId = settings_->clientId;
    record.unionId = settings_->unionId;
    std::memcpy(record.machineCode.data(), settings_->machineCode, record.machineCode.size());
    record.reason = reason;
    auto pair = Exchange(kServerLogin, CMD_LOGIN, record);
    ResultRecord reply;
    return pair && CCommandSet::Parse(pair->GetReply(0), reply) && reply.result == 0;
}

bool CClientController::Run(uint64_t* id) {
    if (!id) return false;
    // Assigning to a std::thread that is still joinable ends the process, so threads of an earlier
    // run are joined first. Stop also sets both flags the other way, which is why they are set
    // after it.
    if (keepAliveThread_.joinable() || controlThread_.joinable()) Stop();  // an unstopped run
    stopping_ = false;
    running_ = true;
    if (*id == 0) {
        LogPrint("客户端id无效， 从新注册\n");
        if (!Register(id)) {
            LogPrint("用户注册失败,请检查注册服务器");
            return false;
        }
    }
    if (!GetServerList()) {
        LogPrint("获取服务器列表失败\n");
        return false;
    }
    // An id given by the host replaces the one loaded from stat.ini. This must come before Login,
    // which reads the id from the settings.
    settings_->clientId = *id;
    if (settings_->clientId != 0 && !Login(1)) {
        LogPrint("登陆失败\n");
        return false;
    }

    {
        std::lock_guard<std::mutex> guard(stopLock_);
        // Must be cleared before the threads start. Left true by an earlier Stop, it would make
        // WaitForStop return at once with false, and the keep-alive loop would send without
        // pausing.
        stopSignalled_ = false;
    }
    // Cleared before the thread exists, so that a loop that ends at once cannot have its own final
    // true overwritten.
    keepAliveEnded_ = false;
    try {
        // The std::thread constructor throws when the system cannot start a thread; the handler
        // then sets the flag back, as no loop will do it.
        keepAliveThread_ = std::thread([this] { KeepAliveLoop(); });
    } catch (...) {
        keepAliveEnded_ = true;
        LogPrint("keepalive 线程启动失败\n");
        return false;
    }
    controlEnded_ = false;
    try {
        controlThread_ = std::thread([this] { ControlLoop(); });
    } catch (...) {
        // The keep-alive thread already runs at this point; Stop or the next Run joins it.
        controlEnded_ = true;
        LogPrint("控制线程启动失败\n");
        return false;
    }
    return true;
}

// The flags are set before the wake-up, so a woken loop already sees running_ false. A repeated
// call does no harm, since only joinable threads are joined. It must not be called from either
// loop, because a thread cannot join itself.
void CClientController::Stop() {
    running_ = false;
    stopping_ = true;
    {
        std::lock_guard<std::mutex> guard(stopLock_);
        // Set under the lock, so the change cannot fall between a waiter's test and its sleep,
        // where the notification would be lost.
        stopSignalled_ = true;
    }
    stopEvent_.notify_all();
    JoinThreads();
}

void CClientController::JoinThreads() {
    if (controlThread_.joinable()) controlThread_.join();
    if (keepAliveThread_.joinable()) keepAliveThread_.join();
}

// The predicate covers both a wake-up without cause and a stop signalled before the wait began.
// When the full time passes without a stop the result is false.
bool CClientController::WaitForStop(std::chrono::milliseconds duration) {
    std::unique_lock<std::mutex> guard(stopLock_);
    stopEvent_.wait_for(guard, duration, [this] { return stopSignalled_; });
    return !running_.load();
}

// The login server and client id are read once, before the loop, and go into a request that is
// reused in each cycle. Without a login server or sender the loop is skipped and the thread ends
// at once.
void CClientController::KeepAliveLoop() {
    std::optional<PTS_SERVER> server =
        settings_ ? settings_->FindServer(kServerLogin) : std::nullopt;
    std::unique_ptr<CBasePackage> request;
    if (server && sender_)
        request = CCommandSet::Pack(CMD_KEEP_ALIVE, ClientIdRecord{settings_->clientId});
    if (request) {
        // Pack takes no address, so these fields are filled in by hand, and before the pair takes
        // over the package.
        request->SetFragmentCount(1);
        request->SetFragmentIndex(0);
        request->SetAddress(CCommunicationAddr(server->host, server->port));
        CLogicPackagePair pair(std::move(request), kResends, kTimeout);
        while (running_.load()) {
            NotifyReport(0, "KeepAlive\n");
            // The same package goes out in every cycle; without a new sequence number the cycles
            // could not be told apart by number.
            pair.GetRequest()->SetSequence(CCommandSet::NextSequence());
            // A cycle without an answer is not fatal: the loop waits and asks again.
            if (sender_->Send(&pair,
                              CLocalClientCommandAction::kSend | CLocalClientCommandAction::kWait,
                              &stopping_)) {
                KeepAliveRespRecord reply;
                if (CCommandSet::Parse(pair.GetReply(0), reply)) {
                    // State 2 makes the client log in again, and a failed login ends the loop. A
                    // higher state, such as 3, is only logged; 0 and 1 need no action.
                    if (reply.loginState == 2) {
                        if (!Login(2)) break;
                    } else if (reply.loginState > 1) {
                        LogPrint("login successed\n");
                    }
                }
            }
            // The next cycle is a fresh exchange.
            pair.ClearReplies();
            pair.SetState(CLogicPackagePair::kNew);
            // The interval is read in each cycle, so a change takes effect at the next wait. With
            // the default of 20 the wait is 20 times EngineTuning::Second().
            if (WaitForStop(EngineTuning::Second() * settings_->keepAliveTime.load())) break;
        }
    }
    keepAliveEnded_ = true;
}

// Goes through its steps once and ends. The NAT class comes first because UpdateAddress sends it,
// and resources are reported only after the address update was answered. The second look at
// running_ catches a stop that came after ClassifyNat's last check.
void CClientController::ControlLoop() {
    if (running_.load() && ClassifyNat() && running_.load()) {
        if (UpdateAddress()) {
            NotifyReport(-1, "更新客户端地址成功\n");
            if (running_.load()) {
                if (ReportResources())
                    NotifyReport(0, "客户端上报资源成功\n");
                else
                    NotifyReport(-1, "客户端上报资源失败\n");
            }
        } else {
            NotifyReport(-1, "更新客户端地址失败\n");
        }
    }
    controlEnded_ = true;
}

// Compares how servers see this client with its local endpoint. Say the local port is 5000 and the
// login server sees 6000, and the full test stays unanswered. If the second server also sees 6000,
// the restricted test decides between NET_NAT_IP (answered) and NET_NAT_IPPORT (not). If it sees
// 6001, the class is NET_NAT_SYMMETRC.
bool CClientController::ClassifyNat() {
    int32_t natClass = NET_NO_UDP;
    AddressPortRecord mapped;
    auto udp = Exchange(kServerLogin, CMD_NAT_UDP_TEST, EmptyRecord{});
    // Comes before the test of udp, since a stop also gives null and must not be read as missing
    // UDP support.
    if (!running_.load()) return false;
    if (!udp || !CCommandSet::Parse(udp->GetReply(0), mapped)) {
        NotifyReport(0, "客户端不支持UDP\n");
    } else {
        LogPrint("supported udp protocol\n");
        const std::string mappedHost = mapped.address.ToText();
        settings_->AddServer(PTS_SERVER{kServerOwnPublic, mapped.port, mappedHost});
        // Shows that tests are under way; a stop half-way leaves this value in both places.
        natClass_ = NET_TESTING;
        settings_->natClass = NET_TESTING;

        // The tests of unsolicited arrival are answered from other addresses of the servers.
        if (::strcasecmp(LocalIp().c_str(), mappedHost.c_str()) == 0 &&
            LocalPort() == mapped.port) {
            // The server sees the local endpoint unchanged, so nothing translates it. What is left
            // to find out is whether a datagram from another address gets in.
            if (Exchange(kServerLogin, CMD_NAT_OPEN_TEST, EmptyRecord{}, true)) {
                LogPrint("udp nat opened \n");
                natClass = NET_OPEN;
            } else {
                natClass = NET_FIREWALL;
            }
        } else if (Exchange(kServerLogin, CMD_NAT_FULL_TEST, EmptyRecord{}, true)) {
            LogPrint("udp_nat full\n");
            natClass = NET_NAT_FULL;
        } else {
            // The full test may have failed only because of a stop, so this is checked before the
            // next test starts.
            if (!running_.load()) return false;
            AddressPortRecord second;
            auto symmetric = Exchange(kServerNatTest, CMD_NAT_SYMMETRIC_TEST, EmptyRecord{});
            if (!running_.load()) return false;
            if (symmetric && CCommandSet::Parse(symmetric->GetReply(0), second)) {
                LogPrint("udp_nat symmetric\n");
                // The same outside port towards two servers means the translator keeps one mapping
                // for this client.
                if (second.port == mapped.port) {
                    natClass =
                        Exchange(kServerNatTest, CMD_NAT_RESTRICTED_TEST, EmptyRecord{}, true)
                            ? NET_NAT_IP
                            : NET_NAT_IPPORT;
                } else {
                    natClass = NET_NAT_SYMMETRC;
                }
            } else {
                // Without a second mapping nothing shows that the translator keeps one port per
                // client; assume the least permissive class, so that peers do not count on
                // reaching this client directly.
                natClass = NET_NAT_SYMMETRC;
            }
        }
        // A stop during the last test looks like a missing answer and would give a wrong class, so
        // the result is dropped here.
        if (!running_.load()) return false;
        if (const char* text = NatClassText(natClass)) NotifyReport(0, text);
    }
    // Kept twice: natClass_ for UpdateAddress and GetNatClass, the settings' copy for readers of
    // the settings. The values found here are 1 to 7, so the cast loses nothing.
    natClass_ = natClass;
    settings_->natClass = static_cast<uint8_t>(natClass);
    return true;
}

// Any reply that parses counts as success; unlike in Login, its result value is not looked at.
bool CClientController::UpdateAddress() {
    UpdateAddressRecord record;
    record.clientId = settings_->clientId;
    record.natClass = static_cast<uint8_t>(natClass_.load());
    auto pair = Exchange(kServerLogin, CMD_UPDATE_ADDRESS, record);
    ResultRecord reply;
    return pair && CCommandSet::Parse(pair->GetReply(0), reply);
}

bool CClientController::ReportResources() {
    ReportResRecord record;
    record.clientId = settings_->clientId;
    // The files are looked at under the list's lock: the host may delete one meanwhile.
    size_t looked = 0;
    if (CKnownFileManager* manager = CKnownFileManager::Current()) {
        manager->ForEach([&](CKnownFile& file) {
            // Counts files looked at, not hashes added: with 80 files the last two are passed
            // over, whatever the first 78 hold. The return leaves only the callback, not the
            // method.
            if (looked++ >= kMaxReportedFiles) return;
            std::vector<CKnownPartFile*> complete;
            file.CollectParts(kPartComplete, complete);
            if (complete.empty()) return;
            NotifyReport(0, "上报资源 h:%s\n", bytes_to_hex(file.GetHash(), kHashSize));
            FileHash hash;
            std::memcpy(hash.data(), file.GetHash(), hash.size());
            record.hashes.push_back(hash);
        });
    }
    // Sent even with no hashes, for instance when no file has a complete part.
    auto pair = Exchange(kServerPeerSource, CMD_REPORT_RES, record);
    ResultRecord reply;
    return pair && CCommandSet::Parse(pair->GetReply(0), reply);
}

// ---- answers to requests, on the UDP event thread ----

bool CClientController::HandlePackage(CBasePackage* package) {
    if (!package) return false;
    // True means that the command belongs here, even when its record does not parse and no answer
    // goes out.
    switch (package->GetCommand()) {
        case CMD_LOCAL_ADDRESS:
            AnswerLocalAddress(*package);
            return true;
        case CMD_CALL_ME_NOTIFY:
            AnswerCallMeNotify(*package);
            return true;
        case CMD_GET_RES_INFO:
            AnswerResInfo(*package);
            return true;
        case CMD_PEER_PROBE:
            AnswerPeerProbe(*package);
            return true;
        default:
            return false;
    }
}

void CClientController::Reply(const CBasePackage& request, std::unique_ptr<CBasePackage> reply,
                              const CCommunicationAddr& to) {
    // A null reply is dropped here, so callers can pass the result of Pack straight in.
    if (!reply || !sender_) return;
    reply->SetSequence(request.GetSequence());
    reply->SetFragmentCount(1);
    reply->SetFragmentIndex(0);
    reply->SetAddress(to);
    CLogicPackagePair pair(std::move(reply), kResends, kTimeout);
    // Without kWait the call does not wait for an answer, which would hold up the UDP event
    // thread.
    sender_->Send(&pair, CLocalClientCommandAction::kSend);
}

// Looks the server up on each call, so a login server added later is recognised. Before one is
// known the result is false.
bool CClientController::FromLoginServer(const CCommunicationAddr& from) const {
    std::optional<PTS_SERVER> login =
        settings_ ? settings_->FindServer(kServerLogin) : std::nullopt;
    return login && CCommunicationAddr(login->host, login->port).SameEndpoint(from);
}

void CClientController::AnswerLocalAddress(const CBasePackage& request) {
    ClientIdRecord asked;
    // The record is parsed only to drop malformed requests; the answer does not depend on its
    // content.
    if (!CCommandSet::Parse(&request, asked)) return;
    AddressPortRecord answer;
    answer.address = AddressBlock::FromText(LocalIp());
    answer.port = LocalPort();
    Reply(request, CCommandSet::Pack(CMD_LOCAL_ADDRESS_RESP, answer), request.GetAddress());
}

// If the login server names peer P, the answer goes to P. If another client names P it is dropped
// without a word, and if that client names itself it is answered.
void CClientController::AnswerCallMeNotify(const CBasePackage& request) {
    CallMeNotifyRecord notify;
    if (!CCommandSet::Parse(&request, notify)) return;
    CCommunicationAddr target(notify.address.ToText(), notify.port);
    target.SetFamily(notify.address.family);
    // The answer goes to the address the record names.  Only the login server may name a third
    // party; anyone else can only have it sent back to themselves, so a forged notify cannot turn
    // this client into a sender of datagrams to arbitrary hosts.
    if (!FromLoginServer(request.GetAddress()) && !target.SameEndpoint(request.GetAddress()))
        return;
    Reply(request, CCommandSet::Pack(CMD_CALL_ME_RESP, EmptyRecord{}), target);
}

void CClientController::AnswerResInfo(const CBasePackage& request) {
    FileHashRecord asked;
    if (!CCommandSet::Parse(&request, asked)) return;
    PartListRecord answer;
    // Under the list's lock: the host may remove the file meanwhile.
    if (CKnownFileManager* manager = CKnownFileManager::Current()) {
        // For an unknown file the callback adds nothing and the answer goes out with an empty
        // list.
        manager->WithFile(asked.hash.data(), [&answer](CKnownFile& file) {
            for (size_t i = 0; i < file.PartCount() && answer.parts.size() < kMaxPartListEntries;
                 ++i) {
                CKnownPartFile* part = file.Part(i);
                if (part->GetState() == kPartComplete)
                    answer.parts.push_back(static_cast<uint16_t>(part->GetIndex()));
            }
        });
    }
    Reply(request, CCommandSet::Pack(CMD_GET_RES_INFO_RESP, answer), request.GetAddress());
}

void CClientController::AnswerPeerProbe(const CBasePackage& request) {
    PeerProbeRecord asked;
    if (!CCommandSet::Parse(&request, asked)) return;
    PeerProbeRespRecord answer;
    // 1 stays when the file or the part is not found, 0 means complete with its hash filled in, 2
    // means known but not complete.
    answer.result = 1;
    // Under the list's lock: the host may remove the file meanwhile.
    if (CKnownFileManager* manager = CKnownFileManager::Current()) {
        manager->WithFile(asked.hash.data(), [&answer, &asked](CKnownFile& file) {
            // The index is widened first so that the product is formed in 64 bits; a byte offset
            // in a large file does not fit in 32.
            CKnownPartFile* part =
                file.FindPartByOffset(static_cast<uint64_t>(asked.partIndex) * kPartSize);
            if (!part) return;
            if (part->GetState() == kPartComplete) {
                answer.result = 0;
                part->GetHash(answer.partHash.data());
            } else {
                answer.result = 2;
            }
        });
    }
    Reply(request, CCommandSet::Pack(CMD_PEER_PROBE_RESP, answer), request.GetAddress());
}

}  // namespace kestrel
