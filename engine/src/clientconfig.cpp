/*
 * Holds the client's settings, read from two ini files in the data folder, and the list of known
 * servers. Load stores the folder first, because every path is built from it, then reads the
 * register server and the options and computes the machine code. SetOption writes changes back to
 * the same file that LoadStat reads. The lock guards the folder and the server list, not the
 * option fields.
 */
#include "clientconfig.h"

#include "baselog.h"
#include "inifile.h"
#include "pcidentificationcode.h"
#include "utility.h"

#include "platform/numberparse.h"

#include <cctype>
#include <cstdlib>

namespace kestrel {

// Too large a value is cut to 10, but zero or less gives the default of 3 rather than the nearest
// allowed value, 1.
uint16_t CClientConfig::ClampTaskNum(int value) {
    if (value > 10) return 10;
    if (value <= 0) return 3;
    return static_cast<uint16_t>(value);
}

uint16_t CClientConfig::ClampUploadNum(int value) {
    if (value > 10) return 10;
    if (value <= 0) return 5;
    return static_cast<uint16_t>(value);
}

// Takes lock_, which is not recursive, so neither this nor a method that builds a path with it may
// be called while holding the lock.
std::string CClientConfig::DataFolder() const {
    std::lock_guard<std::mutex> guard(lock_);
    return dataFolder_;
}

std::string CClientConfig::StatPath() const {
    return JoinPath(DataFolder(), kStatFile);
}

bool CClientConfig::Load(const std::string& dataFolder) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        dataFolder_ = dataFolder;
    }
    LoadRegisterServer();
    LoadStat();
    CPCIdentificationCode identification;
    identification.Compute(machineCode, sizeof(machineCode));
    return true;
}

void CClientConfig::LoadRegisterServer() {
    IniFile reg(JoinPath(DataFolder(), kRegFile));
    std::string domain = "none";
    reg.ReadString(kRegisterSection, "domain", "none", domain);
    int port = reg.ReadInt(kRegisterSection, "port", kDefaultRegisterPort);

    // "host:port" is accepted as well, so that a test can point the engine at any port.
    auto colon = domain.rfind(':');
    // "example:9000" gives the domain "example" and port 9000, overriding the port key. With
    // "example:70000" the number is out of range, so the text stays whole and the port key counts.
    if (colon != std::string::npos && colon + 1 < domain.size()) {
        const int given = platform::ParseInteger<int32_t>(domain.substr(colon + 1)).value_or(0);
        if (given > 0 && given <= 0xFFFF) {
            port = given;
            domain.resize(colon);
        }
    }

    PTS_SERVER server;
    server.type = kServerRegister;
    server.port = static_cast<uint16_t>(port);
    // A leading letter marks a name to resolve; anything else is taken as an address and kept as
    // written.
    if (!domain.empty() && std::isalpha(static_cast<unsigned char>(domain[0])))
        server.host = ResolveIpv4(domain);
    else
        server.host = domain;
    // Logged before the move, which may leave host empty.
    LogPrint("register:ip=%s port=%d\n", server.host, static_cast<int>(server.port));
    AddServer(std::move(server));
}

