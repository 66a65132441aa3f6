// The real program, started as a child process against the stand-in: the start and the orderly
// end, a second start that wakes the first, the copy-data requests of web pages from another
// process, and the command line the bridge starts the client with.

#include "library.h"
#include "clientfixture.h"
#include "filemodes.h"

#include "common/bridgecodes.h"
#include "platform/codepage.h"
#include "platform/platformsettings.h"
#include "platform/registry.h"
#include "platform/sharedmemory.h"
#include "common/sharedata.h"
#include "services/appmessages.h"
#include "services/clientsetting.h"
#include "services/dataprotect.h"
#include "services/gamelibrary.h"
#include "standin/updatepackage.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace uitest;
namespace fs = std::filesystem;

constexpr uint32_t kWindowClose = 0x0010;

std::string I32(int32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
    return s;
}
// Payload texts are in the system code page.
std::string Str(const std::string& utf8) {
    const std::string text = platform::Cp936FromUtf8(utf8);
    std::string s(2, '\0');
    s[0] = static_cast<char>(text.size() & 0xFF);
    s[1] = static_cast<char>(text.size() >> 8);
    return s + text;
}
// A game's download address as the platform writes it: name, size and hash.
std::string Zef(const std::string& name) {
    return "ZEF://" + name + "&1000&" + std::string(32, 'a') + "=";
}
std::string NewDownload(int32_t id, const std::string& url) {
    return std::string(4, '\0') + I32(id) + std::string(8, '\0') + url + std::string(1, '\0');
}

// Whether process pid shows a window titled title on the X server of DISPLAY (asked of xdotool).
// False where there is no X server: the client then runs on the offscreen platform.
bool ShowsWindowTitled(pid_t pid, const std::string& title) {
    if (std::getenv("DISPLAY") == nullptr) return false;
    int out[2];
    if (::pipe(out) != 0) return false;
    const std::string pidText = std::to_string(pid);
    const std::string pattern = "^" + title + "$";
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execlp("xdotool", "xdotool", "search", "--all", "--onlyvisible", "--pid", pidText.c_str(),
                 "--name", pattern.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string found;
    char buffer[256];
    ssize_t n = 0;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) found.append(buffer, n);
    ::close(out[0]);
    int status = 0;
    if (child > 0) ::waitpid(child, &status, 0);
    return !found.empty();
}

// The text of an answer block, or "" when it is missing.
std::string ReadBlock(const char* name) {
    platform::SharedMemory block;
    if (!block.Open(name, false, 1)) return {};
    const uint8_t* view = block.Map();
    if (view == nullptr) return {};
    return std::string(reinterpret_cast<const char*>(view),
                       strnlen(reinterpret_cast<const char*>(view), block.Size()));
}

// Sets an environment variable for the scope (the client started meanwhile inherits it).
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The bridge library as a page's host loads it, calling the running client.
class PageBridge {
public:
    PageBridge() {
        IToviClassFactory* factory = nullptr;
        if (!library_.getClassObject ||
            library_.getClassObject(&CLSID_ToviCom, &IID_IToviClassFactory,
                                    reinterpret_cast<void**>(&factory)) != TOVI_S_OK)
            return;
        factory->vtbl->CreateInstance(factory, nullptr, &IID_IToviCom,
                                      reinterpret_cast<void**>(&object_));
        factory->vtbl->Release(factory);
    }
    ~PageBridge() {
        if (object_) object_->vtbl->Release(object_);
    }
    PageBridge(const PageBridge&) = delete;
    PageBridge& operator=(const PageBridge&) = delete;

    bool ok() const { return object_ != nullptr; }
    // The methods that carry addresses and page names, with texts as a page passes them.
    int32_t AddDownloadTask(int32_t id, const std::u16string& url) {
        return Call([&](ToviBstr u) { return object_->vtbl->AddDownloadTask(object_, id, u); }, url);
    }
    int32_t DownloadFile(const std::u16string& url, int32_t type) {
        return Call([&](ToviBstr u) { return object_->vtbl->DownloadFile(object_, u, type); }, url);
    }
    int32_t OpenNewPage(const std::u16string& name, const std::u16string& url) {
        ToviBstr n = library_.alloc(name.data(), static_cast<uint32_t>(name.size()));
        const int32_t result =
            Call([&](ToviBstr u) { return object_->vtbl->OpenNewPage(object_, n, u); }, url);
        library_.free(n);
        return result;
    }

private:
    template <typename F>
    int32_t Call(F call, const std::u16string& text) {
        ToviBstr s = library_.alloc(text.data(), static_cast<uint32_t>(text.size()));
        const int32_t result = call(s);
        library_.free(s);
        return result;
    }

