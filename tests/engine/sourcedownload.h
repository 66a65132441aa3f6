#pragma once
// A fixture for downloads from real servers through the test build of the library: the stand-in
// plays the engine's servers and names the sources of each file, nginx serves the part-hash
// lists, the engine runs for the whole test.  A test publishes files in Www() (or elsewhere, for
// servers of its own), starts their downloads from the URLs it chooses and checks that each one
// completes byte-equal without help:
//
//     const std::string data = SourceDownload::Bytes(3'000'000, 1);
//     Publish("a.bin", data);
//     EXPECT_EQ(Fetch("a.bin", data, {nginx.Url("/a.bin")}), "");
//
// The test needs KESTREL_TESTING_SO: tests/engine/CMakeLists.txt gives it to the tests it names
// (realservers*_test among them).

#include "eventually.h"
#include "kestrelfixture.h"
#include "nginxserver.h"
#include "publishedfile.h"
#include "standin/engineservers.h"
#include "standin/enginesources.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace enginetest {

class SourceDownload : public KestrelFixture {
protected:
    static TestingKestrel& Kestrel() { return enginetest::Kestrel(); }

    void SetUp() override {
        KestrelFixture::SetUp();
        if (HasFatalFailure()) return;
        std::filesystem::create_directories(dir_.File("lists"));
        checkServer_ = std::make_unique<testsupport::NginxServer>(dir_.File("lists"));
        ASSERT_TRUE(checkServer_->ok()) << checkServer_->errorLog();
        UseCheckServer(checkServer_->port());
        StartEngine();
    }

    static std::string Bytes(size_t n, unsigned seed) { return RandomBytes(n, seed); }

    // The folder the test's servers serve.
    const std::string& Www() const { return www_; }
    std::string Path(const std::string& name) const { return dir_.File(name); }

    // Writes `data` as <folder>/<name> (Www() by default).
    void Publish(const std::string& name, const std::string& data, const std::string& folder = {}) {
        const std::string path = (folder.empty() ? www_ : folder) + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        testsupport::WriteFile(path, data);
    }

    // Starts the download of `data` (saved as `saveName`) with `urls` as its only sources; its
    // handle, 0 when the engine refused it.
    PPHandle Start(const std::string& saveName, const std::string& data,
                   const std::vector<std::string>& urls) {
        const std::string hash = PublishPartHashes(dir_.File("lists"), data);
        urlsByHash_[hash] = urls;
        standin::ServeFileSources(servers_, urlsByHash_);
        const std::string url = ZefUrl(saveName, data.size(), hash);
        return Kestrel().PPNewDownload(url.c_str(), SavePath(saveName).c_str(), 1);
    }

    // Waits up to `seconds` for the download to complete or fail; its last status.
    uint8_t Wait(PPHandle handle, int seconds) {
        uint8_t status = 0;
        testsupport::Eventually(
            [&] {
                status = Kestrel().PPGetDownloadStatus(handle);
                return status == 6 || status == 7;
            },
            seconds * 1000);
        return status;
    }

    // Downloads `data` from `urls` alone: "" when it completed byte-equal, else what went wrong.
    std::string Fetch(const std::string& saveName, const std::string& data,
                      const std::vector<std::string>& urls, int seconds = 180) {
        const PPHandle handle = Start(saveName, data, urls);
        if (handle == 0) return "the engine refused the download";
        const uint8_t status = Wait(handle, seconds);
        if (status != 6) return "ended with status " + std::to_string(status);
        const std::string saved = testsupport::ReadFile(SavePath(saveName));
        if (saved.size() != data.size())
            return "saved " + std::to_string(saved.size()) + " of " + std::to_string(data.size()) +
                   " bytes";
        return saved == data ? "" : "the saved bytes differ";
    }

    std::unique_ptr<testsupport::NginxServer> checkServer_;
    std::map<std::string, std::vector<std::string>> urlsByHash_;
};

}  // namespace enginetest
