// Load and save times of the game library at 10, 100 and 1,000 games, each game a fully filled
// record.  "save (one changed)" is UpdateGame of one game, whose save rewrites that game's info
// file and the index while every other info file already holds its bytes; "save (all files)"
// rewrites every info file (the first save after an upgrade, or after the info files were lost).
// Prints milliseconds, best of five runs each. The library lives in a temporary folder under /tmp,
// removed at the end.

#include "services/gameinfofile.h"
#include "services/gamelibrary.h"
#include "services/gamelistfile.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kRuns = 5;

GAMEINFO Record(int32_t id) {
    GAMEINFO g;
    g.GameID = id;
    g.WebGameID = id;
    g.CnName = u"游戏名称" + std::u16string(1, static_cast<char16_t>(u'A' + id % 26));
    g.EnName = u"Game name";
    g.ExeName = u"bin/game.exe";
    g.Info = std::u16string(200, u'介');
    g.Icon = u"http://img.example/icon.png";
    g.IconFile = u"data/img/icon.png";
    g.SmallHeadPic = u"http://img.example/small.jpg";
    g.HeadPic = u"http://img.example/head.jpg";
    g.DetailUrl = u"http://www.example/detail";
    g.FeeUrl = u"http://www.example/fee";
    g.ZefUrl = u"zef://0123456789abcdef";
    g.FileSize = 1234567890;
    g.InstallSize = 2345678901;
    g.CategoryID = static_cast<uint8_t>(1 + id % 4);
    g.InstallPath =
        u"/home/user/游戏/" + std::u16string(1, static_cast<char16_t>(u'a' + id % 26)) + u"/";
    g.DownPath = u"/home/user/下载/";
    g.State = kStateInstalled;
    return g;
}

double BestMs(const std::function<void()>& prepare, const std::function<void()>& run) {
    double best = 1e300;
    for (int i = 0; i < kRuns; ++i) {
        prepare();
        auto start = Clock::now();
        run();
        best =
            std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return best;
}

}  // namespace

int main() {
    std::string pattern = "/tmp/tovi-gamelibrary-bench-XXXXXX";
    if (!::mkdtemp(pattern.data())) return 1;
    const std::string base = pattern;
    std::printf("%8s %12s %20s %20s\n", "games", "load ms", "save (one changed) ms",
                "save (all files) ms");
    for (int count : {10, 100, 1000}) {
        const std::string root = base + "/" + std::to_string(count);
        fs::create_directories(root + "/data/info");
        std::vector<GameListEntry> entries;
        std::vector<int32_t> run;
        for (int32_t id = 1; id <= count; ++id) {
            GAMEINFO g = Record(id);
            WriteGameInfoFile(&g, root + "/" + GameInfoFileName(id));
            entries.push_back({id, g.CnName, GameInfoFileName(id)});
            run.push_back(id);
        }
        WriteGameListFile(root + "/" + kGameListFileName, entries, run);

        CGameLibrary lib(root, nullptr,
                         "ToviClient Install Games bench " + std::to_string(::getpid()));
        const double load = BestMs([] {}, [&] { lib.Load(); });
        GAMEINFO changed = Record(1);
        int32_t round = 0;
        const double save = BestMs([&] { changed.LastTime = static_cast<uint32_t>(++round); },
                                   [&] { lib.UpdateGame(1, &changed); });
        const double saveAll = BestMs(
            [&] {
                for (int32_t id = 1; id <= count; ++id)
                    fs::remove(root + "/" + GameInfoFileName(id));
            },
            [&] { lib.Save(); });
        std::printf("%8d %12.1f %20.1f %20.1f\n", count, load, save, saveAll);
    }
    fs::remove_all(base);
    return 0;
}
