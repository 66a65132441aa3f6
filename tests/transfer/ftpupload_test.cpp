// The FTP upload engine against a real FTP server (pyftpdlib) and the stand-in's game-info
// service: the remote name from the hash, the account from the service thread, resuming from what
// the server holds, server faults, the report, and stopping and deleting while threads run.

#include "uploadfixture.h"

#include "common/textutil.h"
#include "transfer/core/ftptask.h"
#include "transfer/core/ftpupload.h"

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <set>

#include <locale.h>
#include <string.h>

using uploadtest::UploadTest;

namespace {

// The C library's message for an error in the locale the environment names, as a server started
// by this process words it.
std::string ServerErrorText(int error) {
    locale_t environment = ::newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
    if (environment == static_cast<locale_t>(0)) return std::strerror(error);
    std::string text = ::strerror_l(error, environment);
    ::freelocale(environment);
    return text;
}

class FtpUploadTest : public UploadTest {
protected:
    UploadHandle Create(CFtpUpload& engine, const std::string& path, const std::string& extension,
                        uint8_t type = kUploadLocalFile) {
        return engine.CreateTask("ignored", WideToAnsi(u"星际远征"), WideToAnsi(u"介绍"), type,
                                 path, extension);
    }
    // The debug log's text, as its bytes lie in the file.
    std::string DebugLog() const {
        std::string log;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
            if (entry.path().string().find(".debug.txt") != std::string::npos)
                log += testsupport::ReadFile(entry.path().string());
        return log;
    }
};

TEST_F(FtpUploadTest, UploadsTheFileUnderItsHashAndReportsItOnceTheServerHoldsIt) {
    CCommonThread& service = StartPlatform();
    // Two parts and a bit: the remote name is the hash of the parts' hashes.
    const size_t size = 2 * kHashPartSize + 12345;
    const std::string path = MakeFile("game.rar", size);
    CFtpUpload engine(&service);
    const UploadHandle handle = Create(engine, path, "rar");
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(engine.GetTaskState(handle), kUploadStopped) << "set up, not started";
    EXPECT_EQ(engine.GetTaskSize(handle), size);
    ASSERT_TRUE(engine.StartTask(handle));
    EXPECT_EQ(engine.GetTaskSpeed(handle), 0u);

    std::set<int> states;
    ASSERT_TRUE(Eventually([&] {
        states.insert(engine.GetTaskState(handle));
        return engine.GetTaskState(handle) == kUploadFinished;
    })) << engine.GetTaskError(handle);
    EXPECT_TRUE(states.count(kUploadPreparing) || states.count(kUploadRunning));
    const std::string remote = RemoteName(path, "rar");
    EXPECT_EQ(engine.GetTaskRemoteName(handle), remote);
    EXPECT_EQ(ServerFile(remote), testsupport::ReadFile(path));
    EXPECT_EQ(engine.GetTaskDone(handle), size);
    EXPECT_EQ(Reports(), 1u);
    // The report names the file by its hash.
    uint8_t digest[kHashSize];
    ASSERT_TRUE(HashFile(path, digest, nullptr, nullptr));
    EXPECT_EQ(gameInfo_->RequestsWithCommand(1026)[0].message.substr(4, 16),
              std::string(reinterpret_cast<const char*>(digest), 16));
    // The slot request carried the file's size, names and extension.
    const auto slots = gameInfo_->RequestsWithCommand(1024);
    ASSERT_EQ(slots.size(), 1u);
    EXPECT_EQ(slots[0].message.substr(8, 16),
              std::string(reinterpret_cast<const char*>(digest), 16));
    EXPECT_NE(slots[0].message.find(WideToAnsi(u"星际远征")), std::string::npos);
    EXPECT_NE(slots[0].message.find(path), std::string::npos);
}

// Every log file the run wrote is read: the password the upload sent is in none of them,
// whether the server took it or refused the login.
TEST_F(FtpUploadTest, PasswordOfTheAccountNeverReachesTheLog) {
    struct Case {
        const char* name;
        std::string password;  // the account's; empty: the server's own
        int state;
        const char* logged;  // a protocol line the log holds
    };
    const Case cases[] = {
        {"logged in", "", kUploadFinished, "STOR"},
        {"login refused", "not-the-server's-pw", kUploadFailed, "530"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCommonThread& service = StartPlatform({}, c.password);
        const std::string sent = c.password.empty() ? server_->password() : c.password;
        const std::string path = MakeFile("pw.zip", 100000);
        {
            CFtpUpload engine(&service);
            const UploadHandle handle = Create(engine, path, "zip");
            ASSERT_TRUE(engine.StartTask(handle));
            ASSERT_TRUE(Eventually([&] { return engine.GetTaskState(handle) == c.state; }));
        }
        std::string log;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path()))
            if (entry.is_regular_file() && entry.path().string().find("ftp") == std::string::npos)
                log += testsupport::ReadFile(entry.path().string());
        EXPECT_NE(log.find(c.logged), std::string::npos) << "the protocol is logged";
        EXPECT_NE(log.find("USER " + server_->user()), std::string::npos);
        EXPECT_EQ(log.find(sent), std::string::npos);
    }
}

