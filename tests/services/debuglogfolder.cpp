// Linked into every services test: the debug log goes to a temporary folder of the test
// program's own, never into the build tree.  Tests that read the log point it at their own
// folder.

#include "common/debuglog.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class DebugLogInTempFolder : public ::testing::Environment {
public:
    void SetUp() override {
        dir_ = std::make_unique<testsupport::TempDir>();
        SetDebugLogFolder(dir_->path());
    }

private:
    std::unique_ptr<testsupport::TempDir> dir_;
};

[[maybe_unused]] ::testing::Environment* const kDebugLogFolder =
    ::testing::AddGlobalTestEnvironment(new DebugLogInTempFolder);

}  // namespace
