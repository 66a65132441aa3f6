#pragma once
// The main window in this process on Qt's offscreen platform, over the stand-in's services: a
// program folder of the test's own (data/ with the engine's reg.cfg, the stand-in's platform.ini),
// per-test user folders and debug log.  Open() creates and initialises the window as the program
// does; the teardown runs the window's own.  Tests that use it hold the CTest lock
// "tovi_program": the window's answer blocks are named per user.

#include "clientfixture.h"
#include "skintestsupport.h"
#include "testbuildkestrel.h"

#include "common/debuglog.h"
#include "platform/platformsettings.h"
#include "services/clientsetting.h"
#include "skin/skin.h"
#include "ui/app/tvmaindlg.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace uitest {

class MainWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        skintest::EnsureApp();
        // The skin's image paths are relative to the program folder, this test's working folder.
        ASSERT_TRUE(InitSkinManager(QStringLiteral("res/face.xml")));
    }
    static void TearDownTestSuite() { ExitSkinManager(); }

    void SetUp() override {
        ASSERT_TRUE(standIn.ok());
        program = tmp.File("prog");
        std::filesystem::create_directories(program + "/data/img");
        ASSERT_TRUE(standIn.engine.WriteRegCfg(program + "/data"));
        testsupport::WriteFile(tmp.File("platform.ini"), standIn.PlatformIni());
        platform::SetPlatformSettingsFile(tmp.File("platform.ini"));
        SetDebugLogFolder(tmp.path());
        g_ClientSetting = CLIENT_SETTING();
    }

    void Open() {
        // The engine's test build with the engine's own seconds: only its UDP port is the kernel's.
        if (!engine) engine = enginetest::LoadTestBuildKestrel();
        ASSERT_TRUE(engine) << ::dlerror();
        dialog = std::make_unique<CToviClientDlg>(program, nullptr, nullptr, *engine);
        QObject::connect(dialog.get(), &QDialog::finished, [this](int code) { ended = code; });
        dialog->InitDialog();
        dialog->show();
        QCoreApplication::processEvents();
    }

    void TearDown() override {
        if (dialog) dialog->OnDestroy();
        dialog.reset();
        SetDebugLogFolder(std::string());
        platform::SetPlatformSettingsFile(std::string());
    }

    std::string LogFile() const {
        for (const auto& entry : std::filesystem::directory_iterator(tmp.path()))
            if (entry.path().string().find(".debug.txt") != std::string::npos)
                return entry.path().string();
        return {};
    }

    std::vector<std::string> VisibleFunctionButtons() const {
        std::vector<std::string> shown;
        const std::pair<int, const char*> buttons[] = {
            {IDC_HOMEPAGE, "home"}, {IDC_UPDOWN, "transfers"}, {IDC_OFFICIAL, "official"},
            {IDC_HELP, "help"},     {IDC_OPTION, "settings"},  {IDC_MORE, "more"}};
        for (const auto& [id, name] : buttons)
            if (dialog->FunctionButton(id)->isVisible()) shown.push_back(name);
        return shown;
    }

    testsupport::TempDir tmp;
    uitest::UserFolders users{tmp.path()};
    uitest::StandIn standIn;
    std::string program;
    std::unique_ptr<IKestrelEngine> engine;  // outlives the window
    std::unique_ptr<CToviClientDlg> dialog;
    std::optional<int> ended;
};

}  // namespace uitest