TEST_F(FtpUploadTest, StoppedHalfWayResumesWithRestFromWhatTheServerHolds) {
    testsupport::FtpServerOptions options;
    options.holdAfter = 1 << 20;  // the server reads no further: the stop comes in the middle
    options.logCommands = true;
    CCommonThread& service = StartPlatform(options);
    const size_t size = 16 << 20;  // more than the socket buffers hold besides
    const std::string path = MakeFile("half.rar", size, 7);
    const std::string remote = RemoteName(path, "rar");
    CFtpUpload engine(&service);
    const UploadHandle handle = Create(engine, path, "rar");
    ASSERT_TRUE(engine.StartTask(handle));
    // Stopped once the server writes the file (before that, the progress is the hashing's).
    ASSERT_TRUE(Eventually(
        [&] { return engine.GetTaskState(handle) == kUploadRunning && server_->HoldSeen(); }));
    ASSERT_TRUE(engine.StopTask(handle));
    EXPECT_EQ(engine.GetTaskState(handle), kUploadStopped);
    server_->Release();
    EXPECT_EQ(Reports(), 0u);
    // The server closes the file when it sees the connection end.
    uint64_t held = 0;
    ASSERT_TRUE(Eventually([&] {
        const uint64_t now = ServerSize(remote);
        const bool settled = now > 0 && now == held;
        held = now;
        return settled && testsupport::ReadFile(ftpRoot_ + "/" + remote).size() == now;
    }));
    ASSERT_GT(held, 0u);
    ASSERT_LT(held, size);

    ASSERT_TRUE(engine.StartTask(handle));
    ASSERT_TRUE(Eventually([&] { return engine.GetTaskState(handle) == kUploadFinished; }))
        << engine.GetTaskError(handle);
    EXPECT_NE(server_->CommandLog().find("REST " + std::to_string(held)), std::string::npos)
        << server_->CommandLog();
    EXPECT_EQ(ServerFile(remote), testsupport::ReadFile(path));
    EXPECT_EQ(Reports(), 1u);
}

// What the server holds before the upload, and what it refuses: the upload still ends with
// exactly the local file on the server.
TEST_F(FtpUploadTest, ResumePointsTheServerCannotServeStartOver) {
    struct Case {
        const char* name;
        size_t held;         // bytes already on the server, of the local file (or longer)
        bool longer;         // the server's file is longer than the local one
        const char* refuse;  // commands the server does not know
        bool sendsStor;      // whether anything is sent
    };
    const size_t size = 600000;
    const Case cases[] = {
        {"half there, REST refused", size / 2, false, "REST", true},
        {"longer than the local file", size + 5000, true, "", true},
        {"all there already", size, false, "", false},
    };
    int seed = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::FtpServerOptions options;
        options.refuse = c.refuse;
        options.logCommands = true;
        CCommonThread& service = StartPlatform(options);
        const std::string path = MakeFile("case.rar", size, ++seed);
        const std::string local = testsupport::ReadFile(path);
        const std::string remote = RemoteName(path, "rar");
        std::string before = local.substr(0, std::min(c.held, size));
        if (c.longer) before += std::string(c.held - size, 'x');
        testsupport::WriteFile(ftpRoot_ + "/" + remote, before);

        CFtpUpload engine(&service);
        const UploadHandle handle = Create(engine, path, "rar");
        ASSERT_TRUE(engine.StartTask(handle));
        ASSERT_TRUE(Eventually([&] { return engine.GetTaskState(handle) == kUploadFinished; }))
            << engine.GetTaskError(handle);
        EXPECT_EQ(ServerFile(remote), local);
        EXPECT_EQ(server_->CommandLog().find("STOR") != std::string::npos, c.sendsStor)
            << server_->CommandLog();
        EXPECT_EQ(Reports(), 1u);
        engine.DeleteAllTasks();
    }
}

