// The transfer lists across an end and a new start of the client, in the users' locale and in the
// C locale (the C library's messages, which the client gets in the user's language, are Chinese in
// the first), whatever data/tasklist.xml was at the first start: missing as on a fresh program
// folder, empty, or damaged.  In the first run the user downloads one game whole, uploads a file
// and pauses a second download part-way; the client ends.  Started again, it lists the download
// paused with the bytes it had, and the finished and uploaded lists keep their rows.
//
// Each run is a phase: this program run again as a child in the case's locale, with the client's
// main window in it (its dialogs answered through their widgets) and the platform in the test.

#include "roadclient.h"
#include "roadphase.h"
#include "roadsession.h"

#include "common/textutil.h"
#include "scopedlocale.h"
#include "standin/heldsource.h"
#include "transfer/newdownloadtaskdlg.h"
#include "transfer/tvupanddowndlg.h"
#include "transfer/udtaskframe.h"
#include "skin/skinlist.h"
#include "ui/games/mygameexplorer.h"
#include "ui/pages/webpage.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <sstream>

namespace {

using namespace road;
namespace fs = std::filesystem;

constexpr uint32_t kWholeGame = 7;  // downloaded whole and installed in the first run
constexpr uint32_t kHeldGame = 42;  // its source holds the rest back: paused part-way
constexpr int64_t kBlockBytes = 184320;  // the engine keeps a download in blocks of this size

enum class StartFile { kMissing, kEmpty, kDamaged };

struct Case {
    const char* name;
    StartFile file;
    const char* locale;
};

// The case's name where the test's name shows its parameter (ctest's list, failures).
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// A finished upload of an earlier run, and the start of another cut off mid-element.
const std::string kDamaged =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Task_List><DownloadIng/><DownloadEd/>"
    "<UploadIng/><UploadEd><Task_Item><Handle>3000000000</Handle><Size>4096</Size>"
    "<AverageSpeed>4096</AverageSpeed><StartTimeLow>1</StartTimeLow><StartTimeHigh>30000000"
    "</StartTimeHigh><FinishTimeLow>2</FinishTimeLow><FinishTimeHigh>30000000</FinishTimeHigh>"
    "<Name>旧的上传</Name><FullPath>/old/upload.zip</FullPath></Task_Item><Task_Item><Hand";

// What a phase found, as key=value lines in a file of the test's folder.
using Findings = std::map<std::string, std::string>;

void WriteFindings(const std::string& path, const Findings& findings) {
    std::string text;
    for (const auto& [key, value] : findings) text += key + "=" + value + "\n";
    testsupport::WriteFile(path, text);
}

Findings ReadFindings(const std::string& path) {
    Findings findings;
    std::istringstream in(fs::exists(path) ? testsupport::ReadFile(path) : std::string());
    for (std::string line; std::getline(in, line);) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos) findings[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return findings;
}

std::string Phase1File(const std::string& root) { return root + "/first.txt"; }
std::string Phase2File(const std::string& root) { return root + "/second.txt"; }

// --- The phases (in the child) ---------------------------------------------------------------

const tagDownloadIngTaskInfo* OnlyDownloading(RoadSession& session) {
    const auto& records = session.Transfers()->Store().Downloading().Records();
    return records.size() == 1 ? records.front().get() : nullptr;
}

bool Fail(const char* what) {
    std::fprintf(stderr, "tasklist phase: %s\n", what);
    return false;
}

// Asks for a game on its page and answers the new-download dialog with the install folder.
bool AskForGame(RoadSession& session, const std::string& site, uint32_t id,
                const std::string& install) {
    CWebPage* page =
        session.OpenPage(u"游戏详情", site + "/GameDetail.aspx?id=" + std::to_string(id));
    CNewDownloadTaskDlg* dialog =
        page && session.HasBridge(page) ? session.ClickDownload(page) : nullptr;
    return dialog && session.AcceptNewDownload(dialog, install);
}

bool FirstRun(RoadSession& session, const std::string& root, const std::string& site) {
    using namespace std::chrono_literals;
    CUpAndDownDlg* transfers = session.Transfers();
    // A game downloaded whole and installed.
    if (!AskForGame(session, site, kWholeGame, root + "/games/racer"))
        return Fail("the whole game was not asked for");
    if (!Eventually([&] { return transfers->Store().Downloaded().Records().size() == 1; }, 90s))
        return Fail("the whole game did not finish");
    if (!Eventually([&] { return session.MyGames() && session.MyGames()->TileOf(kWholeGame); },
                    60s))
        return Fail("the whole game was not installed");

    // A file uploaded to the platform.
    const std::string upload = root + "/uploads/我的游戏.zip";
    fs::create_directories(root + "/uploads");
    testsupport::WriteFile(upload, testsupport::Pattern(64 * 1024, 7));
    if (!OnGuiValue<bool>([&] {
            transfers->ShowList(kListUploading);
            return transfers->AddUpload(QStringLiteral("我的游戏"), QString::fromStdString(upload),
                                        QString(), true);
        }))
        return Fail("the upload was refused");
    // The window's poll of the list (its timer runs it while the list shows).
    if (!Eventually(
            [&] {
                transfers->RefreshUploadRows();
                return transfers->Store().Uploading().Records().empty();
            },
            90s)) {
        OnGui([&] {
            for (const auto& r : transfers->Store().Uploading().Records())
                std::fprintf(stderr, "upload status %d, %lld of %lld bytes: %s\n", r->Status,
                             static_cast<long long>(r->UploadedSize),
                             static_cast<long long>(r->Size), WideToUtf8(r->Error).c_str());
        });
        OnGui([&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (widget->isVisible())
                    std::fprintf(stderr, "shown: %s %s\n", widget->metaObject()->className(),
                                 widget->windowTitle().toUtf8().constData());
        });
        return Fail("the upload did not finish");
    }

    // The second game, held part-way, paused by the user.
    if (!AskForGame(session, site, kHeldGame, root + "/games/starfarer"))
        return Fail("the held game was not asked for");
    if (!session.DownloadShowsProgress()) return Fail("the held game shows no progress");
    OnGui([&] {
        transfers->ShowList(kListDownloading);
        CSkinList* list = transfers->DownloadingList();
        list->setCurrentIndex(list->model()->index(0, 0));
        transfers->OnListCommand(CUpAndDownDlg::kCmdPause);
    });
    int64_t bytes = 0, size = 0;
    if (!Eventually(
            [&] {
                const tagDownloadIngTaskInfo* record = OnlyDownloading(session);
                CUDTaskFrame* strip = session.FirstStrip();
                if (!record || record->Status != kDownloadPaused || !strip ||
                    strip->TaskState() != CUDTaskFrame::kStopped)
                    return false;
                bytes = record->Downloaded;
                size = record->Size;
                return true;
            },
            30s))
        return Fail("the download did not pause");
    WriteFindings(Phase1File(root),
                  {{"bytes", std::to_string(bytes)}, {"size", std::to_string(size)}});
    return true;
}

bool SecondRun(RoadSession& session, const std::string& root) {
    using namespace std::chrono_literals;
    CUpAndDownDlg* transfers = session.Transfers();
    Findings found;
    // The lists are filled at the start; the strip follows.
    Eventually([&] { return OnlyDownloading(session) && session.FirstStrip(); }, 30s);
    OnGui([&] {
        CUpAndDownload& store = transfers->Store();
        const tagDownloadIngTaskInfo* record = OnlyDownloading(session);
        CUDTaskFrame* strip = session.FirstStrip();
        found["downloading"] = std::to_string(store.Downloading().Records().size());
        found["downloadingRows"] = std::to_string(transfers->DownloadingList()->GetItemCount());
        found["status"] = record ? std::to_string(record->Status) : "-";
        found["bytes"] = record ? std::to_string(record->Downloaded) : "-";
        found["stripStopped"] = strip && strip->TaskState() == CUDTaskFrame::kStopped ? "1" : "0";
        found["downloaded"] = std::to_string(store.Downloaded().Records().size());
        found["downloadedRows"] = std::to_string(transfers->DownloadedList()->GetItemCount());
        found["uploaded"] = std::to_string(store.Uploaded().Records().size());
        found["uploadedRows"] = std::to_string(transfers->List(kListUploaded)->GetItemCount());
    });
    found["locale"] = std::setlocale(LC_MESSAGES, nullptr);
    WriteFindings(Phase2File(root), found);
    return true;
}

// A phase: the client on the test's program folder through the steps, then ended as the user
// ends it.  0 when the steps got through.
int RunPhase(const std::string& root, const std::string& phase) {
    const std::string site = testsupport::ReadFile(root + "/site.txt");
    bool done = false;
    {
        RoadSession session(root + "/prog", root + "/downloads", root + "/games/starfarer");
        Drive([&] {
            done = phase == "first" ? FirstRun(session, root, site) : SecondRun(session, root);
        });
    }
    return done ? 0 : 1;
}

// --- The test ---------------------------------------------------------------------------------

class TaskListAcrossARestart : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        ASSERT_TRUE(world.ok()) << world.error();
        const standin::SampleGame& held = world.Game(kHeldGame);
        source = std::make_unique<standin::HeldSource>(
            world.platform.http(), world.ArchiveUrlPath(held),
            testsupport::ReadFile(world.ArchivePath(held)));
        program = world.program->path();
        fs::create_directories(tmp.File("downloads"));
        fs::create_directories(tmp.File("games"));
        testsupport::WriteFile(tmp.File("site.txt"), world.platform.SiteUrl());
    }

    // Runs a phase in the case's locale; its exit status.
    int Run(const std::string& phase) {
        const std::string locale = GetParam().locale;
        Phase child(tmp.path(), phase, {{"LANG", locale}, {"LC_ALL", locale}, {"LANGUAGE", locale}});
        return child.WaitExit(std::chrono::seconds(240)).value_or(-1);
    }

    testsupport::TempDir tmp;
    RoadWorld world{tmp.path()};
    std::unique_ptr<standin::HeldSource> source;
    std::string program;
};

