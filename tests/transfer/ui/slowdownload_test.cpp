// The transfer window with the real engine (its test build on a free UDP port), fed by a slow HTTP
// source that the test paces, holds and sends away: a download whose source goes away half-way says
// in its row and its strip that it stopped, and the start button (the window's or the strip's) goes
// on from the blocks it holds; on a paced source the running time and the finished list's average
// speed are those of the transfer from its start, as the test measured it around the window's
// polls; a source whose data are not the file's makes the row and the strip say so.
#include "common/textutil.h"
#include "eventually.h"
#include "pacedhttpsource.h"
#include "services/clientsetting.h"
#include "services/mainwindowport.h"
#include "services/taskstripport.h"
#include "skin/skinbutton.h"
#include "skin/skinlist.h"
#include "standin/engineservers.h"
#include "standin/enginesources.h"
#include "standin/httpserver.h"
#include "standin/publishedfile.h"
#include "storefixture.h"
#include "testbuildkestrel.h"
#include "transfer/core/transferformat.h"
#include "transfer/tvupanddowndlg.h"
#include "ui/app/mainmessages.h"
#include "uitestsupport.h"

#include <QAbstractButton>
#include <QCoreApplication>

#include <filesystem>
#include <random>
#include <thread>

namespace transfertest {
namespace {

using testsupport::PacedHttpSource;
using testsupport::ReadFile;
constexpr uint64_t kBlock = 184'320;

std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string data(n, '\0');
    for (auto& c : data) c = static_cast<char>(random());
    return data;
}

// The main window as the transfer window sees it: strips get ids 1, 2, ...
class MainWindowStub : public IMainWindowPort {
public:
    intptr_t Send(uint32_t message, uintptr_t, intptr_t lParam) override {
        if (message == WM_TASKSTRIP_ADD)
            reinterpret_cast<tagAddDowningPageInfo*>(lParam)->stripWindow = ++lastStrip;
        else if (message == WM_DOWNLOAD_COMPLETE)
            ++completed;
        return 1;
    }
    bool Post(uint32_t, uintptr_t, intptr_t) override { return false; }
    intptr_t lastStrip = 0;
    int completed = 0;
};

// The last status line and button state of each strip.
class StripStub : public ITaskStripPort {
public:
    intptr_t SendToStrip(int32_t strip, uint32_t message, uintptr_t, intptr_t lParam) override {
        if (message == WM_TASK_TEXT) text[strip] = *reinterpret_cast<const std::u16string*>(lParam);
        if (message == WM_TASK_STATE) state[strip] = lParam;
        return 1;
    }
    bool PostToStrip(int32_t, uint32_t, uintptr_t, intptr_t) override { return false; }
    std::map<int32_t, std::u16string> text;
    std::map<int32_t, intptr_t> state;
};

class SlowDownload : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        SetEngineIdStorePaths(dir_.File("tovi.ini"), dir_.File("registry.ini"));
        SetDebugLogFolder(dir_.path());
        data_ = dir_.File("data");
        saves_ = dir_.File("saves");
        std::filesystem::create_directories(data_);
        std::filesystem::create_directories(saves_);
        saved_ = *g_pUserSetting;
        savedLimit_ = g_pNetSetting->TaskMaxNum;
        g_pUserSetting->Path_Down = AnsiToWide(saves_);
        g_pNetSetting->TaskMaxNum = 3;
        ASSERT_TRUE(servers_.Start());
        ASSERT_TRUE(servers_.WriteRegCfg(data_));
        ASSERT_TRUE(checkServer_.Start());
        const std::string cfg = ReadFile(data_ + "/reg.cfg");
        testsupport::WriteFile(data_ + "/reg.cfg",
                               cfg + "\n[CHECK_SERVER]\nhost=" + checkServer_.HostPort() + "\n");
    }
    void TearDown() override {
        window_.reset();  // the engine stops with the window
        *g_pUserSetting = saved_;
        g_pNetSetting->TaskMaxNum = savedLimit_;
        SetEngineIdStorePaths("", "");
        SetDebugLogFolder("");
        WindowTest::TearDown();
    }

    // Opens the window on the engine and adds the download of `bytes` from `source`.
    void Download(PacedHttpSource& source, const std::string& bytes,
                  const std::string& name = "game.bin") {
        const std::string hash = standin::ServePartHashes(checkServer_, bytes);
        standin::ServeSources(servers_, {source.Url()});
        // Only the engine's UDP port is the kernel's.
        if (!engine_) engine_ = enginetest::LoadTestBuildKestrel(engineSecondMs_);
        ASSERT_TRUE(engine_) << ::dlerror();
        window_ = std::make_unique<CUpAndDownDlg>(nullptr, *engine_);
        window_->SetDataFolder(QString::fromStdString(data_));
        window_->SetMainWindow(&mainWindow_);
        window_->SetTaskStrips(&strips_);
        window_->InitDialog();
        window_->resize(760, 520);
        window_->show();
        const std::string url = standin::ZefUrl(name, bytes.size(), hash);
        ASSERT_EQ(window_->AddDownload(QString::fromStdString(url), QString::fromStdString(saves_),
                                       "/g", 4),
                  1);
    }
    // Runs the window's poll pass (as its timer does, more often) until `done`.
    bool PollUntil(const std::function<bool()>& done, int limitMs = 180'000) {
        return testsupport::Eventually(
            [&] {
                QCoreApplication::processEvents();
                window_->RefreshDownloadRows();
                return done();
            },
            limitMs);
    }
    QString Cell(int column) const { return window_->DownloadingList()->GetItemText(0, column); }
    static std::vector<PacedHttpSource::Answer> Gets(const PacedHttpSource& source) {
        std::vector<PacedHttpSource::Answer> gets;
        for (const auto& answer : source.Answers())
            if (answer.method == "GET") gets.push_back(answer);
        return gets;
    }

    testsupport::TempDir dir_;
    std::string data_, saves_;
    standin::EngineServers servers_;
    standin::HttpServer checkServer_;
    MainWindowStub mainWindow_;
    StripStub strips_;
    std::unique_ptr<IKestrelEngine> engine_;  // outlives the window
    int engineSecondMs_ = 1000;               // the engine's own seconds unless a test says
    std::unique_ptr<CUpAndDownDlg> window_;
    USER_SETTING saved_;
    int32_t savedLimit_ = 3;
};