// Faults of the server and of the platform: the run ends by itself, failed, with the reason and
// no thread left; nothing is reported done; once the fault is gone a start runs it to the end.
TEST_F(FtpUploadTest, FaultsFailTheTaskWithItsErrorAndAStartAfterwardsCompletesIt) {
    struct Case {
        const char* name;
        testsupport::FtpServerOptions options;
        bool slotTimesOut;  // the platform leaves the upload-slot request unanswered, once
        const char* error;  // part of the task's error
        bool recovers;      // the fault goes away
    };
    const size_t size = 3 << 20;
    testsupport::FtpServerOptions login, cut, full, dropped, noSize;
    login.refuseLogins = 1;
    cut.cutAfter = full.diskFullAfter = dropped.dropAfter = 1 << 20;
    cut.faultUploads = full.faultUploads = dropped.faultUploads = 1;
    noSize.refuse = "SIZE";
    const Case cases[] = {
        {"refused login", login, false, "530", true},
        {"data connection cut (426)", cut, false, "426", true},
        {"disk full (452)", full, false, "452", true},
        {"connection dropped without a reply", dropped, false, "连接中断", true},
        {"slot request timed out", {}, true, "申请上传空间失败", true},
        {"SIZE unknown", noSize, false, "500", false},
    };
    int seed = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCommonThread& service = StartPlatform(c.options);
        using standin::ReplyFault;
        if (c.slotTimesOut)
            gameInfo_->ScriptFaults({ReplyFault::Drop(), ReplyFault::Drop(), ReplyFault::Drop()});
        const std::string path = MakeFile("fault.rar", size, ++seed);
        const size_t threads = ThreadCount();
        CFtpUpload engine(&service);
        const UploadHandle handle = Create(engine, path, "rar");
        ASSERT_TRUE(engine.StartTask(handle));
        ASSERT_TRUE(Eventually([&] { return engine.GetTaskState(handle) == kUploadFailed; }))
            << engine.GetTaskState(handle);
        EXPECT_NE(engine.GetTaskError(handle).find(c.error), std::string::npos)
            << engine.GetTaskError(handle);
        EXPECT_EQ(engine.GetTaskError(handle).find('\r'), std::string::npos);
        // The log has the failure in its own encoding, the system code page, never in UTF-8.
        const std::string error = engine.GetTaskError(handle);
        if (!c.slotTimesOut) {
            EXPECT_NE(DebugLog().find("upload: " + WideToAnsi(Utf8ToWide(error))),
                      std::string::npos)
                << error;
        }
        EXPECT_EQ(DebugLog().find(error), std::string::npos) << error;
        EXPECT_EQ(engine.GetTaskSpeed(handle), 0u);
        // Only what the server holds is done (with SIZE unknown it confirmed every byte).
        if (c.recovers) {
            EXPECT_LT(engine.GetTaskDone(handle), size);
        }
        EXPECT_EQ(Reports(), 0u);
        EXPECT_TRUE(Eventually([&] { return ThreadCount() == threads; }))
            << "the failed run's threads end by themselves";

        ASSERT_TRUE(engine.StartTask(handle)) << "a failed task starts again";
        EXPECT_FALSE(engine.StartTask(handle)) << "a running task does not start twice";
        if (!c.recovers) {
            ASSERT_TRUE(Eventually([&] { return engine.GetTaskState(handle) == kUploadFailed; }));
            continue;
        }
        ASSERT_TRUE(Eventually([&] { return engine.GetTaskState(handle) == kUploadFinished; }))
            << engine.GetTaskError(handle);
        EXPECT_TRUE(engine.GetTaskError(handle).empty());
        EXPECT_TRUE(ServerFile(RemoteName(path, "rar")) == testsupport::ReadFile(path))
            << "the bytes differ";
        EXPECT_EQ(Reports(), 1u);
    }
}