void CClientConfig::LoadStat() {
    IniFile stat(StatPath());
    const char* s = kControllerSection;
    // Every value is held in its field's width, as stored.  An interval of 0 would make the
    // keep-alive thread spin, so 0 means the default.
    uint8_t keepAlive = static_cast<uint8_t>(stat.ReadInt(s, "keep_alive_time", kDefaultKeepAlive));
    // Tested after the cast, so a stored 256, which 8 bits cut to 0, gets the default too.
    keepAliveTime = keepAlive ? keepAlive : kDefaultKeepAlive;
    keepAliveRepeat = static_cast<uint8_t>(stat.ReadInt(s, "keep_alive_repeat", 3));
    loginRepeat = static_cast<uint8_t>(stat.ReadInt(s, "login_repeat", 3));
    registerRepeat = static_cast<uint8_t>(stat.ReadInt(s, "register_repeat", 3));
    defaultRepeat = static_cast<uint8_t>(stat.ReadInt(s, "default_repeat", 3));
    timeOut = static_cast<uint8_t>(stat.ReadInt(s, "time_out", 3));
    clientId = static_cast<uint64_t>(stat.ReadInt64(s, "client_id"));
    unionId = static_cast<uint16_t>(stat.ReadInt(s, "union_id", 0));
    // Clamped on reading as well, since the file can hold a value that did not come through
    // SetOption.
    maxTaskNum = ClampTaskNum(stat.ReadInt(s, "max_task_num", 5));
    maxConnection = static_cast<uint16_t>(stat.ReadInt(s, "max_connection", 30));
    maxPartThread = static_cast<uint16_t>(stat.ReadInt(s, "max_part_thread", 1));
    maxDlSpeed = static_cast<uint16_t>(stat.ReadInt(s, "max_dl_speed", 0));
    maxUploadNum =
        ClampUploadNum(stat.ReadInt(s, "max_upload_num", 5));  // 0 would stop all serving
    maxUpSpeed = static_cast<uint16_t>(stat.ReadInt(s, "max_up_speed", 20));
    peerIdleTime = static_cast<uint16_t>(stat.ReadInt(s, "peer_idl_time", 15));
}

// The file is written first and the field changes only if that worked, so a failed call leaves the
// running value as it was. The clamped number is what gets stored: 25 tasks are saved as 10.
bool CClientConfig::SetOption(int id, int value) {
    IniFile stat(StatPath());
    const char* s = kControllerSection;
    switch (id) {
        case kOptionMaxTaskNum: {
            uint16_t v = ClampTaskNum(value);
            if (!stat.WriteInt(s, "max_task_num", v)) return false;
            maxTaskNum = v;
            return true;
        }
        case kOptionMaxUploadNum: {
            uint16_t v = ClampUploadNum(value);
            if (!stat.WriteInt(s, "max_upload_num", v)) return false;
            maxUploadNum = v;
            return true;
        }
        case kOptionUnionId:
            // The file gets the full number and the field its low 16 bits; LoadStat cuts it the
            // same way, so 70000 is 4464 now and after a reload.
            if (!stat.WriteInt(s, "union_id", value)) return false;
            unionId = static_cast<uint16_t>(value);
            return true;
        default:
            return false;
    }
}

// Answers more ids than SetOption takes: the speed limits and the connection count can be read
// here but not set there.
int CClientConfig::GetOption(int id) const {
    switch (id) {
        case kOptionMaxTaskNum:
            return maxTaskNum;
        case kOptionMaxDlSpeed:
            return maxDlSpeed;
        case kOptionMaxConnection:
            return maxConnection;
        case kOptionMaxUploadNum:
            return maxUploadNum;
        case kOptionMaxUpSpeed:
            return maxUpSpeed;
        case kOptionUnionId:
            return unionId;
        default:
            return -1;
    }
}

// Stored as unsigned decimal text, which keeps all 64 bits. Only the file changes: a field such as
// clientId keeps its value until the next LoadStat.
bool CClientConfig::WriteUInt64(const std::string& section, const std::string& key, uint64_t value,
                                const std::string& fileName) {
    std::string path = JoinPath(DataFolder(), fileName.empty() ? kStatFile : fileName);
    return IniFile(path).WriteString(section, key, std::to_string(value));
}

void CClientConfig::ClearServers() {
    std::lock_guard<std::mutex> guard(lock_);
    servers_.clear();
}

// The first entry of the type wins, so a later one of the same type stays hidden until
// ClearServers. The result is a copy and stays valid when the list changes.
std::optional<PTS_SERVER> CClientConfig::FindServer(uint8_t type) const {
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& server : servers_)
        if (server.type == type) return server;
    return std::nullopt;
}

bool CClientConfig::AddServer(PTS_SERVER server) {
    std::lock_guard<std::mutex> guard(lock_);
    servers_.push_back(std::move(server));
    return true;
}

// A snapshot, so the caller can walk it without the lock while other threads add or clear servers.
std::vector<PTS_SERVER> CClientConfig::Servers() const {
    std::lock_guard<std::mutex> guard(lock_);
    return servers_;
}

}  // namespace kestrel