TEST_F(SlowDownload, StoppedWhenItsSourceWentAwayAndStartedAgainFromWhatItHolds) {
    // A source is waited for a minute of the engine's seconds: here 6 s.
    engineSecondMs_ = 100;
    for (const bool fromStrip : {false, true}) {
        SCOPED_TRACE(fromStrip ? "the strip's start" : "the start command of the button bar");
        const std::string bytes = RandomBytes(3 * kBlock + 10'000, fromStrip ? 2 : 1);
        const std::string name = fromStrip ? "strip.bin" : "bar.bin";
        PacedHttpSource source("/" + name, bytes);
        source.HoldAt(kBlock + kBlock / 2);
        ASSERT_TRUE(source.Start());
        Download(source, bytes, name);
        ASSERT_TRUE(source.WaitUntilHeld());
        source.GoAway();

        // Every source lost: the engine gives the download up, and the row and strip say so.
        ASSERT_TRUE(PollUntil([&] { return Cell(CUpAndDownDlg::kColSpeed) == "下载中断"; }));
        EXPECT_EQ(Cell(CUpAndDownDlg::kColState), "UpDown_State_Stop");
        EXPECT_EQ(Cell(CUpAndDownDlg::kColProgress), "49.1%");  // a block and a half are held
        const int32_t strip = static_cast<int32_t>(mainWindow_.lastStrip);
        EXPECT_EQ(strips_.text[strip], u"下载中断  270.0KB/549.8KB");
        EXPECT_EQ(strips_.state[strip], 0);  // its start button shows
        // It stays so while the source is away.
        for (int pass = 0; pass < 3; ++pass) window_->RefreshDownloadRows();
        EXPECT_EQ(Cell(CUpAndDownDlg::kColSpeed), "下载中断");
        if (!fromStrip) Screenshot(window_.get(), "transfer_window_stopped_download");
        const size_t before = Gets(source).size();

        source.Open();
        ASSERT_TRUE(source.ComeBack());
        if (fromStrip) {
            EXPECT_EQ(window_->OnTaskMessage(WM_TASK_START, static_cast<uintptr_t>(strip)), 0);
        } else {
            window_->DownloadingList()->setCurrentIndex(
                window_->DownloadingList()->model()->index(0, 0));
            window_->DownloadingList()->selectionModel()->select(
                window_->DownloadingList()->model()->index(0, 0),
                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            window_->OnListCommand(CUpAndDownDlg::kCmdStart);
        }
        ASSERT_TRUE(PollUntil([&] { return mainWindow_.completed > 0; }));
        EXPECT_EQ(ReadFile(saves_ + "/" + name), bytes);
        const auto gets = Gets(source);
        ASSERT_GT(gets.size(), before);
        for (size_t i = before; i < gets.size(); ++i)
            EXPECT_GE(gets[i].offset, kBlock + kBlock / 2) << "asked again for bytes it held";
        window_.reset();
        mainWindow_.completed = 0;
    }
}

TEST_F(SlowDownload, RunningTimeAndAverageSpeedCountFromTheStart) {
    using Clock = std::chrono::steady_clock;
    auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    // About 80 KB a second: bytes 20,000 at a time, a quarter of a second apart.
    const std::string bytes = RandomBytes(2 * kBlock + 100'000, 3);
    PacedHttpSource source("/game.bin", bytes);
    source.SetPace(20'000, std::chrono::milliseconds(250));
    source.HoldAt(0);  // no data until the row showed that it connects
    ASSERT_TRUE(source.Start());
    const Clock::time_point beforeAdd = Clock::now();
    Download(source, bytes);
    const Clock::time_point afterAdd = Clock::now();
    ASSERT_TRUE(PollUntil([&] { return Cell(CUpAndDownDlg::kColSpeed) == "正在连接..."; }));
    source.Open();
    // The running time is read in the polls: each poll's span bounds what it measured.
    QString useTime;
    Clock::time_point lastFrom, lastTo, doneFrom, doneTo;
    ASSERT_TRUE(testsupport::Eventually(
        [&] {
            const Clock::time_point from = Clock::now();
            QCoreApplication::processEvents();
            window_->RefreshDownloadRows();
            if (window_->DownloadingList()->GetItemCount() == 0) {
                doneFrom = from;
                doneTo = Clock::now();
                return true;
            }
            useTime = Cell(CUpAndDownDlg::kColUseTime);
            lastFrom = from;
            lastTo = Clock::now();
            return false;
        },
        180'000));
    ASSERT_EQ(mainWindow_.completed, 1);
    EXPECT_EQ(ReadFile(saves_ + "/game.bin"), bytes);
    const auto gets = Gets(source);
    ASSERT_FALSE(gets.empty());
    for (const auto& get : gets) EXPECT_FALSE(get.cut) << "a request was abandoned";
    EXPECT_EQ(source.BodyBytes(), bytes.size()) << "bytes went out twice";

    // The finished list's average speed gives back the running time, from the start to the
    // poll that saw the download finished.
    CSkinList* done = window_->DownloadedList();
    ASSERT_EQ(done->GetItemCount(), 1);
    const tagDownloadEdTaskInfo* record =
        window_->Store().GetDownloadedTask(static_cast<KestrelHandle>(done->GetItemData(0)));
    ASSERT_NE(record, nullptr);
    ASSERT_GT(record->AverageSpeed, 0u);
    EXPECT_EQ(done->GetItemText(0, CUpAndDownDlg::kColDoneSpeed).toStdU16String(), [&] {
        std::u16string text;
        FormatSpeed(static_cast<uint32_t>(record->AverageSpeed), text);
        return text;
    }());
    const double ran =
        static_cast<double>(bytes.size()) / static_cast<double>(record->AverageSpeed);
    EXPECT_GE(ran, seconds(doneFrom - afterAdd) - 0.01) << "average " << record->AverageSpeed;
    EXPECT_LE(ran, seconds(doneTo - beforeAdd) + 0.01) << "average " << record->AverageSpeed;
    // The transfer itself took most of it.
    EXPECT_LE(seconds(gets.back().lastByte - gets.front().firstByte), ran);

    // The row's running time, in whole seconds, as the last poll before the end wrote it.
    const QStringList parts = useTime.trimmed().split(':');
    ASSERT_EQ(parts.size(), 3) << useTime.toStdString();
    const int shown = parts[0].toInt() * 3600 + parts[1].toInt() * 60 + parts[2].toInt();
    EXPECT_GE(shown, static_cast<int>(seconds(lastFrom - afterAdd))) << useTime.toStdString();
    EXPECT_LE(shown, seconds(lastTo - beforeAdd)) << useTime.toStdString();
}

TEST_F(SlowDownload, ASourceWithOtherDataIsDroppedAndTheRowSaysTheDataWereWrong) {
    const std::string bytes = RandomBytes(2 * kBlock, 4);
    std::string other = bytes;
    other[kBlock + 7] ^= 0x20;
    PacedHttpSource source("/game.bin", other);
    ASSERT_TRUE(source.Start());
    Download(source, bytes);
    ASSERT_TRUE(PollUntil([&] { return Cell(CUpAndDownDlg::kColSpeed) == "数据错误"; }));
    EXPECT_EQ(Cell(CUpAndDownDlg::kColState), "UpDown_State_Stop");
    const int32_t strip = static_cast<int32_t>(mainWindow_.lastStrip);
    EXPECT_EQ(strips_.text[strip].substr(0, 4), u"数据错误");
    EXPECT_EQ(strips_.state[strip], 0);  // its start button shows
    Screenshot(window_.get(), "transfer_window_wrong_data");
    // Fetched twice (once may be a fault on the line) and dropped, not fetched again and again.
    EXPECT_EQ(source.BodyBytes(), 2 * other.size());
}

}  // namespace
}  // namespace transfertest
