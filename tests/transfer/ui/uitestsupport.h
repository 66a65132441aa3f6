#pragma once
// The windows' tests: the client's skin from the program folder, a file-system probe of the
// tests' own (folders under /fat are on a FAT file system, the rest on one without its limit;
// folders under the made-up mounts can be made; real folders are asked for real), and
// screenshots.

#include "skin/skin.h"
#include "skintestsupport.h"
#include "transfer/volumeprobe.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QWidget>

#include <map>
#include <ostream>
#include <string>

// Readable failures for texts.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << text.toStdString();
}

namespace transfertest {

constexpr int64_t kGiB = 1024ll * 1024 * 1024;

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        skintest::EnsureApp();
        ASSERT_TRUE(InitSkinManager("res/face.xml"))
            << "run in " << QDir::currentPath().toStdString();
        QDir().mkpath(TOVI_SCREENSHOT_DIR);
        VolumeProbe probe;
        probe.freeSpace = [this](const std::string& folder) -> int64_t {
            for (const auto& [mount, space] : free_)
                if (folder.rfind(mount, 0) == 0) return space;
            return -1;
        };
        probe.fileSystem = [](const std::string& folder) {
            if (folder.empty()) return 0;
            return folder.rfind("/fat", 0) == 0 ? 1 : 2;
        };
        probe.mountPoint = [this](const std::string& folder) {
            for (const auto& [mount, space] : free_)
                if (folder.rfind(mount, 0) == 0) return mount;
            return std::string();
        };
        // The made-up mounts take anything; a real folder is asked for real.
        probe.folderUse = [](const std::string& folder) {
            for (const char* mount : {"/fat", "/home", "/data"})
                if (folder.rfind(mount, 0) == 0) return FolderUse::kUsable;
            return FolderUseOf(folder);
        };
        SetVolumeProbe(probe);
    }
    void TearDown() override {
        SetVolumeProbe(std::nullopt);
        ExitSkinManager();
    }
    static void Screenshot(QWidget* widget, const char* name) {
        widget->show();
        skintest::Grab(widget).save(QStringLiteral(TOVI_SCREENSHOT_DIR "/%1.png").arg(name));
    }

    // Free space by mount point; a folder under none of them cannot be read.
    std::map<std::string, int64_t> free_ = {
        {"/fat", 20 * kGiB}, {"/home", 3 * kGiB}, {"/data", 5 * kGiB}};
};

}  // namespace transfertest
