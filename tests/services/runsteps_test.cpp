// The run-steps file: reading and writing its steps, and what may be started from it.

#include "services/runsteps.h"

#include "platform/privateprofile.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// The default "<missing>" sets an absent key apart from an empty one, so a check against "" also
// proves that the key was written.
std::string Value(const std::string& file, const std::string& section, const std::string& key) {
    return platform::GetPrivateProfileString(section, key, "<missing>", file);
}

TEST(RunSteps, CreateWritesOneStepThatRunsEveryTime) {
    TempDir dir;
    const std::string runFile = dir.File(kRunStepFileName);
    ASSERT_TRUE(CreateRunStepFile("bin/GAME.EXE", runFile));

    EXPECT_EQ(Value(runFile, "runstep", "count"), "1");
    EXPECT_EQ(Value(runFile, "step0", "file"), "bin/GAME.EXE");
    EXPECT_EQ(Value(runFile, "step0", "runParams"), "");
    // 0 stands for a step that runs every time, which is what a game with a single step needs.
    EXPECT_EQ(Value(runFile, "step0", "runtimes"), "0");
    EXPECT_EQ(Value(runFile, "step0", "slient"), "0");
    EXPECT_EQ(Value(runFile, "step0", "wait"), "0");
    EXPECT_EQ(ReadRunStepCount(runFile), 1);
}

TEST(RunSteps, ReadsStepsAndMakesTheLastOneTheGame) {
    TempDir dir;
    const std::string runFile = dir.File(kRunStepFileName);
    // In the file the first name starts with two backslashes. The last step gets values that do
    // not suit a game on purpose, to show which of them the reading replaces.
    WriteFile(runFile,
              "[runstep]\ncount=2\n"
              "[step0]\nfile=\\\\setup\\init.sh\nrunParams=-q \"a b\"\nruntimes=3\nslient=1\n"
              "wait=1\n"
              "[step1]\nfile=game.sh\nrunParams=\nruntimes=5\nslient=1\nwait=1\n");
    ASSERT_EQ(ReadRunStepCount(runFile), 2);
    // The caller sizes the vector from the step count; its last element is the one treated as the
    // game.
    std::vector<RUNSTEP> steps(2);
    ASSERT_TRUE(ReadRunSteps(runFile, steps));

    EXPECT_EQ(steps[0].file, "setup\\init.sh");  // leading backslashes dropped
    EXPECT_EQ(steps[0].runParams, "-q \"a b\"");
    EXPECT_EQ(steps[0].runtimes, 3);
    EXPECT_EQ(steps[0].slient, 1);
    EXPECT_EQ(steps[0].wait, 1);
    // The game is never hidden, never waited for and never used up, in memory and in the file.
    EXPECT_EQ(steps[1].runtimes, 0);
    EXPECT_EQ(steps[1].slient, 0);
    EXPECT_EQ(steps[1].wait, 0);
    EXPECT_EQ(Value(runFile, "step1", "slient"), "0");
    EXPECT_EQ(Value(runFile, "step1", "wait"), "0");
    // The run count is set to 0 in memory only and the file keeps its 5, while slient and wait are
    // corrected in the file too.
    EXPECT_EQ(Value(runFile, "step1", "runtimes"), "5");
}

TEST(RunSteps, RefusesStepsWithMissingOrBadNumbers) {
    struct Case {
        const char* step0;
        bool ok;
    } cases[] = {
        {"file=a.sh\nruntimes=0\nslient=0\nwait=0\n", true},
        {"file=a.sh\nslient=0\nwait=0\n", false},              // runtimes missing
        {"file=a.sh\nruntimes=0\nslient=2\nwait=0\n", false},  // slient not 0 or 1
        {"file=a.sh\nruntimes=0\nslient=0\nwait=-1\n", false},
        {"file=a.sh\nruntimes=0\nwait=0\n", false},  // slient missing
    };
    for (const Case& c : cases) {
        // Each case gets a fresh folder, since reading can also write to the file.
        TempDir dir;
        const std::string runFile = dir.File(kRunStepFileName);
        // The last step is sound in every case, so the result depends on the first step alone.
        WriteFile(runFile, std::string("[runstep]\ncount=2\n[step0]\n") + c.step0 +
                               "[step1]\nfile=game.sh\nruntimes=0\nslient=0\nwait=0\n");
        std::vector<RUNSTEP> steps(2);
        EXPECT_EQ(ReadRunSteps(runFile, steps), c.ok) << c.step0;
        // After a failed read the vector itself must also count as unusable, so a caller that
        // checks only the steps comes to the same verdict.
        EXPECT_EQ(RunStepsUsable(steps), c.ok) << c.step0;
    }
}

