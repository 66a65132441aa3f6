#include "ui/app/tvclientapp.h"

#include "common/debuglog.h"
#include "common/sharedata.h"
#include "platform/atomicfile.h"
#include "platform/codepage.h"
#include "platform/copydata.h"
#include "platform/fileio.h"
#include "platform/filelock.h"
#include "platform/logtext.h"
#include "platform/namedmutex.h"
#include "platform/platformsettings.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/sharedmemory.h"
#include "platform/updaterecord.h"
#include "services/appmessages.h"
#include "services/clientsetting.h"
#include "services/foldertree.h"
#include "skin/messagebox.h"
#include "skin/skin.h"
#include "transfer/core/engineids.h"
#include "ui/app/tvmaindlg.h"
#include "ui/app/updateprogress.h"
#include "ui/app/welcomethread.h"
#include "updaterapi.h"

#include <QApplication>
#include <QEventLoop>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

namespace {

// The mutexes' names stay the same in every build: clients recognise each other by them.
constexpr const char* kInstanceMutexName = "ToviClient Instance";
constexpr const char* kRunMutexName = "ToviClient Running";
// The bridge's class and where its registration names its library.
constexpr const char* kBridgeServerKey =
    "HKCU\\Software\\Classes\\CLSID\\{E7C5259E-52D0-459B-AA9D-41AD25E79AFD}\\InprocServer32";
constexpr const char* kRegisterTool = "tovi-regsvr32";
constexpr uint32_t kClientVersion = 9030716;
// The lock that the running client holds in its program folder's data/, relative to it.
constexpr const char* kDataLockFile = "data/client.lock";

std::unique_ptr<platform::NamedMutex> g_instanceMutex;
std::unique_ptr<platform::NamedMutex> g_runMutex;
std::unique_ptr<platform::SharedMemory> g_shareBlock;
// Held for the whole run: one client at a time uses a program folder's data/.
std::unique_ptr<platform::FileLock> g_dataLock;
std::string g_programPath;
std::string g_programFolder;
std::unique_ptr<CWelcomeThread> g_splash;
std::atomic<bool> g_bridgeUpdated{false};

// Log texts are in the system code page.
std::string Cp936(const char16_t* text) {
    return platform::Cp936FromUtf16(text);
}

// A small number for the log lines that name a handle.
unsigned HandleText(const void* object) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(object) & 0xFFFFFFFFu);
}

std::string BridgeLibraryPath() {
    return g_programFolder + "/" + kBridgeLibraryFileName;
}

// Runs the registration tool of the program folder with these arguments and waits for it.
void RunRegisterTool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), g_programFolder + "/" + kRegisterTool);
    int status = 0;
    platform::RunProgramArgv(arguments, std::string(), true, &status);
}

// The running client's window id in the block, or nullopt when the block is missing, stale or
// holds no valid record.
std::optional<uint32_t> RunningClientWindow() {
    platform::SharedMemory block;
    if (!block.Open(kShareDataBlockName, false, kShareDataSize)) return std::nullopt;
    const uint8_t* view = block.Map();
    if (view == nullptr) return std::nullopt;
    uint8_t bytes[kShareDataSize];
    std::memcpy(bytes, view, sizeof bytes);
    block.Unmap();
    return DecodeShareData(bytes, platform::PlatformSetting(platform::setting::kKeyPhrase));
}

// A start that can neither become the client nor reach the running one ends with a line in the
// log and a box, so that the user (or the page that started it) never waits on nothing.
void ReportStartFailure(const std::u16string& text) {
    WriteDebugLog("%s", Cp936(text.c_str()).c_str());
    // The start may end before it loads the skin; the box draws itself from it.
    if (g_pSkinManager == nullptr) InitSkinManager(QStringLiteral("res/face.xml"));
    PopupMessageBox(nullptr, QStringLiteral("提示"), QString::fromStdU16String(text), MB_OK);
}

