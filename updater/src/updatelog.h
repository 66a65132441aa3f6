#pragma once
// The updater's two logs, in the log folder (the current folder unless told otherwise):
// "Updater_Dll_Output.txt", the step log, and "Download_Record_Dll_Output.txt", written once a
// second by the record thread while packages download.  Each entry is appended as it stands (it
// is never used as a format) to a file opened for it and closed after it; an entry that cannot
// be written is dropped.  The password of every URL in an entry is masked.  Text is in the
// system code page (CP936).

#include <string>
#include <string_view>

namespace updater {

class UpdateLog {
public:
    explicit UpdateLog(std::string folder = {});

    // Appends UTF-8 text converted to CP936.
    void Step(std::string_view utf8) const;
    // Appends bytes unchanged (texts that came from the server).
    void StepRaw(std::string_view bytes) const;
    // Appends UTF-8 text converted to CP936 to the record log.
    void Record(std::string_view utf8) const;

    std::string StepLogPath() const;
    std::string RecordLogPath() const;

private:
    std::string folder_;  // CP936; empty: the current folder
};

}  // namespace updater
