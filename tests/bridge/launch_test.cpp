// Without a running client: the methods that start something start the client named by the
// registry value "App" with their arguments; the others do nothing; the installed games come
// from the client's game list file.  A window record left by a client that died counts as none.

#include "bridgefixture.h"

#include "platform/registry.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>

using namespace bridgetest;
namespace fs = std::filesystem;

namespace {

class LaunchTest : public BridgeTest {
protected:
    void SetUp() override {
        // The program folder, with the recorder playing the client.
        fs::create_directories(dir_.File("prog/data"));
        fs::create_symlink(TOVI_LAUNCH_RECORDER, dir_.File("prog/tovi"));
        ASSERT_TRUE(platform::Registry(settings_.registryFile)
                        .SetString("HKCU\\SOFTWARE\\KyoSoft\\Tovi", "App", dir_.File("prog/tovi")));
    }

    // The recorder's lines: its working folder, then its arguments; empty when it never ran.
    std::vector<std::string> Launched() {
        std::vector<std::string> lines;
        if (!Eventually([&] { return fs::exists(dir_.File("prog/launched.txt")); })) return lines;
        std::istringstream text(testsupport::ReadFile(dir_.File("prog/launched.txt")));
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        fs::remove(dir_.File("prog/launched.txt"));
        return lines;
    }

    std::vector<std::string> Expected(std::vector<std::string> arguments) {
        std::vector<std::string> lines{dir_.File("prog"), dir_.File("prog/tovi")};
        lines.insert(lines.end(), arguments.begin(), arguments.end());
        return lines;
    }