    bridgetest::Library library_;
    IToviCom* object_ = nullptr;
};

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(standIn.ok());
        folder = std::make_unique<ProgramFolder>(tmp.path(), "prog", standIn);
    }

    void SetCloseType(int closeType) {
        CLIENT_SETTING setting;
        setting.User.CloseType = closeType;
        ASSERT_TRUE(SaveClientConfig(folder->path(), setting, UserDataProtector()));
    }

    struct GameSpec {
        int32_t id;
        uint8_t category;
        std::u16string installPath;
        std::u16string page;
    };
    static GameSpec Game(int32_t id, uint8_t category, const std::u16string& installPath = {},
                         const std::u16string& page = {}) {
        return {id, category, installPath, page};
    }
    // Installed games in the program folder's library before the client starts.
    void AddGames(const std::vector<GameSpec>& games) {
        CGameLibrary library(folder->path(), nullptr, "ToviClient Test Library Block");
        for (const GameSpec& entry : games) {
            GAMEINFO game;
            game.GameID = entry.id;
            game.CnName = u"游戏" + std::u16string(1, static_cast<char16_t>(u'0' + entry.id % 10));
            game.CategoryID = entry.category;
            game.State = 2;
            game.InstallPath = entry.installPath;
            game.FeeUrl = entry.page;
            library.AddGame(&game);
        }
    }

    // Whether the game-info service was asked for the game's record.
    bool AskedForGame(uint32_t gameId) const {
        const auto ids = standIn.GameInfoRequests();
        return std::find(ids.begin(), ids.end(), gameId) != ids.end();
    }

    // Starts the client and waits for its main window.
    std::unique_ptr<ClientProcess> Start(const std::vector<std::string>& arguments = {}) {
        auto client = std::make_unique<ClientProcess>(*folder, arguments);
        EXPECT_TRUE(folder->WaitForLog("MainDialog Init Success", 60s));
        return client;
    }

    testsupport::TempDir tmp;
    UserFolders users{tmp.path()};
    StandIn standIn;
    std::unique_ptr<ProgramFolder> folder;
};

TEST_F(ProgramTest, StartsShowsItsWindowAndEndsInOrder) {
    SetCloseType(2);
    // The bridge registered from another folder: that library is unregistered, this one is.
    const std::string classKey =
        "HKCU\\Software\\Classes\\CLSID\\{E7C5259E-52D0-459B-AA9D-41AD25E79AFD}\\InprocServer32";
    ASSERT_TRUE(platform::Registry().SetString(classKey, "", TOVI_DIST_DIR "/libtovibridge.so"));
    auto client = Start();
    const auto lines = folder->LogLines();
    // The start in its order.
    int at = 0;
    for (const char* step : {"App Init", "CreateMutex ", "CWelcomeThread::SetProgress 5",
                             "g_ScanThread->Cerate", "g_CommonThread->Cerate", "MainDialog Init",
                             "CWelcomeThread::SetProgress 100", "MainDialog Init Success"}) {
        const int found = FindLine(lines, step, at);
        ASSERT_GE(found, 0) << step;
        at = found + 1;
    }
    EXPECT_EQ(FindLine(lines, "新版Tovi已运行!"), -1);
    // The program path is recorded and the bridge of this program folder registered.
    platform::Registry registry;
    EXPECT_EQ(registry.GetString("HKCU\\SOFTWARE\\KyoSoft\\Tovi", "App"), folder->File("tovi"));
    EXPECT_EQ(registry.GetString(classKey, ""), folder->File("libtovibridge.so"));
    EXPECT_GE(FindLine(lines, "卸载tovibridge.dll " TOVI_DIST_DIR "/libtovibridge.so"), 0);
    EXPECT_GE(FindLine(lines, "加载tovibridge.dll"), 0);
    // The block names the running window.
    ASSERT_TRUE(SendCopyData(client->pid(), bridgecode::kGetOs, ""));

    // The desktop's close with CloseType 2 ends the client at once.
    ASSERT_TRUE(SendWindowMessage(client->pid(), kWindowClose, 0));
    ASSERT_EQ(client->WaitExit(60s), 0);
    const auto end = folder->LogLines();
    at = FindLine(end, "CToviClientDlg::OnDestroy");
    ASSERT_GE(at, 0);
    for (const char* step : {"CloseMapFile ", "Frames Closing", "P2SP Exited", "Frames All Closed",
                             "CCommonThread Exit", "CScanThread Exit", "CloseMutex ", "App Exit"}) {
        const int found = FindLine(end, step, at);
        ASSERT_GE(found, 0) << step;
        at = found + 1;
    }
    EXPECT_NE(end.back().find("App Exit"), std::string::npos) << end.back();
    // The block and the channel went with the window: nothing answers on them any more.
    EXPECT_EQ(ReadBlock("ToviClient Share Data"), "");
    EXPECT_FALSE(SendCopyData(client->pid(), bridgecode::kGetOs, ""));
    // The settings were saved on the way out.
    EXPECT_TRUE(fs::exists(folder->File("data/config.dat")));
}

TEST_F(ProgramTest, ASecondStartWakesTheFirstAndEnds) {
    auto first = Start();
    ASSERT_TRUE(SendWindowMessage(first->pid(), WM_MAINWND_SHOW, 1));  // hidden
    ProgramFolder other(tmp.path(), "second", standIn);
    const auto begin = std::chrono::steady_clock::now();
    ClientProcess second(other);
    ASSERT_EQ(second.WaitExit(30s), 0);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - begin);
    std::printf("second start ended after %lld ms\n", static_cast<long long>(took.count()));
    const auto lines = other.LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("新版Tovi已运行!"), std::string::npos) << lines.back();
    EXPECT_EQ(FindLine(lines, "MainDialog Init"), -1);
    // The first client was shown again.
    EXPECT_TRUE(folder->WaitForLog("WM_MAINWND_SHOW[0]", 10s));
    EXPECT_TRUE(first->Running());
}