// What real servers do to an upload: proftpd refuses to resume a stored file (the REST is taken,
// the STOR after it refused) and says no to a folder it may not write; a passive port may be
// closed; a full disk answers in two lines.  Each fails soon with the server's words where it
// had some, leaves no empty file, shows what the server holds, and the next start completes.
TEST_F(FtpUploadTest, RealServerRefusalsFailSoonWithTheirReasonAndTheNextStartCompletes) {
    struct Case {
        const char* name;
        bool daemon;  // proftpd; otherwise pyftpdlib with `options`
        testsupport::FtpDaemonOptions daemonOptions;
        testsupport::FtpServerOptions options;
        bool cutByDaemon;     // the daemon goes away in the middle and comes back
        const char* error;    // part of the task's error
        int failWithinMs;     // from the start to the failure (0: not checked)
        bool emptyFileLeft;   // whether the server may hold a file after the failure
        const char* recover;  // what a start afterwards meets: "" the same fault; "ok" none
        int serverErrno = 0;  // the server words its refusal with this error's message
    };
    testsupport::FtpDaemonOptions slowDaemon, unwritable;
    // Slow enough to be cut in the middle; the refused resume is proftpd's default.
    slowDaemon.extraConfig = "TransferRate STOR 4096\n";
    unwritable.extraConfig =
        "<Directory />\n  <Limit STOR>\n    DenyAll\n  </Limit>\n</Directory>\n";
    testsupport::FtpServerOptions noResume, closedPort, full;
    noResume.dropAfter = full.diskFullAfter = 1 << 20;
    noResume.faultUploads = full.faultUploads = 1;
    noResume.refuseResumedStore = true;
    closedPort.closedPassivePort = true;
    const Case cases[] = {
        {"proftpd cut in the middle, resume refused",
         true,
         slowDaemon,
         {},
         true,
         "连接中断",
         0,
         true,
         "ok"},
        {"pyftpdlib line dropped, resume refused",
         false,
         {},
         noResume,
         false,
         "连接中断",
         0,
         true,
         "ok"},
        {"proftpd unwritable folder",
         true,
         unwritable,
         {},
         false,
         "550 ",  // the refusal's code: proftpd words it in the locale it runs in
         15000,
         false,
         "",
         EPERM},
        {"closed passive port", false, {}, closedPort, false, "数据连接", 15000, false, ""},
        {"disk full, two-line reply",
         false,
         {},
         full,
         false,
         "Error during write to file",
         0,
         true,
         "ok"},
    };
    const size_t size = 12 << 20;
    int seed = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCommonThread& service =
            c.daemon ? StartPlatformWithDaemon(c.daemonOptions) : StartPlatform(c.options);
        const std::string path = MakeFile("real.rar", size, ++seed);
        const std::string remote = RemoteName(path, "rar");
        CFtpUpload engine(&service);
        const UploadHandle handle = Create(engine, path, "rar");
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(engine.StartTask(handle));
        if (c.cutByDaemon) {
            ASSERT_TRUE(Eventually([&] { return ServerSize(remote) >= (1u << 20); }));
            daemon_->Stop();
        }
        ASSERT_TRUE(Eventually([&] { return engine.GetTaskState(handle) == kUploadFailed; }))
            << engine.GetTaskState(handle);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - started)
                              .count();
        if (c.failWithinMs > 0) {
            EXPECT_LT(took, c.failWithinMs);
        }
        EXPECT_NE(engine.GetTaskError(handle).find(c.error), std::string::npos)
            << engine.GetTaskError(handle);
        if (c.serverErrno != 0) {
            // The daemon runs in this process's locale: its words reach the row whatever the
            // language (the row is UTF-8, as the C library's messages are here).
            EXPECT_NE(engine.GetTaskError(handle).find(ServerErrorText(c.serverErrno)),
                      std::string::npos)
                << engine.GetTaskError(handle);
        }
        EXPECT_EQ(std::filesystem::exists(ftpRoot_ + "/" + remote), c.emptyFileLeft);
        if (!c.cutByDaemon) {
            // What the server holds, not 0 and not what was in flight.
            EXPECT_EQ(engine.GetTaskDone(handle), ServerSize(remote));
        }
        if (c.cutByDaemon) {
            ASSERT_TRUE(daemon_->Start()) << daemon_->errorLog();
        }

        ASSERT_TRUE(engine.StartTask(handle));
        if (std::string(c.recover).empty()) {
            ASSERT_TRUE(Eventually([&] { return engine.GetTaskState(handle) == kUploadFailed; }));
            continue;
        }
        ASSERT_TRUE(Eventually([&] { return engine.GetTaskState(handle) == kUploadFinished; }))
            << engine.GetTaskError(handle);
        EXPECT_TRUE(ServerFile(remote) == testsupport::ReadFile(path)) << "the bytes differ";
        EXPECT_EQ(Reports(), 1u);
    }
}

