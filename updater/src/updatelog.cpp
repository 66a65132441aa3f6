/*
 * Appends entries to the step log and the record log. Step and Record convert UTF-8 first, StepRaw
 * does not, and they all end in Append, which masks URL passwords and opens and closes the file
 * for each entry.
 */
#include "updatelog.h"

#include "platform/codepage.h"
#include "platform/fileio.h"
#include "platform/urlmask.h"

#include <cstdio>

namespace updater {
namespace {

void Append(const std::string& path, std::string_view bytes) {
    std::FILE* file = platform::OpenStdFile(path, "a+e");
    if (!file) return;
    // The package list names its mirrors by URL; a password in one stays out of the log.
    const std::string masked = platform::MaskUrlPasswords(bytes);
    std::fwrite(masked.data(), 1, masked.size(), file);
    std::fclose(file);
}

}  // namespace

UpdateLog::UpdateLog(std::string folder) : folder_(std::move(folder)) {}

std::string UpdateLog::StepLogPath() const {
    // The slash is added only after a folder name; with an empty folder it would point to the file
    // system root.
    return (folder_.empty() ? std::string() : folder_ + "/") + "Updater_Dll_Output.txt";
}

std::string UpdateLog::RecordLogPath() const {
    return (folder_.empty() ? std::string() : folder_ + "/") + "Download_Record_Dll_Output.txt";
}

void UpdateLog::Step(std::string_view utf8) const {
    Append(StepLogPath(), platform::Cp936FromUtf8(utf8));
}

void UpdateLog::StepRaw(std::string_view bytes) const {
    Append(StepLogPath(), bytes);
}

void UpdateLog::Record(std::string_view utf8) const {
    Append(RecordLogPath(), platform::Cp936FromUtf8(utf8));
}

}  // namespace updater