// Under a umask that lets everything through, what the client creates in its program folder, its
// runtime folder and its configuration folder is still private: files 0600, folders 0700.
TEST_F(ProgramTest, EverythingTheClientCreatesIsPrivateWhateverTheUmask) {
    // Qt and the web engine keep caches and data of their own under the user's folders.
    const std::string cache = tmp.File("cache"), data = tmp.File("share");
    fs::create_directories(cache);
    fs::create_directories(data);
    ScopedEnv cacheHome("XDG_CACHE_HOME", cache), dataHome("XDG_DATA_HOME", data);
    const std::vector<std::string> roots = {folder->path(), users.runtime, users.config, cache,
                                            data};
    const auto everything = [&] {
        std::map<std::string, unsigned> all;
        for (const std::string& root : roots)
            for (const auto& [path, mode] : testsupport::ModesUnder(root))
                all[root + "/" + path] = mode;
        return all;
    };
    const std::map<std::string, unsigned> before = everything();
    // What was created, with the mode a private file (0600) or folder (0700) of its kind has.
    std::map<std::string, std::pair<unsigned, unsigned>> created;
    const auto collect = [&] {
        for (const auto& [path, mode] : everything()) {
            if (before.count(path) || fs::is_symlink(fs::symlink_status(path))) continue;
            const unsigned expected = fs::is_directory(fs::symlink_status(path)) ? 0700 : 0600;
            created[path] = {mode, expected};
        }
    };

    testsupport::ScopedUmask umask(0);
    SetCloseType(2);
    auto client = Start();
    // The catalogue packages are unpacked, the engine runs and the update check is done.
    EXPECT_TRUE(folder->WaitForLog("OnDownloadGameList GameHots Success!", 60s));
    EXPECT_TRUE(folder->WaitForLog("OnDownloadScanConfig Success!", 60s));
    collect();  // the session's blocks, locks and socket while it runs
    // What Qt, the web engine or any library creates later without a mode of its own is
    // private too: the process's umask lets nothing through to group or others.
    std::string umaskLine;
    std::istringstream status(testsupport::ReadFile("/proc/" + std::to_string(client->pid()) +
                                                    "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Umask:", 0) == 0) umaskLine = line;
    ASSERT_FALSE(umaskLine.empty());
    EXPECT_EQ(std::stoul(umaskLine.substr(6), nullptr, 8) & 077, 077u) << umaskLine;
    ASSERT_TRUE(SendWindowMessage(client->pid(), kWindowClose, 0));
    ASSERT_EQ(client->WaitExit(60s), 0);
    collect();

    for (const char* made : {"/data/img", "/data/info", "/data/client.lock"})
        EXPECT_TRUE(created.count(folder->path() + made)) << made;
    EXPECT_TRUE(created.count(users.runtime + "/tovi/shm"));
    EXPECT_TRUE(created.count(users.config + "/tovi/registry.ini"));

    for (const auto& [path, modes] : created) EXPECT_EQ(modes.first, modes.second) << path;
    std::printf("%zu files and folders created, all checked\n", created.size());
}

