#pragma once
// What the bridge's tests share: a stand-in for the running client (its copy-data window, its
// window record and answer blocks, written the way the client writes them), the object made
// through its class factory with the test's own settings, and owned strings of the C interface.
//
// Each test gets its own runtime folder (XDG_RUNTIME_DIR) and block names, so tests run in
// parallel without meeting each other's windows and blocks.

#include "bridgesettings.h"
#include "classfactory.h"
#include "module.h"
#include "tovibridge.h"

#include "common/sharedata.h"
#include "platform/copydata.h"
#include "platform/sharedmemory.h"
#include "tempdir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace bridgetest {

inline constexpr std::string_view kKeyPhrase = "ToviClientShareDataKey24";

// A string of the C interface, freed when it goes.
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(std::u16string_view text)
        : p_(ToviStringAlloc(text.data(), static_cast<uint32_t>(text.size()))) {}
    ~Bstr() { ToviStringFree(p_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ToviBstr get() const { return p_; }
    ToviBstr* out() {
        ToviStringFree(p_);
        p_ = nullptr;
        return &p_;
    }
    bool null() const { return p_ == nullptr; }
    std::u16string text() const { return p_ ? std::u16string(p_, ToviStringLength(p_)) : u""; }

private:
    ToviBstr p_ = nullptr;
};

// Settings with block names of this test only.
inline bridge::BridgeSettings TestSettings(const testsupport::TempDir& dir) {
    static std::atomic<int> serial{0};
    const std::string suffix = " " + std::to_string(::getpid()) + "-" + std::to_string(++serial);
    bridge::BridgeSettings s;
    s.shareBlock = "ToviTest Share Data" + suffix;
    s.installGamesBlock = "ToviTest Install Games" + suffix;
    s.downGamesBlock = "ToviTest Down Games" + suffix;
    s.userInfoBlock = "ToviTest User Info" + suffix;
    s.keyPhrase = std::string(kKeyPhrase);
    s.installReportHost = "127.0.0.1:1";
    s.registryFile = dir.File("registry.ini");
    return s;
}

// The running client as the bridge sees it: a copy-data window in this process, its window
// record, and answer blocks the test fills.
class TestClient {
public:
    explicit TestClient(const bridge::BridgeSettings& settings) : settings_(settings) {}
    ~TestClient() {
        Release();
        server_.Stop();
    }

    // Starts the window and publishes its record; false when either fails.
    bool Start() {
        if (!server_.Start([this](const platform::CopyDataRequest& r) { return Handle(r); }))
            return false;
        return PublishRecord(server_.WindowId());
    }
    // Writes the record naming `windowId`, as the client's main dialog does.
    bool PublishRecord(uint32_t windowId) {
        if (!record_.IsOpen() && !record_.Create(settings_.shareBlock, kShareDataSize))
            return false;
        uint8_t* data = record_.Map();
        if (!data) return false;
        const auto bytes = EncodeShareData(windowId, kKeyPhrase);
        std::memcpy(data, bytes.data(), bytes.size());
        return true;
    }
    void StopWindow() { server_.Stop(); }

    // An answer block of `size` bytes holding `bytes` (the rest zero), as the client writes it.
    bool SetAnswer(const std::string& block, const std::string& bytes, size_t size = 4096) {
        auto memory = std::make_unique<platform::SharedMemory>();
        if (!memory->Create(block, size) || !memory->Map()) return false;
        std::memcpy(memory->Data(), bytes.data(), std::min(bytes.size(), size));
        blocks_[block] = std::move(memory);
        return true;
    }

    // Until Release, every request waits in the window without an answer.
    void Hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void Release() {
        std::lock_guard lock(mutex_);
        held_ = false;
        released_.notify_all();
    }

    // Every request takes this long in the window (a busy main window).
    void SetDelay(std::chrono::milliseconds delay) {
        std::lock_guard lock(mutex_);
        delay_ = delay;
    }

    std::vector<platform::CopyDataRequest> Requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // How many requests the window has answered.
    size_t Handled() const { return handled_; }

private:
    int64_t Handle(const platform::CopyDataRequest& request) {
        std::unique_lock lock(mutex_);
        requests_.push_back(request);
        released_.wait(lock, [this] { return !held_; });
        const auto delay = delay_;
        lock.unlock();
        std::this_thread::sleep_for(delay);
        ++handled_;
        return 1;
    }

    bridge::BridgeSettings settings_;
    platform::CopyDataServer server_;
    platform::SharedMemory record_;
    std::map<std::string, std::unique_ptr<platform::SharedMemory>> blocks_;
    mutable std::mutex mutex_;  // guards requests_ and held_
    std::condition_variable released_;
    std::vector<platform::CopyDataRequest> requests_;
    bool held_ = false;
    std::chrono::milliseconds delay_{0};
    std::atomic<size_t> handled_{0};
};

// The object as a host gets it: through the class factory of its own module.
class BridgeObject {
public:
    explicit BridgeObject(const bridge::BridgeSettings& settings) : factory_(module_, settings) {
        IToviClassFactory* factory = nullptr;
        EXPECT_EQ(factory_.GetClassObject(&CLSID_ToviCom, &IID_IToviClassFactory,
                                          reinterpret_cast<void**>(&factory)),
                  TOVI_S_OK);
        EXPECT_EQ(factory->vtbl->CreateInstance(factory, nullptr, &IID_IToviCom,
                                                reinterpret_cast<void**>(&object_)),
                  TOVI_S_OK);
        factory->vtbl->Release(factory);
    }
    ~BridgeObject() {
        if (object_) object_->vtbl->Release(object_);
    }
    BridgeObject(const BridgeObject&) = delete;
    BridgeObject& operator=(const BridgeObject&) = delete;

    IToviCom* operator->() const { return object_; }
    IToviCom* get() const { return object_; }
    const IToviComVtbl& vtbl() const { return *object_->vtbl; }

private:
    bridge::Module module_;
    bridge::ClassFactory factory_;
    IToviCom* object_ = nullptr;
};

inline ToviVariant I4(int32_t v) {
    ToviVariant var{};
    var.vt = TOVI_VT_I4;
    var.lVal = v;
    return var;
}
inline ToviVariant Str(const Bstr& s) {
    ToviVariant var{};
    var.vt = TOVI_VT_BSTR;
    var.bstrVal = s.get();
    return var;
}

// Polls until the condition holds; false after a generous limit (a hang, not a slow machine).
inline bool Eventually(const std::function<bool()>& condition, int limitMs = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Each test's own runtime folder, set before anything opens a block or a window.
class BridgeTest : public ::testing::Test {
protected:
    BridgeTest() { ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1); }

    testsupport::TempDir runtime_;
    testsupport::TempDir dir_;
    bridge::BridgeSettings settings_ = TestSettings(dir_);
};

}  // namespace bridgetest
