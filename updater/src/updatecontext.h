#pragma once
// What the steps of an update share: the host's callbacks, the current status text, the step
// log, the program's paths and the mirror choice.  Used on the caller's thread only.

#include "updatelog.h"
#include "updaterapi.h"

#include <functional>
#include <string>
#include <string_view>

namespace updater {

// Where the library works.  The defaults are those of the running program; tests give their
// own so that parallel runs do not share a staging folder or logs.
struct UpdaterEnvironment {
    std::string programPath;           // CP936; empty: the running executable
    std::string logFolder;             // CP936; empty: the current folder
    std::function<unsigned()> random;  // picks mirrors; null: seeded from the clock at each pick
};

class UpdateContext {
public:
    explicit UpdateContext(UpdaterEnvironment environment);

    // A null callback (or param) keeps the one set before.
    void SetEventCallback(UpdateEventCallback callback, void* param);
    void SetStatusCallback(UpdateStatusCallback callback);
    void SetProgressCallback(UpdateProgressCallback callback);

    bool HasEventCallback() const { return event_ != nullptr; }
    void RaiseEvent(int code, void* info) const;
    // Reports a new status text (UTF-8, handed over in CP936) with a percentage.
    void Status(std::string_view utf8Text, int percent);
    // Reports a percentage under the current text.
    void Status(int percent);
    void Progress(const std::string& fileName, int speed, int fileSize, int fileReceived,
                  int totalSize, int totalReceived) const;

    const UpdateLog& log() const { return log_; }
    // The host program's full path and its folder (CP936, "/" separators).
    const std::string& programPath() const { return programPath_; }
    const std::string& programFolder() const { return programFolder_; }
    // Where packages are downloaded and unpacked: "<program folder>/Updater.staging".  (The
    // finishing program itself is "<program folder>/Updater", so the folder cannot take that
    // name.)
    std::string StagingFolder() const { return programFolder_ + "/Updater.staging"; }

    unsigned Random() const;

private:
    UpdateEventCallback event_ = nullptr;
    void* eventParam_ = nullptr;
    UpdateStatusCallback status_ = nullptr;
    UpdateProgressCallback progress_ = nullptr;
    std::string statusText_;  // CP936
    UpdateLog log_;
    std::string programPath_;
    std::string programFolder_;
    std::function<unsigned()> random_;
};

}  // namespace updater