// "文件夹 <path> <what is wrong>。" for the start's messages about a folder of the session.
std::u16string FolderProblemText(const std::string& utf8Path, platform::FolderProblem problem) {
    const char16_t* what = u"无法使用";
    switch (problem) {
        case platform::FolderProblem::kCannotCreate:
            what = u"无法创建";
            break;
        case platform::FolderProblem::kNotAFolder:
            what = u"不是文件夹（是文件或链接）";
            break;
        case platform::FolderProblem::kOtherOwner:
            what = u"属于其他用户";
            break;
        case platform::FolderProblem::kCannotRepair:
            what = u"对其他用户开放，且无法改为仅本用户可用";
            break;
        case platform::FolderProblem::kNone:
            break;
    }
    return u"文件夹 " + platform::Utf16FromUtf8(utf8Path) + u" " + what + u"。";
}

// Takes the lock of the program folder's data/.  A client of another session that holds it
// cannot be reached from here (the wake-up goes to this session's client only): the start says
// so and ends.
bool LockProgramData() {
    g_dataLock = std::make_unique<platform::FileLock>();
    if (g_dataLock->TryLock(kDataLockFile)) return true;
    if (errno == EWOULDBLOCK) {
        ReportStartFailure(u"Tovi已在本机的另一个会话中运行");
    } else {
        const std::string lockPath = platform::ProgramDir() + "/" + kDataLockFile;
        ReportStartFailure(u"Tovi无法启动：无法锁定数据文件 " + platform::Utf16FromCp936(lockPath) +
                           u"。");
    }
    return false;
}

}  // namespace

std::string RunningProgramPath() {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    return platform::StrictCp936FromUtf8(std::string_view(buffer, static_cast<size_t>(n)))
        .value_or(std::string());
}

const std::string& ProgramFolder() {
    return g_programFolder;
}

const std::string& ProgramPath() {
    return g_programPath;
}

void SetSplashProgress(int percent) {
    if (g_pWelcomeThread != nullptr) g_pWelcomeThread->SetProgress(percent);
}

int SetSplashText(const char16_t* text, int percent) {
    if (g_pWelcomeThread == nullptr) return 0;
    g_pWelcomeThread->SetProgress(percent);
    if (text != nullptr) g_pWelcomeThread->SetStatusText(QString::fromUtf16(text));
    return 0;
}

void EndSplash() {
    if (g_pWelcomeThread != nullptr) g_pWelcomeThread->Quit();
}

void CloseShareBlock() {
    if (!g_shareBlock || !g_shareBlock->IsOpen()) return;
    WriteDebugLog("CloseMapFile %x", HandleText(g_shareBlock.get()));
    g_shareBlock->Close();
}

int OnUpdateEvent(int code, void* info, void* /*param*/) {
    const UpdateProgressStep step = UpdateProgressFor(code, info);
    if (step.bridgeUpdated) g_bridgeUpdated = true;
    if (!g_splash) return 0;
    if (step.percent) g_splash->SetProgress(*step.percent);
    if (step.text) g_splash->SetStatusText(QString::fromStdU16String(*step.text));
    return 0;
}

CToviClientApp::CToviClientApp(QApplication& app, std::vector<std::string> arguments)
    : m_app(app), m_arguments(std::move(arguments)) {}

CToviClientApp::~CToviClientApp() {
    // A start that ended early leaves its splash and skin; both need the application object.
    g_splash.reset();
    ExitSkinManager();
}