TEST_F(ProgramTest, CopyDataRequestsOfWebPages) {
    const std::string gameFolder = tmp.File("games/race/");
    AddGames({Game(42, 1, platform::Utf16FromUtf8(gameFolder)), Game(7, 2),
              Game(300, 4, {}, u"http://127.0.0.1:1/web")});
    auto client = Start();
    const pid_t window = client->pid();

    struct Case {
        const char* what;
        uint32_t code;
        std::string payload;
        const char* logLine;
    };
    const Case cases[] = {
        {"new page", bridgecode::kNewWebPage, Str("首页") + Str("http://127.0.0.1:1/p"),
         "WM_TV_NEWWEBPAGE[name=首页,url=http://127.0.0.1:1/p]"},
        {"os", bridgecode::kGetOs, "", "WM_TV_GETOS"},
        {"downloaded games", bridgecode::kGetDownGames, "", "WM_TV_GETDOWNGAMES"},
        {"user", bridgecode::kGetUserInfos, "", "WM_TV_GETUSERINFOS"},
        {"label", bridgecode::kSkipLable, I32(0x1000A), "WM_TV_SKIPLABLE[flag=65546]"},
        {"click", bridgecode::kResponse, I32(0x10000001) + I32(42),
         "WM_TV_RESPONE[Area=268435457,Game=42]"},
        {"file", bridgecode::kDownloadFile, I32(0) + I32(3) + Zef("f.exe") + '\0',
         "WM_TV_DOWNLOADFILE[url=ZEF://f.exe&1000&"},
        {"run web game", bridgecode::kRunGame, I32(300), "WM_TV_RUNGAME[id=300]"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(SendCopyData(window, c.code, c.payload)) << c.what;
        EXPECT_TRUE(folder->WaitForLog(c.logLine, 10s)) << c.what;
    }

    // 0x505: the block holds the answer when the send returns.
    ASSERT_TRUE(SendCopyData(window, bridgecode::kGetInstallGames, I32(0)));
    const std::string clientGames = ReadBlock("ToviClient Install Games");
    EXPECT_TRUE(clientGames == "42|7" || clientGames == "7|42") << clientGames;
    ASSERT_TRUE(SendCopyData(window, bridgecode::kGetInstallGames, I32(4)));
    EXPECT_EQ(ReadBlock("ToviClient Install Games"), "300");

    // 0x502 reaches the service thread, which asks the game-info service for the game.
    ASSERT_TRUE(
        SendCopyData(window, bridgecode::kNewDownloadTask, NewDownload(1001, Zef("1001.rar"))));
    EXPECT_TRUE(WaitFor([&] { return AskedForGame(1001); }, 20s));

    // 0x504 adds a web game from a page and opens it; the block then lists it.
    ASSERT_TRUE(SendCopyData(window, bridgecode::kOpenSmallGame,
                             I32(555) + Str("小游戏") + Str("") + Str("http://127.0.0.1:1/g") +
                                 I32(3)));
    EXPECT_TRUE(WaitFor(
        [&] {
            SendCopyData(window, bridgecode::kGetInstallGames, I32(3));
            return ReadBlock("ToviClient Install Games") == "555";
        },
        20s));

    // 0x508 is answered before its dialog is, and the channel stays open meanwhile.
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(SendCopyData(window, bridgecode::kWindowOpen,
                             Str("窗口") + Str("http://127.0.0.1:1/w") + I32(4000) + I32(3000)));
    EXPECT_TRUE(folder->WaitForLog("WindowOpen[title=窗口,url=http://127.0.0.1:1/w", 10s));
    ASSERT_TRUE(SendCopyData(window, bridgecode::kGetOs, ""));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
    EXPECT_TRUE(client->Running());
}

TEST_F(ProgramTest, TruncatedAndForgedPayloadsAreRefusedAndChangeNothing) {
    AddGames({Game(42, 1), Game(300, 4, {}, u"http://127.0.0.1:1/web")});
    auto client = Start();
    const pid_t window = client->pid();
    const std::string libraryBefore = testsupport::ReadFile(folder->File("data/GameList.xml"));

    struct Case {
        const char* what;
        uint32_t code;
        std::string payload;
    };
    std::string longName = Str("x");
    longName[0] = '\xFF';  // claims 255 bytes
    const Case refused[] = {
        {"page: second string missing", bridgecode::kNewWebPage, Str("a")},
        {"page: length past the end", bridgecode::kNewWebPage, longName + Str("u")},
        {"run: short id", bridgecode::kRunGame, "ab"},
        {"download: URL without NUL", bridgecode::kNewDownloadTask,
         std::string(4, '\0') + I32(1001) + std::string(8, '\0') + "ZEF://x"},
        {"download: no URL", bridgecode::kNewDownloadTask, std::string(4, '\0') + I32(1001)},
        {"small game: cut", bridgecode::kOpenSmallGame, I32(9) + Str("n") + Str("")},
        {"installed games: short", bridgecode::kGetInstallGames, "\x01"},
        {"window: no height", bridgecode::kWindowOpen, Str("t") + Str("http://h") + I32(10)},
        {"label: short", bridgecode::kSkipLable, "\x01\x02"},
        {"click: short", bridgecode::kResponse, I32(1)},
        {"file: no NUL", bridgecode::kDownloadFile, I32(0) + I32(1) + "http://h/x"},
    };
    for (const Case& c : refused) {
        const size_t before = Matching(folder->LogLines(), "OnCopyData refused").size();
        ASSERT_TRUE(SendCopyData(window, c.code, c.payload)) << c.what;
        EXPECT_EQ(Matching(folder->LogLines(), "OnCopyData refused").size(), before + 1) << c.what;
    }

    // Well-formed but not allowed: pages that are no web addresses, a small game that would
    // replace an installed client game or is no Flash or web game, windows of no size.
    const Case forged[] = {
        {"page: file address", bridgecode::kNewWebPage, Str("x") + Str("file:///etc/passwd")},
        {"small game over a client game", bridgecode::kOpenSmallGame,
         I32(42) + Str("x") + Str("") + Str("http://h/g") + I32(4)},
        {"small game of a client category", bridgecode::kOpenSmallGame,
         I32(77) + Str("x") + Str("") + Str("http://h/g") + I32(1)},
        {"small game without a web page", bridgecode::kOpenSmallGame,
         I32(78) + Str("x") + Str("") + Str("/bin/sh") + I32(4)},
        {"window of no size", bridgecode::kWindowOpen, Str("t") + Str("http://h/w") + I32(0) +
                                                           I32(-5)},
    };
    for (const Case& c : forged) ASSERT_TRUE(SendCopyData(window, c.code, c.payload)) << c.what;
    EXPECT_TRUE(folder->WaitForLog("WindowOpen refused", 10s));
    EXPECT_EQ(Matching(folder->LogLines(), "OpenSmallGame refused").size(), 3u);
    EXPECT_EQ(Matching(folder->LogLines(), "NewWebPage refused").size(), 1u);

    // Download addresses no download can come of, from another process's copy-data request and
    // from a page through the bridge: each is refused with the box, and logged by its length.
    const std::string forgedLine = "\n[00:00:00-000] FORGED LOG LINE";
    const std::string hostile[] = {
        Zef("a" + forgedLine),
        Zef("a\r[00:00:00-000] FORGED LOG LINE"),
        Zef("\x1b[2J\x1b]0;x\x07a.rar"),
        Zef("a") + std::string(1, '\0') + forgedLine,
        Zef(std::string(60000, 'a')),
        std::string(60000, '\n'),
        "http://127.0.0.1:1/game.rar",
        "ftp://127.0.0.1:1/game.rar",
    };
    PageBridge bridge;
    ASSERT_TRUE(bridge.ok());
    size_t refusals = Matching(folder->LogLines(), "NewDownload refused").size();
    for (const std::string& url : hostile) {
        const std::u16string pageText = platform::Utf16FromUtf8(url);
        // A NUL cannot pass the bridge (it would cut the text); the channel carries it.
        const bool bridgeCarries = url.find('\0') == std::string::npos;
        ASSERT_TRUE(SendCopyData(window, bridgecode::kNewDownloadTask, NewDownload(1001, url)));
        ASSERT_TRUE(SendCopyData(window, bridgecode::kDownloadFile, I32(0) + I32(1) + url + '\0'));
        refusals += 2;
        if (bridgeCarries) {
            EXPECT_EQ(bridge.AddDownloadTask(1001, pageText), 0) << url.substr(0, 40);
            EXPECT_EQ(bridge.DownloadFile(pageText, 1), 0) << url.substr(0, 40);
            refusals += 2;
        }
        bridge.OpenNewPage(u"x", pageText);  // no web address: refused, logged escaped and cut
        EXPECT_TRUE(WaitFor(
            [&] { return Matching(folder->LogLines(), "NewDownload refused").size() == refusals; },
            10s))
            << url.substr(0, 40);
    }
    // A page's name is outside text as well.
    EXPECT_EQ(bridge.OpenNewPage(platform::Utf16FromUtf8("a" + forgedLine + std::string(60000, 'b')),
                                 u"http://127.0.0.1:1/p"),
              0);
    EXPECT_TRUE(folder->WaitForLog("WM_TV_NEWWEBPAGE[name=a\\x0A[00:00:00-000] FORGED", 10s));
    ExpectWellFormedLog(folder->LogLines());

    // Nothing reached the services or the library.
    EXPECT_TRUE(standIn.GameInfoRequests().empty());
    EXPECT_EQ(testsupport::ReadFile(folder->File("data/GameList.xml")), libraryBefore);
    ASSERT_TRUE(SendCopyData(window, bridgecode::kGetInstallGames, I32(0)));
    EXPECT_EQ(ReadBlock("ToviClient Install Games"), "42");
    EXPECT_TRUE(client->Running());
}

TEST_F(ProgramTest, ColdStartWithADownloadReachesTheNewDownloadRequest) {
    auto client = Start({"-download", "-url", "\"" + Zef("1001.rar") + "\"", "-id", "1001"});
    EXPECT_TRUE(WaitFor([&] { return AskedForGame(1001); }, 20s));
}

TEST_F(ProgramTest, ColdStartRunsAnInstalledGame) {
    // A sample game whose program leaves a marker file in its folder.
    const std::string gameFolder = tmp.File("games/race");
    fs::create_directories(gameFolder);
    testsupport::WriteFile(gameFolder + "/race.sh", "#!/bin/sh\necho ran > marker\n");
    ::chmod((gameFolder + "/race.sh").c_str(), 0755);
    testsupport::WriteFile(gameFolder + "/veradev.run.dat",
                           "[runstep]\ncount=1\n[step0]\nfile=race.sh\nrunParams=\nruntimes=0\n"
                           "slient=0\nwait=0\n");
    AddGames({Game(42, 1, platform::Utf16FromUtf8(gameFolder + "/"))});
    auto client = Start({"-rungame", "-id", "42"});
    EXPECT_TRUE(WaitFor([&] { return fs::exists(gameFolder + "/marker"); }, 20s));
    // The catalogue game's start is reported to the statistics service (command 1016).
    EXPECT_TRUE(WaitFor([&] { return !standIn.stat.RequestsWithCommand(1016).empty(); }, 20s));
}

TEST_F(ProgramTest, AnUpdateIsInstalledAndTheNewVersionStarts) {
    // The new version: this program with the version its file carries raised.
    std::string next = testsupport::ReadFile(folder->File("tovi"));
    const std::string oldBlock = std::string("TOVI-FILE-VERSION=9.3.716") + '\0';
    const size_t at = next.find(oldBlock);
    ASSERT_NE(at, std::string::npos);
    next.replace(at, oldBlock.size(), std::string("TOVI-FILE-VERSION=9.3.717") + '\0');
    standin::UpdatePackage package;
    package.version = 9030717;
    package.fileName = "tovi-9030717.zip";
    package.data = standin::BuildZip({{"tovi", next}});
    standIn.updates->SetLatestVersion(9030717);
    standIn.updates->Publish(package, {&standIn.site});

    // The server keeps announcing 9030717: the restarted client, which reports the version just
    // installed, starts as usual.
    ClientProcess first(*folder);
    ASSERT_EQ(first.WaitExit(60s), 0);

    // The first run showed the update's steps on the splash, in order, and did not open its
    // main window.
    auto lines = folder->LogLines();
    const int end = FindLine(lines, "App Init", FindLine(lines, "App Init") + 1);
    const std::vector<std::string> firstRun(lines.begin(), end < 0 ? lines.end() : lines.begin() + end);
    EXPECT_EQ(FindLine(firstRun, "MainDialog Init"), -1);
    std::vector<int> progress;
    for (const auto& line : Matching(firstRun, "CWelcomeThread::SetProgress "))
        progress.push_back(std::stoi(line.substr(line.rfind(' ') + 1)));
    ASSERT_GE(progress.size(), 4u);
    EXPECT_EQ(progress[0], 5);
    EXPECT_EQ(progress[1], 10);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_NE(std::find(progress.begin(), progress.end(), 80), progress.end());  // downloaded
    EXPECT_GT(progress.back(), 80);  // unpacking: 80 to 100
    EXPECT_LE(progress.back(), 100);
    EXPECT_EQ(ReadBlock("ToviClient Share Data"), "");

    // The finishing program installed the new file and started it; it shows its version.
    ASSERT_TRUE(folder->WaitForLog("MainDialog Version 9.3.717", 60s));
    ASSERT_TRUE(folder->WaitForLog("MainDialog Init Success", 60s));
    EXPECT_EQ(Matching(folder->LogLines(), "App Init").size(), 2u);
    EXPECT_EQ(standIn.site.RequestsFor("/packages/tovi-9030717.zip").size(), 1u);
    EXPECT_EQ(testsupport::ReadFile(folder->File("tovi")), next);
    struct stat st {};
    ASSERT_EQ(::stat(folder->File("tovi").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    // The restarted client is not this test's child: end it through its window.
    std::optional<uint32_t> window;
    ASSERT_TRUE(WaitFor(
        [&] {
            platform::SharedMemory block;
            if (!block.Open("ToviClient Share Data", false, kShareDataSize) || !block.Map())
                return false;
            window = DecodeShareData(block.Data(),
                                     platform::PlatformSetting(platform::setting::kKeyPhrase));
            return window.has_value();
        },
        20s));
    EXPECT_TRUE(SendCopyData(static_cast<pid_t>(*window), bridgecode::kGetOs, ""));
    ::kill(static_cast<pid_t>(*window), SIGTERM);
    EXPECT_TRUE(folder->WaitForLog("App Exit", 30s));
}

}  // namespace

// Two sessions of one user (one configuration, two runtime folders): what a process sees of the
// client's shared blocks and windows belongs to the session whose runtime folder it has.
class TwoSessionsTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        fs::create_directories(otherRuntime);
        ::chmod(otherRuntime.c_str(), 0700);
    }

    // Runs `what` with this process in the session of `runtime` (the children it starts too).
    template <typename F>
    auto InSession(const std::string& runtime, F what) {
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        struct Back {
            std::string runtime;
            ~Back() { ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1); }
        } back{users.runtime};
        return what();
    }

    std::unique_ptr<ClientProcess> StartIn(const std::string& runtime, const ProgramFolder& where,
                                           const std::vector<std::string>& arguments = {}) {
        return InSession(runtime,
                         [&] { return std::make_unique<ClientProcess>(where, arguments); });
    }

    bool HasWindowIn(const std::string& runtime, pid_t window) const {
        return fs::exists(runtime + "/tovi/wnd." + std::to_string(window));
    }

    const std::string otherRuntime = tmp.File("runtime-other");
};

