#include "platform/userdirs.h"
#include "tempdir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

using namespace platform;

TEST(UserDirs, RuntimeDirIsPrivateAndRefusesAFolderOpenToOthers) {
    testsupport::TempDir tmp;
    setenv("XDG_RUNTIME_DIR", tmp.path().c_str(), 1);
    auto dir = RuntimeDir();
    ASSERT_TRUE(dir);
    EXPECT_EQ(*dir, tmp.path() + "/tovi");
    struct stat st {};
    ASSERT_EQ(stat(dir->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Loosened permissions are tightened again.
    chmod(dir->c_str(), 0777);
    ASSERT_TRUE(RuntimeDir());
    ASSERT_EQ(stat(dir->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    setenv("XDG_CONFIG_HOME", tmp.path().c_str(), 1);
    EXPECT_EQ(ConfigDir(), tmp.path() + "/tovi");
}
