#pragma once
// The set-up that the engine's download tests share: the test build of the library loaded with
// the engine's seconds a test chooses, a temporary data folder (data_), a folder for the test's
// servers to serve (www_) and one for the saved files (saves_), and the stand-in playing the
// engine's servers, named in data_/reg.cfg.  The engine is stopped and closed after each test.
//
// Needs KESTREL_TESTING_SO: tests/engine/CMakeLists.txt gives it to the tests that use it.

#include "publishedfile.h"
#include "standin/engineservers.h"
#include "tempdir.h"
#include "testingkestrel.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace enginetest {

class KestrelFixture : public ::testing::Test {
protected:
    // One of the engine's seconds lasts `secondMs`.
    explicit KestrelFixture(int secondMs = 20) : secondMs_(secondMs) {}

    void SetUp() override {
        ASSERT_TRUE(Kestrel().Load()) << ::dlerror();
        Kestrel().KestrelTestTune(secondMs_, 0);
        data_ = dir_.File("data");
        www_ = dir_.File("www");
        saves_ = dir_.File("saves");
        for (const auto& folder : {data_, www_, saves_})
            std::filesystem::create_directories(folder);
        ASSERT_TRUE(servers_.Start());
        ASSERT_TRUE(servers_.WriteRegCfg(data_));
    }
    void TearDown() override {
        Kestrel().PPStop();
        Kestrel().PPClose();
    }

    // PPInit with the data folder, then PPRun, which must register the engine.
    void StartEngine() {
        ASSERT_TRUE(Kestrel().PPInit(data_.c_str(), "MD5"));
        uint64_t id = 0;
        ASSERT_TRUE(Kestrel().PPRun(&id));
        ASSERT_NE(id, 0u);
    }
    // Names the server of the part-hash lists; before StartEngine, since the engine reads its
    // settings again while it runs.
    void UseCheckServer(uint16_t port) { enginetest::UseCheckServer(data_, port); }
    std::string SavePath(const std::string& saveName) const { return saves_ + "/" + saveName; }

    testsupport::TempDir dir_;
    std::string data_, www_, saves_;
    standin::EngineServers servers_;

private:
    int secondMs_;
};

}  // namespace enginetest