TEST_P(TaskListAcrossARestart, APausedDownloadAndTheFinishedListsComeBack) {
    const Case& c = GetParam();
    {
        testsupport::ScopedLocale installed(c.locale);
        ASSERT_TRUE(installed.ok()) << c.locale << " is not installed (scripts/install-deps.sh)";
    }
    const std::string taskList = program + "/data/tasklist.xml";
    if (c.file == StartFile::kEmpty) testsupport::WriteFile(taskList, "");
    if (c.file == StartFile::kDamaged) testsupport::WriteFile(taskList, kDamaged);

    ASSERT_EQ(Run("first"), 0);
    const Findings first = ReadFindings(Phase1File(tmp.path()));
    ASSERT_TRUE(first.count("bytes")) << "the first run wrote no findings";
    const int64_t paused = std::stoll(first.at("bytes"));
    EXPECT_GT(paused, 0);
    EXPECT_LT(paused, std::stoll(first.at("size")));
    // A damaged file was kept aside as it was; none other was.
    EXPECT_EQ(fs::exists(taskList + ".broken"), c.file == StartFile::kDamaged);
    if (c.file == StartFile::kDamaged) {
        EXPECT_EQ(testsupport::ReadFile(taskList + ".broken"), kDamaged);
    }

    ASSERT_EQ(Run("second"), 0);
    Findings second = ReadFindings(Phase2File(tmp.path()));
    EXPECT_EQ(second["locale"], c.locale);
    EXPECT_EQ(second["downloading"], "1");
    EXPECT_EQ(second["downloadingRows"], "1");
    EXPECT_EQ(second["status"], std::to_string(kDownloadPaused));
    EXPECT_EQ(second["stripStopped"], "1");
    // Every whole block the engine had is still there (the part of a block is fetched again).
    const int64_t bytes = std::stoll(second["bytes"].empty() ? "-1" : second["bytes"]);
    EXPECT_LE(bytes, paused);
    EXPECT_GE(bytes, paused - paused % kBlockBytes) << "at the pause: " << paused;
    EXPECT_EQ(second["downloaded"], "1");
    EXPECT_EQ(second["downloadedRows"], "1");
    // The damaged file's finished upload was recovered into the list and kept with the new one.
    const std::string uploads = c.file == StartFile::kDamaged ? "2" : "1";
    EXPECT_EQ(second["uploaded"], uploads);
    EXPECT_EQ(second["uploadedRows"], uploads);
    // The half-downloaded file is still the download's, not an orphan.
    int dataFiles = 0;
    for (const auto& entry : fs::directory_iterator(tmp.File("downloads")))
        dataFiles += entry.path().extension() == ".zef";
    EXPECT_EQ(dataFiles, 1);
}

INSTANTIATE_TEST_SUITE_P(
    FileAtTheFirstStart, TaskListAcrossARestart,
    ::testing::Values(Case{"MissingInChinese", StartFile::kMissing, "zh_CN.UTF-8"},
                      Case{"EmptyInChinese", StartFile::kEmpty, "zh_CN.UTF-8"},
                      Case{"DamagedInChinese", StartFile::kDamaged, "zh_CN.UTF-8"},
                      Case{"MissingInC", StartFile::kMissing, "C.UTF-8"},
                      Case{"EmptyInC", StartFile::kEmpty, "C.UTF-8"},
                      Case{"DamagedInC", StartFile::kDamaged, "C.UTF-8"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char** argv) {
    if (const char* phase = std::getenv(kPhaseVariable)) {
        const char* root = std::getenv(kRootVariable);
        return root ? RunPhase(root, phase) : 2;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
