/*
 * Turns a game's run file into started programs and keeps the counts of remaining runs.
 * ReadRunStepCount gives the size of the list, ReadRunSteps fills it, and RunStepsUsable judges it
 * before StartRunStep walks it, calling ExecuteRunStep for each step whose runs are not used up.
 * The walk changes the counts only in memory, so WriteRunTimes has to follow it. One RunStepLaunch
 * is reused for the whole walk and holds at most the latest process; ReleaseRunStepProcess passes
 * an unfinished one to a detached waiting thread.
 */
#include "services/runsteps.h"

#include "platform/privateprofile.h"
#include "platform/process.h"

#include <thread>

namespace {

constexpr char kCountSection[] = "runstep";
constexpr size_t kMaxStepText = 259;  // as much as the platform's own reader takes

std::string StepSection(size_t index) {
    return "step" + std::to_string(index);
}

// At most kMaxStepText bytes, never half of a double-byte character.
std::string CutStepText(std::string text) {
    if (text.size() <= kMaxStepText) return text;
    size_t end = 0;
    // Walks whole characters from the front, since a trail byte cannot be told from a single one
    // by looking backwards. With 258 single bytes and then a double-byte character, 258 + 2
    // exceeds 259, so the text is cut to 258 bytes.
    while (end < text.size()) {
        size_t width = (static_cast<unsigned char>(text[end]) >= 0x81) ? 2 : 1;
        if (end + width > kMaxStepText) break;
        end += width;
    }
    text.resize(end);
    return text;
}

// A process nobody waits for any more is collected when it ends, so that it leaves no zombie.
void ReapInBackground(pid_t pid) {
    std::thread([pid] { platform::WaitProcess(pid); }).detach();
}

}  // namespace

int ReadRunStepCount(const std::string& runFile) {
    int count = platform::GetPrivateProfileInt(kCountSection, "count", 0, runFile);
    if (count < 1) return 0;
    // Only an upper bound: [runstep] is among the names too, so a count of 2 with just [step0]
    // passes here, and ReadRunSteps then fails on the missing runtimes.
    if (static_cast<size_t>(count) > platform::GetPrivateProfileSectionNames(runFile).size())
        return 0;
    return count;
}

bool CreateRunStepFile(const std::string& program, const std::string& runFile) {
    const std::string section = StepSection(0);
    bool ok = platform::WritePrivateProfileString(kCountSection, "count", "1", runFile);
    // The write stands left of "&& ok" so that it is still attempted after an earlier one failed.
    ok = platform::WritePrivateProfileString(section, "file", program, runFile) && ok;
    ok = platform::WritePrivateProfileString(section, "runParams", "", runFile) && ok;
    ok = platform::WritePrivateProfileString(section, "runtimes", "0", runFile) && ok;
    ok = platform::WritePrivateProfileString(section, "slient", "0", runFile) && ok;
    ok = platform::WritePrivateProfileString(section, "wait", "0", runFile) && ok;
    return ok;
}

bool ReadRunSteps(const std::string& runFile, std::vector<RUNSTEP>& steps) {
    for (size_t i = 0; i < steps.size(); ++i) {
        const std::string section = StepSection(i);
        RUNSTEP& step = steps[i];
        std::string file =
            platform::GetPrivateProfileString(section, "file", kMissingStepFile, runFile);
        size_t skip = file.find_first_not_of('\\');
        step.file = CutStepText(skip == std::string::npos ? std::string() : file.substr(skip));
        step.runParams = CutStepText(
            platform::GetPrivateProfileString(section, "runParams", kMissingStepParams, runFile));
        step.runtimes =
            platform::GetPrivateProfileInt(section, "runtimes", kMissingStepNumber, runFile);
        // Stopping early leaves the later steps with their default empty file, which
        // RunStepsUsable refuses, so a half-read list from a new vector is not mistaken for a
        // whole one.
        if (step.runtimes == kMissingStepNumber) return false;
        step.slient =
            platform::GetPrivateProfileInt(section, "slient", kMissingStepNumber, runFile);
        if (step.slient != 0 && step.slient != 1) return false;
        step.wait = platform::GetPrivateProfileInt(section, "wait", kMissingStepNumber, runFile);
        if (step.wait != 0 && step.wait != 1) return false;
    }
    if (steps.empty()) return false;
    RUNSTEP& last = steps.back();
    last.runtimes = 0;
    last.slient = 0;
    last.wait = 0;
    const std::string section = StepSection(steps.size() - 1);
    bool ok = platform::WritePrivateProfileString(section, "slient", "0", runFile);
    ok = platform::WritePrivateProfileString(section, "wait", "0", runFile) && ok;
    return ok;
}

