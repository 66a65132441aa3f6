#include "platform/sharedmemory.h"

#include "childprocess.h"
#include "tempdir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

using namespace platform;
using platformtest::HeldChild;
using platformtest::RunInChild;

namespace {

// Each test is a session of its own: its runtime folder holds its blocks.
class SharedMemoryTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("XDG_RUNTIME_DIR", tmp_.path().c_str(), 1); }
    std::string Name(const std::string& base) { return "Tovi Test " + base; }
    static std::string DevShm(const std::string& name) { return *SharedMemory::BlockPath(name); }
    testsupport::TempDir tmp_;
};

TEST_F(SharedMemoryTest, BlocksLiveInTheSessionsRuntimeFolder) {
    const std::string shm = tmp_.path() + "/tovi/shm/";
    EXPECT_EQ(SharedMemory::BlockPath("ToviClient Share Data"), shm + "ToviClient Share Data");
    EXPECT_EQ(SharedMemory::BlockPath("\xD3\xCE\xCF\xB7 A"),  // CP936 "游戏 A"
              shm + "\xE6\xB8\xB8\xE6\x88\x8F A");
    struct stat st {};
    ASSERT_EQ(::lstat(shm.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const std::vector<std::string> bad = {"", ".", "..", "a/b", std::string("a\0b", 3)};
    for (const std::string& name : bad) EXPECT_FALSE(SharedMemory::BlockPath(name)) << name;
}

// Two sessions of one user (two runtime folders) each have their own block of one name; a
// session never opens the other's.
TEST_F(SharedMemoryTest, TwoSessionsOfOneUserNeverShareABlock) {
    testsupport::TempDir otherSession;
    const std::string name = Name("Share Data");
    SharedMemory ours;
    ASSERT_TRUE(ours.Create(name, 8));
    ASSERT_NE(ours.Map(), nullptr);
    std::memcpy(ours.Data(), "session1", 8);

    EXPECT_EQ(RunInChild([&] {
                  ::setenv("XDG_RUNTIME_DIR", otherSession.path().c_str(), 1);
                  SharedMemory seen;
                  if (seen.Open(name) || errno != ENOENT) return 1;
                  SharedMemory theirs;  // the other session creates its own at once
                  if (!theirs.Create(name, 8) || !theirs.Map()) return 2;
                  std::memcpy(theirs.Data(), "session2", 8);
                  SharedMemory reread;
                  if (!reread.Open(name, false, 8) || !reread.Map()) return 3;
                  return std::memcmp(reread.Data(), "session2", 8) == 0 ? 0 : 4;
              }),
              0);
    SharedMemory reader;
    ASSERT_TRUE(reader.Open(name, false, 8));
    ASSERT_NE(reader.Map(), nullptr);
    EXPECT_EQ(std::memcmp(reader.Data(), "session1", 8), 0);
}

// The blocks' folder must be a private folder of ours: a link put in its place gives no block.
TEST_F(SharedMemoryTest, ALinkInPlaceOfTheBlocksFolderGivesNoBlock) {
    ASSERT_EQ(::chmod(tmp_.path().c_str(), 0700), 0);
    const std::string runtime = tmp_.path() + "/tovi";
    ASSERT_EQ(::mkdir(runtime.c_str(), 0755), 0);
    ASSERT_EQ(::symlink("/tmp", (runtime + "/shm").c_str()), 0);
    ::chmod(runtime.c_str(), 0700);
    SharedMemory block;
    EXPECT_FALSE(block.Create(Name("Linked"), 8));
    EXPECT_FALSE(SharedMemory::BlockPath(Name("Linked")));
}

// A "shm" that an earlier run under a loose umask left open to others is ours: it is narrowed to
// 0700 and used.  Anything else in its place (a link, a file, another user's folder) is refused
// and named, and left as it is.
TEST_F(SharedMemoryTest, ALooseBlocksFolderOfOursIsRepairedAndAForeignOneNamed) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> plant;
        FolderProblem problem;
        bool rootOnly;
    };
    const Case cases[] = {
        {"our folder left 0777",
         [](const std::string& p) {
             ::mkdir(p.c_str(), 0777);
             ::chmod(p.c_str(), 0777);
         },
         FolderProblem::kNone, false},
        {"a link to a folder of ours",
         [&](const std::string& p) { ::symlink(tmp_.path().c_str(), p.c_str()); },
         FolderProblem::kNotAFolder, false},
        {"a file", [](const std::string& p) { testsupport::WriteFile(p, "x"); },
         FolderProblem::kNotAFolder, false},
        {"a folder of another user",
         [](const std::string& p) {
             ::mkdir(p.c_str(), 0700);
             if (::chown(p.c_str(), platformtest::kNobody, platformtest::kNobody) != 0)
                 std::abort();
         },
         FolderProblem::kOtherOwner, true},
    };
    const std::string runtime = tmp_.path() + "/tovi";
    const std::string shm = runtime + "/shm";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.rootOnly && ::getuid() != 0) continue;  // acting as another user needs root
        std::filesystem::remove_all(runtime);
        ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
        c.plant(shm);
        const struct stat before = [&] {
            struct stat st {};
            ::lstat(shm.c_str(), &st);
            return st;
        }();

        const SharedMemory::FolderState state = SharedMemory::BlockFolderState();
        EXPECT_EQ(state.path, shm);
        EXPECT_EQ(state.problem, c.problem);
        SharedMemory block;
        EXPECT_EQ(block.Create(Name("Repair"), 8), c.problem == FolderProblem::kNone);
        struct stat after {};
        ASSERT_EQ(::lstat(shm.c_str(), &after), 0);
        if (c.problem == FolderProblem::kNone) {
            EXPECT_EQ(after.st_mode & 07777, 0700u);
        } else {
            EXPECT_EQ(after.st_mode, before.st_mode) << "left as it was";
            EXPECT_EQ(after.st_uid, before.st_uid);
        }
    }
    // A runtime folder that cannot be one is named itself.
    std::filesystem::remove_all(runtime);
    testsupport::WriteFile(runtime, "x");
    const SharedMemory::FolderState state = SharedMemory::BlockFolderState();
    EXPECT_EQ(state.path, runtime);
    EXPECT_EQ(state.problem, FolderProblem::kNotAFolder);
}

