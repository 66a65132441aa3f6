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

using namespace platform;
using platformtest::HeldChild;
using platformtest::RunInChild;

namespace {

// Shared-memory names are global to the user, so each run uses names of its own.
class SharedMemoryTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("XDG_RUNTIME_DIR", tmp_.path().c_str(), 1); }
    void TearDown() override {
        for (const auto& n : cleanup_) ::shm_unlink(n.c_str());
    }
    std::string Name(const std::string& base) {
        std::string name = "Tovi Test " + base + " " + std::to_string(::getpid());
        cleanup_.push_back(*SharedMemory::ObjectName(name));
        return name;
    }
    static std::string DevShm(const std::string& name) {
        return "/dev/shm" + *SharedMemory::ObjectName(name);
    }
    testsupport::TempDir tmp_;
    std::vector<std::string> cleanup_;
};

TEST_F(SharedMemoryTest, ObjectNamesFollowTheUserAndRefuseSlashes) {
    const std::string uid = std::to_string(::getuid());
    EXPECT_EQ(SharedMemory::ObjectName("ToviClient Share Data"), "/ToviClient_Share_Data." + uid);
    EXPECT_EQ(SharedMemory::ObjectName("ToviClient User Info"), "/ToviClient_User_Info." + uid);
    EXPECT_EQ(SharedMemory::ObjectName("\xD3\xCE\xCF\xB7 A"),  // CP936 "游戏 A"
              "/\xE6\xB8\xB8\xE6\x88\x8F_A." + uid);
    EXPECT_FALSE(SharedMemory::ObjectName(""));
    EXPECT_FALSE(SharedMemory::ObjectName("a/b"));
    EXPECT_FALSE(SharedMemory::ObjectName(std::string("a\0b", 3)));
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

TEST_F(SharedMemoryTest, BlockOfAnotherUserIsRefused) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const std::string name = Name("Share Data");
    const std::string object = *SharedMemory::ObjectName(name);  // our name, squatted
    ASSERT_EQ(RunInChild([&] {
                  if (!platformtest::BecomeNobody()) return 1;
                  int fd = ::shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
                  if (fd < 0 || ::fchmod(fd, 0666) != 0 || ::ftruncate(fd, 8) != 0) return 2;
                  return 0;
              }),
              0);

    SharedMemory block;
    EXPECT_FALSE(block.Open(name, false, 8));
    EXPECT_EQ(errno, EACCES);
    EXPECT_FALSE(block.Create(name, 8));
    EXPECT_EQ(errno, EACCES);
    // Left alone, not replaced.
    struct stat st {};
    ASSERT_EQ(::stat(DevShm(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, platformtest::kNobody);
}

}  // namespace