TEST_F(FtpUploadTest, NetworkAddressIsNeverOpenedAsAFile) {
    CCommonThread& service = StartPlatform();
    // A file exists under the very text given as the address.
    const std::string path = MakeFile("looks-like-url.rar", 5000);
    CFtpUpload engine(&service);
    const UploadHandle handle = Create(engine, path, "", kUploadNetworkUrl);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(engine.GetTaskSize(handle), 0u);
    ASSERT_TRUE(engine.StartTask(handle));
    ASSERT_TRUE(Eventually([&] { return engine.GetTaskState(handle) == kUploadFailed; }));
    EXPECT_FALSE(engine.GetTaskError(handle).empty());
    EXPECT_EQ(engine.GetTaskDone(handle), 0u);
    EXPECT_EQ(SlotRequests(), 0u);
}

TEST_F(FtpUploadTest, UnreadableFileIsNeverStartedAndUnknownHandlesAreRefused) {
    CFtpUpload engine;
    const UploadHandle handle = Create(engine, dir_.File("missing.rar"), "rar");
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(engine.GetTaskState(handle), kUploadFailed);
    EXPECT_FALSE(engine.GetTaskError(handle).empty());
    EXPECT_FALSE(engine.StartTask(handle)) << "the refusal is the caller's answer";
    EXPECT_EQ(engine.GetTaskState(handle), kUploadFailed);
    EXPECT_EQ(Create(engine, dir_.File("x.rar"), "rar", 3), 0u);

    const UploadHandle unknown = handle + 1000;
    EXPECT_FALSE(engine.StartTask(unknown));
    EXPECT_FALSE(engine.StopTask(unknown));
    EXPECT_FALSE(engine.DeleteTask(unknown));
    EXPECT_EQ(engine.GetTaskState(unknown), 0);
    EXPECT_EQ(engine.GetTaskSize(unknown), 0u);
    EXPECT_TRUE(engine.IsValidTask(handle));
    EXPECT_TRUE(engine.DeleteTask(handle));
    EXPECT_FALSE(engine.IsValidTask(handle));
    EXPECT_NE(Create(engine, dir_.File("missing.rar"), "rar"), handle) << "ids are not reused";
}

TEST_F(FtpUploadTest, DeleteWhileUploadingEndsEveryThread) {
    testsupport::FtpServerOptions slow;
    slow.readLimit = 256 << 10;
    CCommonThread& service = StartPlatform(slow);
    const std::string first = MakeFile("one.rar", 8 << 20, 3);
    const std::string second = MakeFile("two.rar", 64 << 20, 4);
    const size_t before = ThreadCount();
    {
        CFtpUpload engine(&service);
        const UploadHandle uploading = Create(engine, first, "rar");
        const UploadHandle hashing = Create(engine, second, "rar");
        ASSERT_TRUE(engine.StartTask(uploading));
        // Past the hashing: the server is writing the file.
        const std::string remote = RemoteName(first, "rar");
        ASSERT_TRUE(Eventually([&] {
            return engine.GetTaskState(uploading) == kUploadRunning && ServerSize(remote) > 0;
        }));
        ASSERT_TRUE(engine.StartTask(hashing));
        EXPECT_GT(ThreadCount(), before + 2) << "a task thread and a range thread";
        ASSERT_TRUE(engine.DeleteTask(uploading));
        EXPECT_FALSE(engine.IsValidTask(uploading));
        EXPECT_EQ(ThreadCount(), before + 1) << "only the hashing task's thread is left";
        // The facade's end takes the rest.
    }
    EXPECT_EQ(ThreadCount(), before);
    EXPECT_EQ(Reports(), 0u);
}