TEST_F(SharedMemoryTest, CreatedPrivateAndGoneWhenTheCreatorCloses) {
    const std::string name = Name("Share Data");
    SharedMemory block;
    ASSERT_TRUE(block.Create(name, 8));
    EXPECT_TRUE(block.IsCreator());
    struct stat st {};
    ASSERT_EQ(::stat(DevShm(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_EQ(st.st_size, 8);

    // Exclusive: a second creator fails while the first lives, in any process.
    SharedMemory second;
    EXPECT_FALSE(second.Create(name, 8));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(RunInChild([&] {
                  SharedMemory other;
                  return !other.Create(name, 8) && errno == EEXIST ? 0 : 1;
              }),
              0);

    block.Close();
    EXPECT_NE(::stat(DevShm(name).c_str(), &st), 0);
    SharedMemory reader;
    EXPECT_FALSE(reader.Open(name));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(second.Create(name, 8));  // the name is free again
}

TEST_F(SharedMemoryTest, WrittenByOneProcessReadByAnother) {
    const std::string name = Name("Answer");
    const std::string text = "\xD3\xCE\xCF\xB7|12|7";  // NUL-ended CP936 text
    SharedMemory block;
    ASSERT_TRUE(block.Create(name, 4096));
    uint8_t* data = block.Map();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(block.Map(), data);
    for (size_t i = 0; i < 4096; ++i) ASSERT_EQ(data[i], 0) << i;  // created zero-filled
    std::memcpy(data, text.c_str(), text.size() + 1);

    EXPECT_EQ(RunInChild([&] {
                  SharedMemory reader;
                  if (!reader.Open(name, true, 4096) || reader.Size() != 4096) return 1;
                  uint8_t* view = reader.Map();
                  if (!view || std::string(reinterpret_cast<char*>(view)) != text) return 2;
                  std::memcpy(view + 100, "reply", 6);  // and the creator sees a writer's change
                  return 0;
              }),
              0);
    EXPECT_STREQ(reinterpret_cast<char*>(data + 100), "reply");

    // Opening asks for at least as much as the block holds.
    SharedMemory small;
    EXPECT_FALSE(small.Open(name, false, 4097));
    EXPECT_EQ(errno, EINVAL);
    ASSERT_TRUE(small.Open(name, false, 4096));
    ASSERT_NE(small.Map(), nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(small.Data())), text);
}

TEST_F(SharedMemoryTest, StaleBlockOfADeadCreatorIsReplaced) {
    const std::string name = Name("Share Data");
    HeldChild creator([&] {
        auto* block = new SharedMemory;  // never closed: the creator is killed
        if (!block->Create(name, 8) || !block->Map()) return false;
        std::memset(block->Data(), 0xAB, 8);
        return true;
    });
    ASSERT_TRUE(creator.ready());
    SharedMemory reader;
    ASSERT_TRUE(reader.Open(name, false, 8));  // alive: readable
    reader.Close();

    creator.Kill();
    struct stat st {};
    ASSERT_EQ(::stat(DevShm(name).c_str(), &st), 0);  // left behind by the dead creator
    EXPECT_FALSE(reader.Open(name));                  // but a reader sees no block
    EXPECT_EQ(errno, ENOENT);

    SharedMemory next;
    ASSERT_TRUE(next.Create(name, 16));
    ASSERT_NE(next.Map(), nullptr);
    EXPECT_EQ(next.Size(), 16u);
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(next.Data()[i], 0) << i;
    EXPECT_TRUE(reader.Open(name, false, 16));
}

TEST_F(SharedMemoryTest, CreatorThatEndsNormallyRemovesItsBlock) {
    const std::string name = Name("Down Games");
    SharedMemory* held = nullptr;  // the child's own copy of this variable
    HeldChild creator([&] { return (held = new SharedMemory)->Create(name, 64); },
                      [&] {
                          delete held;  // a clean shut-down closes the block
                          return 0;
                      });
    ASSERT_TRUE(creator.ready());
    struct stat st {};
    EXPECT_EQ(::stat(DevShm(name).c_str(), &st), 0);
    EXPECT_EQ(creator.Release(), 0);
    EXPECT_NE(::stat(DevShm(name).c_str(), &st), 0);
}

// Another user's file under our name (left while the folder was open to others) is never read,
// and the next creator replaces it with a private block of ours.
TEST_F(SharedMemoryTest, BlockOfAnotherUserIsNeverOpenedAndIsReplacedByTheCreator) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const std::string name = Name("Share Data");
    const std::string object = *SharedMemory::BlockPath(name);  // our name, squatted
    const int fd = ::open(object.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fchown(fd, platformtest::kNobody, platformtest::kNobody), 0);
    ASSERT_EQ(::ftruncate(fd, 8), 0);
    ::close(fd);

    SharedMemory block;
    EXPECT_FALSE(block.Open(name, false, 8));
    EXPECT_EQ(errno, EACCES);
    ASSERT_TRUE(block.Create(name, 8));
    struct stat st {};
    ASSERT_EQ(::stat(DevShm(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    SharedMemory reader;
    EXPECT_TRUE(reader.Open(name, false, 8));
}

// What cannot be unlinked in the block's place fails the creation with the system's reason and
// is left as it was.
TEST_F(SharedMemoryTest, AFolderInTheBlocksPlaceFailsTheCreation) {
    const std::string name = Name("Share Data");
    const std::string object = *SharedMemory::BlockPath(name);
    ASSERT_EQ(::mkdir(object.c_str(), 0700), 0);
    SharedMemory block;
    errno = 0;
    EXPECT_FALSE(block.Create(name, 8));
    EXPECT_NE(errno, 0);
    EXPECT_NE(errno, EEXIST);  // not taken for a live creator's block
    struct stat st {};
    ASSERT_EQ(::stat(object.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The name is free again for the next try.
    ::rmdir(object.c_str());
    EXPECT_TRUE(block.Create(name, 8));
}

}  // namespace