bool CToviClientApp::InitApplication() {
    WriteDebugLog("=====================================================================");
    WriteDebugLog("App Init");
    platform::MakeDirs("data");
    platform::MakeDirs("data/img");
    platform::MakeDirs("data/info");

    if (!MakeSingleInstance()) return false;
    if (!LockProgramData()) return false;
    WriteDebugLog("CreateMutex %x!", HandleText(g_instanceMutex.get()));
    g_runMutex = std::make_unique<platform::NamedMutex>();
    g_runMutex->Create(kRunMutexName, true);

    g_shareBlock = std::make_unique<platform::SharedMemory>();
    if (!g_shareBlock->Create(kShareDataBlockName, kShareDataSize)) {
        const int error = errno;
        const auto folder = platform::SharedMemory::BlockFolderState();
        std::u16string text = u"Tovi无法启动：无法创建共享数据。";
        if (folder.problem != platform::FolderProblem::kNone) {
            text += FolderProblemText(folder.path, folder.problem);
        } else {
            // What stands in the block's place, and why it could not be replaced.
            const auto block = platform::SharedMemory::BlockPath(kShareDataBlockName);
            if (block) text += u"文件 " + platform::Utf16FromUtf8(*block) + u" ";
            text += platform::Utf16FromCp936(platform::SystemErrorText(error)) + u"。";
        }
        ReportStartFailure(text);
        return false;
    }

    if (CheckBridgeRegistration() && !Register()) return false;
    if (!InitSkinManager(QStringLiteral("res/face.xml"))) return false;

    g_splash = std::make_unique<CWelcomeThread>();
    g_splash->Start();
    LoadEngineUserIds();
    if (!CheckForUpdate()) return false;
    platform::MakeDirs("data");
    return true;
}

bool CToviClientApp::MakeSingleInstance() {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kInstanceWaitLimitMs);
    for (;;) {
        auto mutex = std::make_unique<platform::NamedMutex>();
        bool existed = false;
        if (!mutex->Create(kInstanceMutexName, true, &existed)) {
            // No private runtime folder: this start can neither run nor find the running client.
            const std::string runtime = platform::RuntimeDirPath();
            const auto narrow = platform::StrictCp936FromUtf8(runtime);
            ReportStartFailure(
                u"Tovi无法启动：无法使用本会话的运行文件夹。" +
                FolderProblemText(runtime, narrow ? platform::EnsurePrivateFolder(*narrow)
                                                  : platform::FolderProblem::kCannotCreate));
            return false;
        }
        if (!existed) {
            g_instanceMutex = std::move(mutex);
            return true;
        }
        WriteDebugLog("CreateMutex failed! %x!", HandleText(mutex.get()));
        bool running = false;
        if (auto window = RunningClientWindow()) {
            // The running client restores itself.  One that does not answer is ending or hangs:
            // this start keeps trying until it ends or the wait runs out.
            if (platform::CopyDataClient::Send(*window, platform::kWindowMessageKind,
                                               WM_MAINWND_SHOW, 0, {}, kWakeUpTimeoutMs)) {
                WriteDebugLog("%s", Cp936(u"新版Tovi已运行!").c_str());
                running = true;
            } else {
                WriteDebugLog("WM_MAINWND_SHOW to %u failed (%d)", *window, errno);
            }
        }
        if (!running) {
            platform::SharedMemory old;
            if (old.Open(kOldClientBlockName)) {
                WriteDebugLog("%s", Cp936(u"旧版Tovi已运行!").c_str());
                running = true;
            }
        }
        // The running client is still starting (its block is not written yet), or it is ending.
        if (!running) mutex->Lock(1000);
        mutex.reset();
        if (running) return false;
        if (std::chrono::steady_clock::now() >= deadline) {
            ReportStartFailure(u"Tovi已在运行，但没有响应，本次启动已取消。");
            return false;
        }
    }
}

bool CToviClientApp::CheckBridgeRegistration() {
    g_programFolder = platform::ProgramDir();
    g_programPath = g_programFolder + "/tovi";
    platform::Registry registry;
    registry.SetString(kToviRegistryKey, "App", g_programPath);
    if (auto autoRun = registry.GetU32(kToviRegistryKey, "AutoRun"))
        g_pUserSetting->AutoRun = static_cast<int32_t>(*autoRun);

    const auto registered = registry.GetString(kBridgeServerKey, "");
    if (!registered) return true;
    if (*registered == BridgeLibraryPath()) return false;
    WriteDebugLog("%s %s", Cp936(u"卸载tovibridge.dll").c_str(), registered->c_str());
    // Only a bridge library is ever loaded to unregister it: the value names a file of the
    // user's own registry, but nothing else of that name is run.
    const std::string& other = *registered;
    const auto slash = other.find_last_of('/');
    const auto info = platform::StatPath(other);
    if (!other.empty() && other.front() == '/' && slash != std::string::npos &&
        other.substr(slash + 1) == kBridgeLibraryFileName && info && !info->isDirectory)
        RunRegisterTool({"/u", "/s", other});
    return true;
}