TEST_F(TwoSessionsTest, EachSessionRunsItsOwnClientAndReadsOnlyItsOwnUserBlock) {
    // The first session signs its saved user in at start; the second has an empty profile.
    CLIENT_SETTING signedIn;
    signedIn.User.User_System = 1;
    signedIn.AutoLoginUserName = u"张三";
    signedIn.AutoLoginPassword = u"tovi-pass";
    ASSERT_TRUE(SaveClientConfig(folder->path(), signedIn, UserDataProtector()));
    ProgramFolder second(tmp.path(), "second", standIn);

    auto first = StartIn(users.runtime, *folder);
    auto other = StartIn(otherRuntime, second);
    ASSERT_TRUE(folder->WaitForLog("MainDialog Init Success", 60s));
    ASSERT_TRUE(second.WaitForLog("MainDialog Init Success", 60s));
    // Once signed in, the first client answers a page's question for the user in its block.
    ASSERT_TRUE(WaitFor(
        [&] {
            SendCopyData(first->pid(), bridgecode::kGetUserInfos, "");
            return ReadBlock("ToviClient User Info").rfind("5001|", 0) == 0;
        },
        30s))
        << ReadBlock("ToviClient User Info");

    // Each main window is its own, in its own session: neither start met the other client.
    for (const ProgramFolder* f : {folder.get(), &second}) {
        EXPECT_EQ(FindLine(f->LogLines(), "CreateMutex failed!"), -1) << f->path();
        EXPECT_EQ(FindLine(f->LogLines(), "新版Tovi已运行!"), -1) << f->path();
    }
    EXPECT_TRUE(first->Running());
    EXPECT_TRUE(other->Running());
    EXPECT_TRUE(HasWindowIn(users.runtime, first->pid()));
    EXPECT_FALSE(HasWindowIn(users.runtime, other->pid()));
    EXPECT_TRUE(HasWindowIn(otherRuntime, other->pid()));
    EXPECT_FALSE(HasWindowIn(otherRuntime, first->pid()));

    // The second session's user block never shows the first session's user, asked or not.
    InSession(otherRuntime, [&] {
        EXPECT_TRUE(SendCopyData(other->pid(), bridgecode::kGetUserInfos, ""));
        EXPECT_FALSE(SendCopyData(first->pid(), bridgecode::kGetOs, ""));  // not in this session
        const std::string block = ReadBlock("ToviClient User Info");
        EXPECT_EQ(block.find("5001"), std::string::npos) << block;
        EXPECT_EQ(block.find(platform::Cp936FromUtf8("张三")), std::string::npos) << block;
        return 0;
    });
    EXPECT_EQ(ReadBlock("ToviClient User Info").rfind("5001|", 0), 0u);
}