bool WriteRunTimes(const std::string& runFile, const std::vector<RUNSTEP>& steps) {
    bool ok = true;
    // Written as i + 1 < size() because size() - 1 would wrap for an empty list. A one-step list
    // writes nothing and succeeds.
    for (size_t i = 0; i + 1 < steps.size(); ++i) {
        ok = platform::WritePrivateProfileString(StepSection(i), "runtimes",
                                                 std::to_string(steps[i].runtimes), runFile) &&
             ok;
    }
    return ok;
}

bool SetRunStepFile(const std::string& program, const std::string& runFile) {
    int count = ReadRunStepCount(runFile);
    if (count < 1) return false;
    std::vector<RUNSTEP> steps(count);
    ReadRunSteps(runFile, steps);
    steps.back().file = program;
    return WriteRunTimes(runFile, steps);
}

std::optional<std::string> RelativeStepPath(const std::string& file) {
    std::string path = file;
    // Separators are unified before the parts are checked, otherwise "..\x" would pass as one
    // harmless name. "\bin\run.exe" becomes "bin/run.exe"; "bin//x" and "bin/" fail on their empty
    // part.
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    size_t start = path.find_first_not_of('/');
    if (start == std::string::npos) return std::nullopt;
    path.erase(0, start);
    size_t begin = 0;
    for (;;) {
        size_t end = path.find('/', begin);
        std::string part = path.substr(begin, end == std::string::npos ? end : end - begin);
        if (part.empty() || part == "." || part == "..") return std::nullopt;
        if (end == std::string::npos) break;
        begin = end + 1;
    }
    return path;
}

bool RunStepsUsable(const std::vector<RUNSTEP>& steps) {
    for (const RUNSTEP& step : steps) {
        if (step.runtimes == kMissingStepNumber) return false;
        if ((step.slient != 0 && step.slient != 1) || (step.wait != 0 && step.wait != 1))
            return false;
        if (!RelativeStepPath(step.file)) return false;
    }
    return !steps.empty();
}

std::vector<std::string> SplitRunParams(const std::string& params) {
    std::vector<std::string> args;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (size_t i = 0; i < params.size(); ++i) {
        char c = params[i];
        // The escaped quote is tested before the plain one, so it neither opens nor closes a
        // group. inArgument is kept apart from current so that "" yields an empty argument: -a "b
        // c" "" gives three, the last one empty. An unclosed quote runs to the end of the text.
        if (c == '\\' && i + 1 < params.size() && params[i + 1] == '"') {
            current += '"';
            inArgument = true;
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
            inArgument = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inArgument) args.push_back(current);
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inArgument) args.push_back(current);
    return args;
}

bool ExecuteRunStep(std::vector<RUNSTEP>& steps, size_t index, RunStepLaunch& launch) {
    if (index >= steps.size()) return false;
    // The process started before is not waited for by anybody once this one replaces it.
    ReleaseRunStepProcess(launch);
    // StartRunStep leaves the file empty for an unusable path. The release above has already
    // cleared the process, so this failure cannot pass for the previous step's success.
    if (launch.file.empty() || launch.file.front() != '/') return false;

    std::vector<std::string> argv{launch.file};
    for (std::string& arg : SplitRunParams(launch.parameters)) argv.push_back(std::move(arg));
    platform::SpawnOptions options;
    options.workingDir = launch.directory;
    options.searchPath = false;
    auto pid = platform::SpawnProcess(argv, options);
    if (!pid) return false;
    launch.process = pid;

    RUNSTEP& step = steps[index];
    if (step.wait == 1) {
        platform::WaitProcess(*pid);
        launch.processEnded = true;
    }
    // The last permitted run goes from 1 to -1, because 0 would mean every start. A count of 3
    // becomes 2, and 0 stays. A failed start returns earlier and uses up no run.
    if (step.runtimes == 1) {
        step.runtimes = -1;
    } else if (step.runtimes > 1) {
        --step.runtimes;
    }
    return true;
}

void ReleaseRunStepProcess(RunStepLaunch& launch) {
    if (launch.process && !launch.processEnded) ReapInBackground(*launch.process);
    launch.process.reset();
    launch.processEnded = false;
}

bool StartRunStep(const std::string& installFolder, std::vector<RUNSTEP>& steps,
                  RunStepLaunch& launch) {
    if (installFolder.empty() || installFolder.front() != '/') return false;
    std::string folder = installFolder;
    if (folder.back() != '/') folder += '/';
    for (size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].runtimes == -1) continue;
        auto relative = RelativeStepPath(steps[i].file);
        launch.file = relative ? folder + *relative : std::string();
        // For an empty file rfind gives npos, and npos + 1 wraps to 0, so the directory is empty
        // too.
        launch.directory = launch.file.substr(0, launch.file.rfind('/') + 1);
        launch.parameters = steps[i].runParams;
        launch.hidden = steps[i].slient != 0;
        // The result is ignored on purpose of the walk: a helper step that fails does not keep the
        // game from starting, and only the last step executed decides the answer below.
        ExecuteRunStep(steps, i, launch);
    }
    return launch.process.has_value();
}