    BridgeObject object_{settings_};
};

TEST_F(LaunchTest, StartersStartTheClientWithTheirArgumentsInItsFolder) {
    // The URL reaches the client as one argument whatever it holds: quotes, blanks, options.
    const Bstr url(u"http://dl.example/a b.zef\" -rungame -id 666 \"");
    const Bstr plain(u"http://dl.example/新.rar");
    EXPECT_EQ(object_.vtbl().AddDownloadTask(object_.get(), 12, url.get()), TOVI_S_OK);
    EXPECT_EQ(Launched(),
              Expected({"-download", "-url", "http://dl.example/a b.zef\" -rungame -id 666 \"",
                        "-id", "12"}));
    EXPECT_EQ(object_.vtbl().RunGame(object_.get(), 77), TOVI_S_OK);
    EXPECT_EQ(Launched(), Expected({"-rungame", "-id", "77"}));
    EXPECT_EQ(object_.vtbl().DownloadFile(object_.get(), plain.get(), 3), TOVI_S_OK);
    EXPECT_EQ(Launched(), Expected({"-download", "-url", "http://dl.example/新.rar", "-id", "0",
                                    "-type", "3"}));
}

TEST_F(LaunchTest, StartersFailWhenTheClientCannotBeStarted) {
    platform::Registry registry(settings_.registryFile);
    const Bstr url(u"http://dl.example/a.zef");
    struct Case {
        const char* what;
        std::function<bool()> arrange;
    } cases[] = {
        {"App missing",
         [&] { return registry.DeleteValue("HKCU\\SOFTWARE\\KyoSoft\\Tovi", "App"); }},
        {"App relative",
         [&] { return registry.SetString("HKCU\\SOFTWARE\\KyoSoft\\Tovi", "App", "tovi"); }},
        {"App names no program",
         [&] {
             return registry.SetString("HKCU\\SOFTWARE\\KyoSoft\\Tovi", "App",
                                       dir_.File("prog/absent"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.arrange());
        EXPECT_EQ(object_.vtbl().AddDownloadTask(object_.get(), 1, url.get()), TOVI_S_FALSE);
        EXPECT_EQ(object_.vtbl().RunGame(object_.get(), 1), TOVI_S_FALSE);
        EXPECT_EQ(object_.vtbl().DownloadFile(object_.get(), url.get(), 1), TOVI_S_FALSE);
    }
    EXPECT_FALSE(fs::exists(dir_.File("prog/launched.txt")));
}

TEST_F(LaunchTest, SendersAndGettersDoNothingWithoutAClient) {
    const Bstr text(u"x");
    EXPECT_EQ(object_.vtbl().OpenNewPage(object_.get(), text.get(), text.get()), TOVI_S_FALSE);
    EXPECT_EQ(object_.vtbl().OpenSmallGame(object_.get(), 1, text.get(), text.get(), text.get(), 2),
              TOVI_S_FALSE);
    EXPECT_EQ(object_.vtbl().SkipLable(object_.get(), 1), TOVI_S_FALSE);
    EXPECT_EQ(object_.vtbl().WindowOpen(object_.get(), text.get(), text.get(), 1, 2), TOVI_S_FALSE);
    EXPECT_EQ(object_.vtbl().Response(object_.get(), 1, 2), TOVI_S_FALSE);

    Bstr downed(u"stale"), user(u"stale");
    EXPECT_EQ(object_.vtbl().GetDownedGameList(object_.get(), downed.out()), TOVI_S_OK);
    EXPECT_EQ(object_.vtbl().GetLoginUserInfo(object_.get(), user.out()), TOVI_S_OK);
    EXPECT_TRUE(downed.null());
    EXPECT_TRUE(user.null());
    EXPECT_FALSE(fs::exists(dir_.File("prog/launched.txt")));
}

TEST_F(LaunchTest, InstalledGamesComeFromTheGameListFile) {
    Bstr list;
    EXPECT_EQ(object_.vtbl().GetInstalledGameList(object_.get(), 1, list.out()), TOVI_S_OK);
    EXPECT_FALSE(list.null());  // no file: empty
    EXPECT_EQ(list.text(), u"");

    testsupport::WriteFile(dir_.File("prog/data/GameList.xml"),
                           "<ToviGames><Count>0</Count><Games/><RunGames>"
                           "<Game><GameID>12</GameID></Game><Game><GameID>0</GameID></Game>"
                           "<Game><GameID>7</GameID></Game></RunGames></ToviGames>");
    EXPECT_EQ(object_.vtbl().GetInstalledGameList(object_.get(), 1, list.out()), TOVI_S_OK);
    EXPECT_EQ(list.text(), u"12|7");

    testsupport::WriteFile(dir_.File("prog/data/GameList.xml"), "<Other/>");
    EXPECT_EQ(object_.vtbl().GetInstalledGameList(object_.get(), 1, list.out()), TOVI_S_OK);
    EXPECT_FALSE(list.null());
    EXPECT_EQ(list.text(), u"");

    // Without "App" the program folder is unknown: no text at all.
    ASSERT_TRUE(platform::Registry(settings_.registryFile)
                    .DeleteValue("HKCU\\SOFTWARE\\KyoSoft\\Tovi", "App"));
    EXPECT_EQ(object_.vtbl().GetInstalledGameList(object_.get(), 1, list.out()), TOVI_S_OK);
    EXPECT_TRUE(list.null());
}

TEST_F(LaunchTest, ARecordThatNamesNoLiveWindowCountsAsNoClient) {
    const Bstr url(u"http://dl.example/a.zef");
    const auto expected = Expected({"-download", "-url", "http://dl.example/a.zef", "-id", "5"});

    // A window of this process that would answer, were it named by a valid record.
    bridge::BridgeSettings elsewhere = TestSettings(dir_);
    TestClient window(elsewhere);
    ASSERT_TRUE(window.Start());

    // A client that died without closing its record: the block stays, its creator is gone.
    const pid_t died = ::fork();
    if (died == 0) {
        auto* block = new platform::SharedMemory;  // never closed: the process just ends
        const bool ok = block->Create(settings_.shareBlock, kShareDataSize) && block->Map();
        if (ok) {
            const auto bytes = EncodeShareData(static_cast<uint32_t>(::getppid()), kKeyPhrase);
            std::memcpy(block->Data(), bytes.data(), bytes.size());
        }
        ::_exit(ok ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(died, &status, 0), died);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(object_.vtbl().AddDownloadTask(object_.get(), 5, url.get()), TOVI_S_OK);
    EXPECT_EQ(Launched(), expected);
    EXPECT_TRUE(window.Requests().empty());

    // A live record naming a process that has ended.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    TestClient client(settings_);
    ASSERT_TRUE(client.PublishRecord(static_cast<uint32_t>(gone)));
    EXPECT_EQ(object_.vtbl().AddDownloadTask(object_.get(), 5, url.get()), TOVI_S_OK);
    EXPECT_EQ(Launched(), expected);

    // A record naming this process, whose window has closed.
    window.StopWindow();
    ASSERT_TRUE(client.PublishRecord(static_cast<uint32_t>(::getpid())));
    EXPECT_EQ(object_.vtbl().AddDownloadTask(object_.get(), 5, url.get()), TOVI_S_OK);
    EXPECT_EQ(Launched(), expected);

    // The same record read with another key phrase does not check out.
    ASSERT_TRUE(window.Start());
    bridge::BridgeSettings otherPhrase = settings_;
    otherPhrase.keyPhrase = "AnotherPhraseOf24Letters";
    BridgeObject other(otherPhrase);
    EXPECT_EQ(other.vtbl().RunGame(other.get(), 9), TOVI_S_OK);
    EXPECT_EQ(Launched(), Expected({"-rungame", "-id", "9"}));
    EXPECT_TRUE(window.Requests().empty());
    // ... while the right phrase reaches the window.
    EXPECT_EQ(object_.vtbl().RunGame(object_.get(), 9), TOVI_S_OK);
    EXPECT_EQ(window.Requests().size(), 1u);
}

}  // namespace
