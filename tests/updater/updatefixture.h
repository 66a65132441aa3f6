#pragma once
// A program folder of its own for one update test: the update server of the stand-in on a free
// port, platform.ini pointing at it with the test signing key, a stub finishing program that
// records how it was started, and an updater instance working in that folder.  The callbacks
// are recorded (status texts in UTF-8).

#include "updaterlibrary.h"

#include "eventually.h"
#include "platform/codepage.h"
#include "platform/platformsettings.h"
#include "standin/httpserver.h"
#include "standin/updateserver.h"
#include "tempdir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace updatetest {

namespace fs = std::filesystem;

struct Status {
    std::string text;
    int percent;
    bool operator==(const Status&) const = default;
};

struct Event {
    int code;
    std::vector<int32_t> fields;  // the record's integers
    std::string text;             // its file or entry name
};

// The recorders behind the plain-function callbacks; one test runs at a time in a process.
inline std::vector<Status> g_statuses;
inline std::vector<Event> g_events;
inline std::vector<std::vector<int>> g_progress;

inline int RecordStatus(char* text, int percent) {
    g_statuses.push_back({platform::Utf8FromCp936(text), percent});
    return 0;
}

inline int RecordProgress(const char*, int speed, int size, int received, int total, int done) {
    g_progress.push_back({speed, size, received, total, done});
    return 0;
}

inline int RecordEvent(int code, void* info, void*) {
    Event e{code, {}, {}};
    auto ints = [&](const void* p, int n) {
        const auto* v = static_cast<const int32_t*>(p);
        e.fields.assign(v, v + n);
    };
    switch (code) {
        case UPDATE_EVENT_CHECK:
        case UPDATE_EVENT_VERSION:
            ints(info, 3);
            break;
        case UPDATE_EVENT_DOWNLOAD:
            ints(info, 8);
            e.text = static_cast<tagUpdateDownloadInfo*>(info)->fileName;
            break;
        case UPDATE_EVENT_INSTALL:
            ints(info, 5);
            e.text = static_cast<tagUpdateInstallInfo*>(info)->fileName;
            break;
        case UPDATE_EVENT_EXTRACT:
            ints(info, 4);
            e.text = static_cast<tagUpdateExtractInfo*>(info)->entryName;
            break;
        case UPDATE_EVENT_RESTART:
            e.text = platform::Utf8FromCp936(static_cast<char*>(info));
    }
    g_events.push_back(std::move(e));
    return 0;
}

// The files and folders under `root` (folders with a trailing "/"), relative, with contents.
inline std::map<std::string, std::string> Tree(const std::string& root) {
    std::map<std::string, std::string> tree;
    if (!fs::exists(root)) return tree;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        std::string name = fs::relative(item.path(), root).generic_string();
        if (item.is_directory())
            tree[name + "/"] = "";
        else
            tree[name] = testsupport::ReadFile(item.path().string());
    }
    return tree;
}

// Bytes that do not compress away, so transfers take several blocks.
inline std::string Noise(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    for (auto& c : s) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 24);
    }
    return s;
}

class UpdateFixture : public ::testing::Test {
protected:
    void SetUp() override {
        g_statuses.clear();
        g_events.clear();
        g_progress.clear();
        ASSERT_TRUE(site.Start());
        updates = std::make_unique<standin::UpdateServer>(site);
        programFolder = tmp.File("prog");
        fs::create_directories(programFolder);
        WriteSettings(site.HostPort(), std::string(standin::kTestUpdateSigningPublicKey));
        InstallStubFinisher();
    }

    void TearDown() override {
        library.reset();
        site.Stop();  // before the update server its routes call into
        platform::SetPlatformSettingsFile("");
    }

    void WriteSettings(const std::string& server, const std::string& key) {
        testsupport::WriteFile(
            tmp.File("platform.ini"),
            "[Platform]\r\nUpdateServer=" + server + "\r\nUpdateSigningKey=" + key + "\r\n");
        platform::SetPlatformSettingsFile(tmp.File("platform.ini"));
    }

    // "<program folder>/Updater" writes its arguments, one a line, to handoff.txt.
    void InstallStubFinisher() {
        const std::string path = programFolder + "/Updater";
        testsupport::WriteFile(path,
                               "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > "
                               "\"$(dirname \"$0\")/handoff.tmp\"\nmv \"$(dirname "
                               "\"$0\")/handoff.tmp\" \"$(dirname \"$0\")/handoff.txt\"\n");
        ::chmod(path.c_str(), 0755);
    }

    updater::UpdaterLibrary& Library(std::function<unsigned()> random = {}) {
        updater::UpdaterEnvironment env;
        env.programPath = programFolder + "/Tovi";
        env.logFolder = tmp.path();
        env.random = std::move(random);
        library = std::make_unique<updater::UpdaterLibrary>(std::move(env));
        library->SetCallbackParam(&RecordEvent, this);
        return *library;
    }

    std::string Staging() const { return programFolder + "/Updater.staging"; }

    // The arguments the stub finishing program got, once it has run; empty after waitMs
    // without it.
    std::vector<std::string> HandOff(int waitMs = 30000) const {
        const std::string path = programFolder + "/handoff.txt";
        testsupport::Eventually([&] { return fs::exists(path); }, waitMs);
        std::vector<std::string> lines;
        std::string text = testsupport::ReadFile(path), line;
        for (char c : text) {
            if (c == '\n')
                lines.push_back(std::exchange(line, {}));
            else
                line += c;
        }
        return lines;
    }

    // Checks the version and runs the update.
    int CheckAndRun(uint32_t current, updater::UpdaterLibrary& lib) {
        int check = lib.CheckVersion(1, 7, current, 42, nullptr, 9, nullptr, &RecordStatus);
        EXPECT_EQ(check, 1);
        int result = lib.RunAutoUpdate(&RecordProgress);
        if (result == 0) HandOff();  // let the stub finish before the test goes on
        return result;
    }

    testsupport::TempDir tmp;
    standin::HttpServer site;
    std::unique_ptr<standin::UpdateServer> updates;
    std::string programFolder;
    std::unique_ptr<updater::UpdaterLibrary> library;
};

}  // namespace updatetest
