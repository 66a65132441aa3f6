/*
 * Checks a named mutex, backed by a lock file, that works between processes. Child processes try
 * the same name while the test holds, releases or closes it, and one child is killed while holding
 * it. The tests also cover which names are accepted, the permissions of the file, and that a
 * program started by the holder does not keep the lock.
 */
#include "platform/namedmutex.h"

#include "childprocess.h"
#include "platform/codepage.h"
#include "platform/process.h"
#include "tempdir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

using namespace platform;
using platformtest::HeldChild;
using platformtest::RunInChild;

namespace {

// Each test gets its own runtime folder, so lock files left by one test or used by a running
// program do not interfere. Child processes inherit the variable and look in the same place.
class NamedMutexTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("XDG_RUNTIME_DIR", tmp_.path().c_str(), 1); }
    std::string LockFile(const std::string& utf8Name) const {
        return tmp_.path() + "/tovi/" + utf8Name + ".lock";
    }
    testsupport::TempDir tmp_;
};

// Whether a fresh process can take the mutex right now.
int OtherProcessCanLock(const std::string& name) {
    // Returns 1 if the child got the lock and nobody held it, 0 if it did not, and 2 if Create
    // itself failed. The child's lock ends with it, so asking does not change the state.
    return RunInChild([&] {
        NamedMutex m;
        bool existed = false;
        if (!m.Create(name, true, &existed)) return 2;
        return m.IsLocked() && !existed ? 1 : 0;
    });
}

TEST_F(NamedMutexTest, NamesBecomePrivateLockFiles) {
    struct Case {
        std::string name;  // UTF-8
        bool valid;
    };
    const Case cases[] = {
        {"ToviClient Instance", true},
        {"Tovi 运行 互斥", true},
        {"Global\\Tovi", true},
        {"a/b", false},
        {"", false},
        {".", false},
        {"..", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NamedMutex m;
        // Starts with the opposite of the expected value, so that the checks below prove Create
        // wrote it. errno is cleared for the same reason.
        bool existed = true;
        errno = 0;
        // The name goes in as CP936, while LockFile looks for it in UTF-8, so finding the file
        // shows that the name was converted.
        EXPECT_EQ(m.Create(Cp936FromUtf8(c.name), true, &existed), c.valid);
        if (!c.valid) {
            EXPECT_EQ(errno, EINVAL);
            EXPECT_FALSE(existed);
            continue;
        }
        EXPECT_FALSE(existed);
        EXPECT_TRUE(m.IsLocked());
        struct stat st {};
        ASSERT_EQ(::stat(LockFile(c.name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // The mask keeps just the permission bits; 0600 lets the owner read and write and gives
        // others nothing.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

TEST_F(NamedMutexTest, SecondProcessSeesItHeldUntilReleased) {
    const std::string name = "ToviClient Instance";
    NamedMutex holder;
    bool existed = true;
    ASSERT_TRUE(holder.Create(name, true, &existed));
    EXPECT_FALSE(existed);
    ASSERT_TRUE(holder.IsLocked());

    // The other process is told the mutex already exists and does not get it.
    EXPECT_EQ(RunInChild([&] {
                  NamedMutex m;
                  bool seen = false;
                  if (!m.Create(name, true, &seen) || !seen || m.IsLocked()) return 1;
                  // The conditions run from left to right, so errno is read straight after the
                  // Lock that timed out. Each return code names the step that failed.
                  if (!m.IsHeld() || m.TryLock() || m.Lock(50) || errno != ETIMEDOUT) return 2;
                  NamedMutex opened;  // without creating, and without wanting it
                  if (!opened.Create(name, false, &seen) || !seen || opened.IsLocked()) return 3;
                  return 0;
              }),
              0);

    holder.Unlock();
    // The holder still has its object and the file is still there, yet the child must see existed
    // as false: it reports a mutex being held, not a file being present.
    EXPECT_EQ(OtherProcessCanLock(name), 1);
    ASSERT_TRUE(holder.TryLock());
    EXPECT_EQ(OtherProcessCanLock(name), 0);
    holder.Close();
    EXPECT_EQ(OtherProcessCanLock(name), 1);

    // Open finds only a mutex whose file exists.
    NamedMutex missing;
    EXPECT_FALSE(missing.Open("never created"));
    EXPECT_EQ(errno, ENOENT);
    // The file outlives Close, so the name can still be opened although nobody holds the mutex.
    EXPECT_TRUE(missing.Open(name));
}

TEST_F(NamedMutexTest, KillingTheHolderFreesIt) {
    const std::string name = "ToviClient Run";
    HeldChild holder([&] {
        // A local object would be destroyed when this function returns, before the test had its
        // turn; this one lasts as long as the child.
        auto* m = new NamedMutex;  // left to the kill
        bool existed = true;
        return m->Create(name, true, &existed) && !existed && m->IsLocked();
    });
    ASSERT_TRUE(holder.ready());

    NamedMutex waiter;
    bool existed = false;
    ASSERT_TRUE(waiter.Create(name, true, &existed));
    EXPECT_TRUE(existed);
    EXPECT_FALSE(waiter.IsLocked());
    // Confirms that the mutex is really held before the kill, so the later success can be put down
    // to the holder's death.
    EXPECT_FALSE(waiter.Lock(30));

    // A waiter with a time-out gets the mutex once the holder is killed.
    std::thread killer([&] { holder.Kill(); });
    EXPECT_TRUE(waiter.Lock(60000));
    // Must be joined before it goes out of scope, because destroying a joinable std::thread ends
    // the program.
    killer.join();
    EXPECT_TRUE(waiter.IsLocked());
}

TEST_F(NamedMutexTest, ProgramsStartedByTheHolderDoNotKeepIt) {
    const std::string name = "ToviClient Instance";
    NamedMutex holder;
    ASSERT_TRUE(holder.Create(name, true));
    ASSERT_TRUE(holder.IsLocked());
    // The child is still running when the mutex is closed. Had it inherited the lock, the check
    // would give 0 instead of 1.
    auto pid = SpawnProcess({"sleep", "60"});
    ASSERT_TRUE(pid);
    holder.Close();  // as if the holder ended while the game it started runs on
    EXPECT_EQ(OtherProcessCanLock(name), 1);
    ::kill(*pid, SIGKILL);
    // Collects the killed child so that no zombie remains. Without the kill before it, this would
    // wait for the sleep to finish.
    WaitProcess(*pid);
}

}  // namespace