TEST(RunSteps, MissingTextsReadAsTheMarkers) {
    TempDir dir;
    const std::string runFile = dir.File(kRunStepFileName);
    WriteFile(runFile, "[runstep]\ncount=1\n[step0]\nruntimes=0\nslient=0\nwait=0\n");
    std::vector<RUNSTEP> steps(1);
    // Missing texts do not make the read fail as missing numbers do; the markers take their place.
    EXPECT_TRUE(ReadRunSteps(runFile, steps));
    EXPECT_EQ(steps[0].file, kMissingStepFile);
    EXPECT_EQ(steps[0].runParams, kMissingStepParams);
}

TEST(RunSteps, CountMustBeBackedByTheFile) {
    struct Case {
        const char* text;
        int count;
    } cases[] = {
        {"[runstep]\ncount=1\n[step0]\nfile=a\n", 1},
        {"[runstep]\ncount=0\n[step0]\nfile=a\n", 0},
        {"[runstep]\ncount=-3\n", 0},
        {"[step0]\nfile=a\n", 0},
        {"[runstep]\ncount=2000000000\n[step0]\nfile=a\n", 0},  // no file holds that many
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteFile(dir.File("run.dat"), c.text);
        // A count must fit the size of the file. 2000000000 steps cannot stand in a few dozen
        // bytes, and the answer is then 0 rather than the number of sections that are there.
        EXPECT_EQ(ReadRunStepCount(dir.File("run.dat")), c.count) << c.text;
    }
    TempDir dir;
    // A file that does not exist counts as one without steps.
    EXPECT_EQ(ReadRunStepCount(dir.File("missing.dat")), 0);
}

TEST(RunSteps, WriteRunTimesLeavesTheGameAlone) {
    TempDir dir;
    const std::string runFile = dir.File(kRunStepFileName);
    WriteFile(runFile,
              "[runstep]\ncount=3\n[step0]\nruntimes=1\n[step1]\nruntimes=4\n"
              "[step2]\nruntimes=7\n");
    std::vector<RUNSTEP> steps(3);
    steps[0].runtimes = -1;
    steps[1].runtimes = 3;
    // Reading sets the last step's run count to 0 in memory. Writing that back would wipe the 7 in
    // the file, so the last step must be left out.
    steps[2].runtimes = 0;
    ASSERT_TRUE(WriteRunTimes(runFile, steps));
    EXPECT_EQ(Value(runFile, "step0", "runtimes"), "-1");
    EXPECT_EQ(Value(runFile, "step1", "runtimes"), "3");
    EXPECT_EQ(Value(runFile, "step2", "runtimes"), "7");
}

TEST(RunSteps, SetRunStepFileKeepsTheFileButWritesRunTimes) {
    TempDir dir;
    const std::string runFile = dir.File(kRunStepFileName);
    EXPECT_FALSE(SetRunStepFile("NEW.EXE", runFile));  // no file
    WriteFile(runFile,
              "[runstep]\ncount=2\n[step0]\nfile=a.sh\nruntimes=2\nslient=0\nwait=0\n"
              "[step1]\nfile=OLD.EXE\nruntimes=0\nslient=0\nwait=0\n");
    // The call succeeds once the file can be read, yet the game's name stays as it was. The run
    // count of the first step is written back with the value just read, 2.
    EXPECT_TRUE(SetRunStepFile("NEW.EXE", runFile));
    EXPECT_EQ(Value(runFile, "step1", "file"), "OLD.EXE");
    EXPECT_EQ(Value(runFile, "step0", "runtimes"), "2");
}

