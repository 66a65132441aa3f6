#pragma once
// The run-steps file "veradev.run.dat" that every installed game's folder holds, and starting a
// game through it.
//
// The file is an ini file:
//   [runstep]  count = number of steps, 1 or more
//   [step<i>]  file      = program to start, relative to the install folder
//              runParams = its command-line parameters
//              runtimes  = runs left: 0 every start, 1 one more start, n > 1 n more, -1 never again
//              slient    = 1 start hidden, 0 shown
//              wait      = 1 wait until the program ends before the next step, 0 go on
// The last step is the game itself: it always runs, never hidden, never waited for.
//
// Paths and texts are narrow system-code-page text; paths use "/".  Files written by the
// platform's Windows packagers use "\" in "file": it is read as "/".  A step whose program would
// lie outside the install folder (an absolute path, a ".." part) is never started.
//
// Programs are started with an argument vector, never through a shell: runParams is split into
// arguments at blanks, with double quotes grouping ("a b" is one argument, \" a literal quote).
// Starting hidden has no meaning for a Linux program and is not acted on.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr char kRunStepFileName[] = "veradev.run.dat";

// Values read for missing keys.
inline constexpr char kMissingStepFile[] = "ERROR_FILE_NAME";
inline constexpr char kMissingStepParams[] = "ERROR_RUN_PARAM";
inline constexpr int32_t kMissingStepNumber = 0x7FFFFFFF;

struct RUNSTEP {
    int32_t runtimes = 0;
    int32_t slient = 0;
    int32_t wait = 0;
    std::string file;  // relative to the install folder, "/" separators, no leading separator
    std::string runParams;
};

// How one step is started, and the process that was started last.
struct RunStepLaunch {
    std::string file;        // the program, inside the install folder
    std::string parameters;  // runParams
    std::string directory;   // working folder: the program's folder
    bool hidden = false;
    std::optional<pid_t> process;  // the process started last; none after a failed start
    bool processEnded = false;     // it was waited for already (the step's wait was 1)
};

// "runstep"/"count" of the file; 0 when it is missing, below 1, or above the number of sections
// the file holds (a count no file could back would only make room for steps that are not there).
int ReadRunStepCount(const std::string& runFile);

// Writes a one-step file that starts `program` (relative to the install folder) every time.
bool CreateRunStepFile(const std::string& program, const std::string& runFile);

// Reads steps.size() steps (the caller sizes the list from the count).  False when a step's
// runtimes is missing or its slient or wait is not 0 or 1; the steps after it keep their values.
// After the last step, that step's runtimes, slient and wait become 0 in memory and slient and
// wait are written as "0" into its section: the answer is then whether both writes succeeded.
bool ReadRunSteps(const std::string& runFile, std::vector<RUNSTEP>& steps);

// Writes "runtimes" of every step but the last; false when a write failed.
bool WriteRunTimes(const std::string& runFile, const std::vector<RUNSTEP>& steps);

// For an install folder that already holds a run file: reads its steps, sets the last step's
// program to `program` in the list (the file keeps its own), and writes the runtimes back.
bool SetRunStepFile(const std::string& program, const std::string& runFile);

// A step's "file" as a path below the install folder: "\" read as "/", leading separators
// dropped.  nullopt when it is empty, absolute after that, or holds a "." or ".." part or an
// empty part, so that joining it to the install folder cannot leave that folder.
std::optional<std::string> RelativeStepPath(const std::string& file);

// True when every step was read whole (runtimes given, slient and wait 0 or 1) and names a
// program inside the install folder.
bool RunStepsUsable(const std::vector<RUNSTEP>& steps);

// Starts every step whose runtimes is not -1, in order, from `installFolder` (absolute).  After
// a start, runtimes 1 becomes -1 and n > 1 becomes n - 1.  True when the last step that ran has
// started, that is when the game itself started; its process is then in `launch.process`.
bool StartRunStep(const std::string& installFolder, std::vector<RUNSTEP>& steps,
                  RunStepLaunch& launch);

// Starts the program `launch` describes for step `index` and waits for it when the step's wait
// is 1.  A failed start clears launch.process.
bool ExecuteRunStep(std::vector<RUNSTEP>& steps, size_t index, RunStepLaunch& launch);

// Leaves a process that was started and is still running to a background reaper, which collects
// it when it ends (for a caller that no longer waits for it).
void ReleaseRunStepProcess(RunStepLaunch& launch);

// runParams as arguments (see above).
std::vector<std::string> SplitRunParams(const std::string& params);
