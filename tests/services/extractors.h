#pragma once
// Extraction ports for the installation tests: the transfer manager's real RAR extraction port
// (as the program wires it), and a fake that plays a script of messages and results and
// records what the callback answered.

#include "services/extractionport.h"
#include "transfer/core/rarextractionport.h"

#include <mutex>
#include <string>
#include <vector>

namespace flowtest {

// The program's own extraction port.
using RarExtraction = transfer::RarExtractionPort;

// One step of a fake extraction: a message with its record's packed size or error code.
struct FakeStep {
    int message = 0;
    uint64_t packedSize = 0;
    int errorCode = 0;
};

class FakeExtraction : public IExtractionPort {
public:
    // Each run plays the steps and returns the next result (the last one repeats).
    std::vector<FakeStep> steps;
    std::vector<int> results{kExtractOk};

    int ExtractArchive(const std::string& archivePath, const std::string& folder,
                       ExtractProgressCallback callback, void* context) override {
        std::lock_guard lock(mutex_);
        folders_.push_back(folder);
        archives_.push_back(archivePath);
        for (const FakeStep& step : steps) {
            ExtractEntryInfo info{"entry.bin", step.packedSize, step.packedSize};
            ExtractEntryError error{step.errorCode, "entry.bin"};
            void* record = step.message == kExtractEntryError ? static_cast<void*>(&error)
                           : step.message == kExtractEntryStart || step.message == kExtractEntryDone
                               ? static_cast<void*>(&info)
                               : nullptr;
            const int answer = callback(step.message, context, record);
            if (step.message == kExtractEntryError) answers_.push_back(answer);
        }
        const size_t run = folders_.size() - 1;
        return results[run < results.size() ? run : results.size() - 1];
    }

    std::vector<std::string> folders() const {
        std::lock_guard lock(mutex_);
        return folders_;
    }
    std::vector<std::string> archives() const {
        std::lock_guard lock(mutex_);
        return archives_;
    }
    std::vector<int> answers() const {
        std::lock_guard lock(mutex_);
        return answers_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> folders_;
    std::vector<std::string> archives_;
    std::vector<int> answers_;
};

}  // namespace flowtest