// Both kinds of separator count and come out as "/". After the leading ones are dropped, each part
// must be a name: not empty, not "." and not "..". So "bin//game.sh" fails on its empty middle
// part and "bin/" on its empty last one, while "..." passes.
TEST(RunSteps, StepPathsStayInsideTheInstallFolder) {
    struct Case {
        const char* file;
        const char* path;  // null: refused
    } cases[] = {
        {"game.sh", "game.sh"},
        {"bin\\game.sh", "bin/game.sh"},
        {"\\bin\\game.sh", "bin/game.sh"},
        {"/bin/game.sh", "bin/game.sh"},  // leading separators only mark the folder's root
        {"..\\..\\evil.sh", nullptr},
        {"bin/../../evil.sh", nullptr},
        {"bin/./game.sh", nullptr},
        {"bin//game.sh", nullptr},
        {"bin/", nullptr},
        {"", nullptr},
        {"\\", nullptr},
        {"..", nullptr},
        {"...", "..."},  // an odd name, but a name
    };
    for (const Case& c : cases) {
        auto path = RelativeStepPath(c.file);
        if (c.path) {
            ASSERT_TRUE(path.has_value()) << c.file;
            EXPECT_EQ(*path, c.path) << c.file;
        } else {
            EXPECT_FALSE(path.has_value()) << c.file;
        }
    }
}

// Blanks and tabs separate arguments except inside quotes. The quotes are removed and may open in
// the middle of an argument, so -name="a b" becomes the single argument -name=a b. A backslash
// keeps a quote as a character, and an empty pair of quotes still gives an empty argument.
TEST(RunSteps, ParametersBecomeSeparateArguments) {
    struct Case {
        const char* params;
        std::vector<std::string> args;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"-a -b", {"-a", "-b"}},
        {"  -a\t-b  ", {"-a", "-b"}},
        {"\"two words\" x", {"two words", "x"}},
        {"-name=\"a b\"", {"-name=a b"}},
        {"\"\"", {""}},
        {"say \\\"hi\\\"", {"say", "\"hi\""}},
        {"a;rm -rf /", {"a;rm", "-rf", "/"}},  // no shell: ";" is just a character
    };
    for (const Case& c : cases) EXPECT_EQ(SplitRunParams(c.params), c.args) << c.params;
}

TEST(RunSteps, ExecuteRefusesAProgramOutsideAnAbsoluteFolder) {
    std::vector<RUNSTEP> steps(1);
    RunStepLaunch launch;
    // A relative program path would depend on the current folder of the process, so it is refused
    // here, and so are an empty and a relative install folder below.
    launch.file = "relative.sh";
    EXPECT_FALSE(ExecuteRunStep(steps, 0, launch));
    EXPECT_FALSE(launch.process.has_value());
    EXPECT_FALSE(StartRunStep("", steps, launch));
    EXPECT_FALSE(StartRunStep("games/x/", steps, launch));
}

TEST(RunSteps, StartRunsAStepWithItsArgumentsInItsFolder) {
    TempDir dir;
    const std::string folder = dir.path() + "/";
    ::mkdir((folder + "bin").c_str(), 0755);
    // The script puts each argument in brackets, so the log shows where one ends and the next
    // begins, and then adds its working folder.
    WriteFile(folder + "bin/step.sh",
              "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\" >> args.log; done\n"
              "echo >> args.log\npwd >> args.log\n");
    ::chmod((folder + "bin/step.sh").c_str(), 0755);
    std::vector<RUNSTEP> steps(1);
    steps[0].file = "bin\\step.sh";
    // No shell expands the parameters, so $HOME must arrive as these five characters.
    steps[0].runParams = "-x \"a b\" $HOME";
    steps[0].runtimes = 2;
    // With wait set, the call returns only after the script has ended, so the log is complete when
    // it is read.
    steps[0].wait = 1;
    RunStepLaunch launch;
    ASSERT_TRUE(StartRunStep(folder, steps, launch));
    ASSERT_TRUE(launch.process.has_value());
    EXPECT_TRUE(launch.processEnded);
    // A successful start uses up one of the two runs.
    EXPECT_EQ(steps[0].runtimes, 1);
    // The working folder is the program's own folder, bin, and not the install folder.
    EXPECT_EQ(ReadFile(folder + "bin/args.log"), "[-x][a b][$HOME]\n" + dir.path() + "/bin\n");
}

TEST(RunSteps, AFailedStartLeavesNoProcess) {
    TempDir dir;
    std::vector<RUNSTEP> steps(1);
    // The name itself is acceptable and the folder is absolute, so the start fails only because no
    // such file exists.
    steps[0].file = "missing.sh";
    steps[0].runtimes = 1;
    RunStepLaunch launch;
    EXPECT_FALSE(StartRunStep(dir.path(), steps, launch));
    EXPECT_FALSE(launch.process.has_value());
    EXPECT_EQ(steps[0].runtimes, 1);  // not used up by a start that did not happen
}

}  // namespace