// A server behind a slow link (about 12 KB/s, little buffered on its side): the progress counts
// what has reached the server, not what the local send buffer took, all the way to the end,
// and reads as complete only once the server has confirmed the file.
TEST_F(FtpUploadTest, ProgressFollowsWhatTheServerReceivedAndCompletesWithItsConfirmation) {
    testsupport::FtpServerOptions paced;
    paced.readLimit = 12 << 10;
    paced.receiveBuffer = 8 << 10;
    CCommonThread& service = StartPlatform(paced);
    const size_t size = 150 << 10;
    const std::string path = MakeFile("paced.rar", size, 9);
    CFtpUpload engine(&service);
    const UploadHandle handle = Create(engine, path, "rar");
    ASSERT_TRUE(engine.StartTask(handle));
    ASSERT_TRUE(Eventually([&] { return engine.GetTaskState(handle) == kUploadRunning; }));

    // What the server's kernel may hold for it besides what it read: its receive buffer (the
    // kernel doubles the size asked for) and one read.
    const uint64_t serverSide = 2 * paced.receiveBuffer + 4096;
    uint64_t lead = 0;
    uint64_t shown = 0;
    int shownBelowTheEnd = 0;  // samples that showed a figure between 50 % and 99.9 %
    bool unconfirmedComplete = false;
    ASSERT_TRUE(Eventually(
        [&] {
            // The figure first, then the server's count, which only grows meanwhile.
            const int state = engine.GetTaskState(handle);
            const uint64_t done = engine.GetTaskDone(handle);
            const uint64_t received = server_->ReceivedBytes();
            EXPECT_GE(done, shown) << "the figure never goes back";
            shown = done;
            if (done > received) lead = std::max(lead, done - received);
            if (state != kUploadFinished) {
                // One decimal of the percentage never reads 100.0 before the confirmation.
                if (done * 1000 > uint64_t{size} * 999) unconfirmedComplete = true;
                if (done * 2 > size) ++shownBelowTheEnd;
            }
            return state == kUploadFinished;
        },
        120000))
        << engine.GetTaskError(handle);
    EXPECT_LE(lead, serverSide) << "the figure ran ahead of the server";
    EXPECT_FALSE(unconfirmedComplete);
    EXPECT_GT(shownBelowTheEnd, 0) << "the second half was seen on its way";
    EXPECT_EQ(engine.GetTaskDone(handle), size);
    EXPECT_EQ(server_->ReceivedBytes(), size);
    EXPECT_EQ(ServerFile(RemoteName(path, "rar")), testsupport::ReadFile(path));
}

TEST(FtpAccount, OnlyAWellFormedAccountTextIsTaken) {
    struct Case {
        std::string text;
        bool ok;
        const char* host;
        uint16_t port;
    };
    const Case cases[] = {
        {"u:p@127.0.0.1:2121", true, "127.0.0.1", 2121},
        {"u:p@ftp://host.example:21", true, "host.example", 21},
        {"u:p:with:colons@h:21", true, "h", 21},
        {"", false, "", 0},
        {"u:p@h", false, "", 0},
        {"u:p@h:0", false, "", 0},
        {"u:p@h:99999", false, "", 0},
        {":p@h:21", false, "", 0},
        {"u:p@:21", false, "", 0},
        {"u:p@h/x:21", false, "", 0},
        {"u:p@h:21\r\nDELE x", false, "", 0},
        {"u:p w@h:21", false, "", 0},
        {"u:p@h:21" + std::string(600, '1'), false, "", 0},
    };
    for (const Case& c : cases) {
        CFtpTask::Account account;
        account.host = "untouched";
        EXPECT_EQ(CFtpTask::ParseAccount(c.text, account), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(account.host, c.host) << c.text;
            EXPECT_EQ(account.port, c.port) << c.text;
        } else {
            EXPECT_EQ(account.host, "untouched") << c.text;
        }
    }
}

}  // namespace