TEST_F(TwoSessionsTest, ADownloadStartWakesTheClientOfItsOwnSessionOnly) {
    struct Case {
        const char* what;
        bool clientHere;
        bool clientInOther;
    } cases[] = {
        {"no client", false, false},
        {"a client in this session", true, false},
        {"a client only in the other session", false, true},
        {"one client in each session", true, true},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "case" + std::to_string(++serial);
        const uint32_t gameId = 1000 + static_cast<uint32_t>(serial);
        ProgramFolder hereFolder(tmp.path(), name + "-here", standIn);
        ProgramFolder otherFolder(tmp.path(), name + "-other", standIn);
        ProgramFolder startFolder(tmp.path(), name + "-start", standIn);
        std::unique_ptr<ClientProcess> here, there;
        if (c.clientHere) here = StartIn(users.runtime, hereFolder);
        if (c.clientInOther) there = StartIn(otherRuntime, otherFolder);
        if (here) {
            ASSERT_TRUE(hereFolder.WaitForLog("MainDialog Init Success", 60s));
        }
        if (there) {
            ASSERT_TRUE(otherFolder.WaitForLog("MainDialog Init Success", 60s));
        }

        ClientProcess start(
            startFolder, {"-download", "-url", "\"" + Zef(std::to_string(gameId) + ".rar") + "\"",
                          "-id", std::to_string(gameId)});
        if (c.clientHere) {
            // Woken, and the start ends at once.
            ASSERT_EQ(start.WaitExit(30s), 0);
            const auto lines = startFolder.LogLines();
            ASSERT_FALSE(lines.empty());
            EXPECT_NE(lines.back().find("新版Tovi已运行!"), std::string::npos) << lines.back();
            EXPECT_EQ(FindLine(lines, "MainDialog Init"), -1);
            EXPECT_TRUE(hereFolder.WaitForLog("WM_MAINWND_SHOW[0]", 10s));
        } else {
            // No client in this session: the start becomes it and takes the request.
            EXPECT_TRUE(startFolder.WaitForLog("MainDialog Init Success", 60s));
            EXPECT_TRUE(WaitFor([&] { return AskedForGame(gameId); }, 30s));
            EXPECT_TRUE(start.Running());
            EXPECT_TRUE(HasWindowIn(users.runtime, start.pid()));
            EXPECT_EQ(FindLine(startFolder.LogLines(), "新版Tovi已运行!"), -1);
        }
        // The other session's client never hears of it.
        if (there) {
            EXPECT_TRUE(there->Running());
            EXPECT_EQ(FindLine(otherFolder.LogLines(), "WM_MAINWND_SHOW"), -1);
        }
    }
}

