#pragma once
// One engine of this process with its data folder, and the stand-in of its servers: what the
// tests of the controller and of serving parts run against.  The engine's log goes to the
// folder's parent: the engine keeps a log that is open when it is made, and closes it when it
// goes.

#include "engine/src/baselog.h"
#include "engine/src/clientcore.h"
#include "engine/src/clientserviceholder.h"

#include "eventually.h"
#include "standin/engineservers.h"
#include "tempdir.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace enginetest {

using testsupport::Eventually;

class StandinEngine {
public:
    explicit StandinEngine(const std::string& folder) : data_(folder) {
        std::filesystem::create_directories(data_);
        kestrel::CBaseLog::Instance()->Open(std::filesystem::path(folder).parent_path() /
                                            "kestrel.log");
        started_ = servers_.Start() && servers_.WriteRegCfg(data_);
        core_ = std::make_unique<kestrel::CClientCore>();
    }
    ~StandinEngine() { core_->Close(); }
    StandinEngine(const StandinEngine&) = delete;
    StandinEngine& operator=(const StandinEngine&) = delete;

    // Lines of the [CONTROLLER] section of stat.ini.
    void Stat(const std::string& lines) {
        testsupport::WriteFile(data_ + "/stat.ini", "[CONTROLLER]\n" + lines);
    }
    bool Init() { return started_ && core_->Init(data_.c_str(), "MD5"); }
    bool Run(uint64_t& id) { return core_->Run(&id); }
    bool Run() {
        uint64_t id = 0;
        return Run(id);
    }
    bool Start(uint64_t& id) { return Init() && Run(id); }

    std::string LocalIp() const { return kestrel::CClientServiceHolder::Current()->GetLocalIp(); }
    uint16_t LocalPort() const { return kestrel::CClientServiceHolder::Current()->GetLocalPort(); }
    std::string MachineCode() const {
        return std::string(reinterpret_cast<const char*>(core_->Settings()->machineCode), 16);
    }
    // Sends a request record from a server of the stand-in to the engine; its sequence.
    int32_t Push(standin::EngineServers::Server from, const standin::EngineRecord& record) {
        return servers_.Push(from, "127.0.0.1", LocalPort(), record);
    }

    standin::EngineServers& servers() { return servers_; }
    const standin::EngineServers& servers() const { return servers_; }
    kestrel::CClientCore& core() { return *core_; }
    const std::string& data() const { return data_; }

private:
    std::string data_;
    standin::EngineServers servers_;
    bool started_ = false;
    std::unique_ptr<kestrel::CClientCore> core_;
};

}  // namespace enginetest