bool CToviClientApp::Register() {
    WriteDebugLog("%s", Cp936(u"加载tovibridge.dll").c_str());
    const std::string handOver = g_programFolder + "/data/" + kBridgeLibraryFileName;
    if (!platform::PathExists(BridgeLibraryPath())) {
        if (auto bytes = platform::ReadWholeFile(handOver))
            platform::WriteFileAtomically(BridgeLibraryPath(), *bytes, 0755);
    }
    DeleteFileForce(handOver, true);
    // A program folder without the bridge (a build without it) is no error.
    if (platform::PathExists(BridgeLibraryPath())) RunRegisterTool({"/s", BridgeLibraryPath()});
    return true;
}

bool CToviClientApp::Unregister() {
    WriteDebugLog("%s", Cp936(u"卸载tovibridge.dll").c_str());
    if (platform::PathExists(BridgeLibraryPath())) RunRegisterTool({"/u", "/s", BridgeLibraryPath()});
    return true;
}

bool CToviClientApp::LoadEngineUserIds() {
    ReadEngineUserIds();
    return true;
}

int CToviClientApp::RunUpdateCheck() {
    SetCallbackParam(&OnUpdateEvent, nullptr);
    // An update installed into the program folder raised its version above the compiled-in one.
    const uint32_t version = platform::ProgramVersion(g_programFolder, kClientVersion);
    const int found = CheckVersion(1, static_cast<uint16_t>(EngineAffiliateId() & 0xFFFF), version,
                                   EngineUserId(), nullptr, 9, nullptr, nullptr);
    if (found != 1) return -1;
    return fnRunAutoUpdate(nullptr);
}

bool CToviClientApp::CheckForUpdate() {
    SetSplashText(u"检测更新...", 5);
    // The check runs on a worker while this thread keeps the splash painting.
    std::atomic<int> result{-1};
    QEventLoop loop;
    std::thread worker([&] {
        result = RunUpdateCheck();
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    if (result < 0) return true;

    // The finishing program waits for this process to end.
    if (g_bridgeUpdated) {
        Unregister();
        if (auto bytes = platform::ReadWholeFile(BridgeLibraryPath()))
            platform::WriteFileAtomically(
                g_programFolder + "/data/" + kBridgeLibraryFileName, *bytes, 0755);
        // A library still mapped by a browser can always be unlinked here; the prompt stays for
        // a file that cannot be removed (a read-only folder).
        while (platform::PathExists(BridgeLibraryPath()) &&
               !DeleteFileForce(BridgeLibraryPath(), true)) {
            PopupMessageBox(nullptr, QStringLiteral("自动更新提示"),
                            QStringLiteral("《Tovi》某些文件正被一些网页浏览器使用，请关闭这些浏览器后点击“确定”重试！"),
                            MB_OK);
        }
    }
    return false;
}

int CToviClientApp::InitInstance() {
    SetSplashText(u"正在启动...", 20);
    int code = 0;
    {
        CToviClientDlg dialog(g_programFolder, g_shareBlock.get());
        dialog.SetCommandLine(m_arguments);
        QObject::connect(&dialog, &QDialog::finished, &m_app, [this] { m_app.exit(0); });
        dialog.InitDialog();
        dialog.show();
        // The splash has ended; nothing calls it any more.
        g_splash.reset();
        code = m_app.exec();
        dialog.OnDestroy();
    }
    return code;
}

int CToviClientApp::ExitInstance() {
    ExitSkinManager();
    CloseShareBlock();
    g_runMutex.reset();
    if (g_instanceMutex) {
        WriteDebugLog("CloseMutex %x", HandleText(g_instanceMutex.get()));
        g_instanceMutex.reset();
    }
    WriteDebugLog("App Exit");
    g_dataLock.reset();
    return 0;
}