// A "shm" of the session's that an earlier run left open to others is repaired at the start, and
// what another user left in it while it was open is replaced; one that is a link, or another
// user's, is refused with a message that names it and what is wrong, and so is a block that
// cannot be replaced.
TEST_F(ProgramTest, TheStartRepairsALooseShmFolderAndNamesOneItCannotUse) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> plant;
        const char* said;  // null: the start goes on
        bool rootOnly;
        bool blockInTheWay = false;  // the start fails and names the block's file
    };
    const auto block = [](const std::string& shm) { return shm + "/ToviClient Share Data"; };
    const std::string elsewhere = tmp.File("elsewhere");
    fs::create_directories(elsewhere);
    const Case cases[] = {
        {"ours, left 0777",
         [](const std::string& p) {
             ::mkdir(p.c_str(), 0777);
             ::chmod(p.c_str(), 0777);
         },
         nullptr, false},
        {"a link", [&](const std::string& p) { fs::create_directory_symlink(elsewhere, p); },
         "不是文件夹", false},
        {"another user's",
         [](const std::string& p) {
             ::mkdir(p.c_str(), 0700);
             if (::chown(p.c_str(), 65534, 65534) != 0) std::abort();
         },
         "属于其他用户", true},
        {"ours, left 0777 with another user's block in it",
         [&](const std::string& p) {
             ::mkdir(p.c_str(), 0777);
             ::chmod(p.c_str(), 0777);
             testsupport::WriteFile(block(p), std::string(8, 'x'));
             if (::chown(block(p).c_str(), 65534, 65534) != 0) std::abort();
         },
         nullptr, true},
        {"a folder in the block's place",
         [&](const std::string& p) {
             ::mkdir(p.c_str(), 0700);
             fs::create_directories(block(p) + "/inside");
         },
         nullptr, false, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++n;
        if (c.rootOnly && ::getuid() != 0) continue;  // acting as another user needs root
        const std::string runtime = tmp.File("rt" + std::to_string(n));
        const std::string shm = runtime + "/tovi/shm";
        fs::create_directories(runtime + "/tovi");
        ::chmod(runtime.c_str(), 0700);
        ::chmod((runtime + "/tovi").c_str(), 0700);
        c.plant(shm);
        ProgramFolder here(tmp.path(), "prog" + std::to_string(n), standIn);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        auto client = std::make_unique<ClientProcess>(here);
        ::setenv("XDG_RUNTIME_DIR", users.runtime.c_str(), 1);
        if (c.blockInTheWay) {
            EXPECT_TRUE(here.WaitForLog(block(shm), 30s));
            EXPECT_TRUE(client->Running());  // the box waits for the user
            EXPECT_EQ(FindLine(here.LogLines(), "MainDialog Init"), -1);
            EXPECT_TRUE(fs::is_directory(block(shm) + "/inside")) << "left as it was";
        } else if (c.said == nullptr) {
            EXPECT_TRUE(here.WaitForLog("MainDialog Init Success", 60s));
            EXPECT_EQ(testsupport::ModeOf(shm), 0700u);
            struct stat st {};
            ASSERT_EQ(::lstat(block(shm).c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, ::getuid());  // the running client's own block
            EXPECT_EQ(st.st_mode & 07777, 0600u);
        } else {
            const std::string text =
                std::string("Tovi无法启动：无法创建共享数据。文件夹 ") + shm + " " + c.said;
            EXPECT_TRUE(here.WaitForLog(text, 30s)) << text;
            EXPECT_TRUE(client->Running());  // the box waits for the user
            EXPECT_EQ(FindLine(here.LogLines(), "MainDialog Init"), -1);
            EXPECT_TRUE(fs::is_symlink(shm) || fs::is_directory(shm)) << "left as it was";
        }
    }
}

// A start without a usable runtime folder can neither become the client nor find the running one:
// it says so in its log and in a box at once, rather than waiting on nothing.
TEST_F(ProgramTest, AStartThatCannotUseItsSessionSaysSoAtOnce) {
    const std::string broken = tmp.File("broken-runtime");
    fs::create_directories(broken);
    testsupport::WriteFile(broken + "/tovi", "not a folder");
    ::setenv("XDG_RUNTIME_DIR", broken.c_str(), 1);
    ClientProcess start(*folder);
    ::setenv("XDG_RUNTIME_DIR", users.runtime.c_str(), 1);

    EXPECT_TRUE(folder->WaitForLog("Tovi无法启动：无法使用本会话的运行文件夹。", 20s));
    // The box that waits for the user, where it can be seen.
    if (std::getenv("DISPLAY") != nullptr) {
        EXPECT_TRUE(WaitFor([&] { return ShowsWindowTitled(start.pid(), "提示"); }, 20s));
    }
    EXPECT_TRUE(start.Running());
    EXPECT_EQ(FindLine(folder->LogLines(), "CreateMutex"), -1);
    EXPECT_EQ(FindLine(folder->LogLines(), "MainDialog Init"), -1);
}

// A running client that does not answer (stopped here) is not taken for woken: the second start
// keeps trying for its time limit, then says in its log and in a box that it gives up.
TEST_F(ProgramTest, AStartThatCannotReachTheRunningClientSaysSo) {
    auto first = Start();
    ASSERT_EQ(::kill(first->pid(), SIGSTOP), 0);
    ProgramFolder other(tmp.path(), "second", standIn);
    ClientProcess second(other);
    // The start tries for a minute.
    const bool said = other.WaitForLog("Tovi已在运行，但没有响应，本次启动已取消。", 150s);
    ::kill(first->pid(), SIGCONT);
    ASSERT_TRUE(said);
    const auto lines = other.LogLines();
    EXPECT_GE(FindLine(lines, "WM_MAINWND_SHOW to " + std::to_string(first->pid()) + " failed"), 0);
    EXPECT_EQ(FindLine(lines, "新版Tovi已运行!"), -1);
    EXPECT_EQ(FindLine(lines, "MainDialog Init"), -1);
    EXPECT_TRUE(second.Running());  // the box waits for the user
}

// Two sessions of one user on one program folder: only one client uses its data.  A second start
// there from the other session (a plain one or a page's download) says so and ends without a main
// window, and the first client and its task list go on as they were.
TEST_F(TwoSessionsTest, OneProgramFolderRunsOneClientWhateverTheSession) {
    auto first = StartIn(users.runtime, *folder);
    ASSERT_TRUE(folder->WaitForLog("MainDialog Init Success", 60s));
    const auto taskList = [&] {
        const std::string file = folder->File("data/tasklist.xml");
        return fs::exists(file) ? testsupport::ReadFile(file) : std::string("<none>");
    };
    const std::string tasksBefore = taskList();
    const struct {
        const char* what;
        std::vector<std::string> arguments;
    } cases[] = {
        {"a plain start", {}},
        {"a page's download", {"-download", "-url", Zef("1002.rar"), "-id", "1002"}},
    };
    const std::string said = "Tovi已在本机的另一个会话中运行";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t saidBefore = Matching(folder->LogLines(), said).size();
        const size_t initsBefore = Matching(folder->LogLines(), "MainDialog Init").size();
        const auto begin = std::chrono::steady_clock::now();
        auto second = StartIn(otherRuntime, *folder, c.arguments);
        ASSERT_TRUE(WaitFor(
            [&] { return Matching(folder->LogLines(), said).size() == saidBefore + 1; }, 30s));
        std::printf("%s: refused after %lld ms\n", c.what,
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - begin)
                                               .count()));
        EXPECT_EQ(Matching(folder->LogLines(), "MainDialog Init").size(), initsBefore);
        EXPECT_TRUE(second->Running());  // the box waits for the user
        EXPECT_FALSE(HasWindowIn(otherRuntime, second->pid()));
    }
    EXPECT_FALSE(AskedForGame(1002));
    EXPECT_EQ(taskList(), tasksBefore);
    EXPECT_TRUE(first->Running());
    EXPECT_TRUE(SendCopyData(first->pid(), bridgecode::kGetOs, ""));
}
