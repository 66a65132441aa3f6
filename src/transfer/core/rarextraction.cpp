/*
 * Walks an archive header by header and extracts each entry before reading the next header,
 * reporting to the callback along the way. Inside that walk a second loop repeats a failing entry
 * until it succeeds or an answer ends it. Once the archive is open, both loops end by break, so
 * control reaches the one close at the end.
 */
#include "transfer/core/rarextraction.h"

#include "platform/unrar.h"

#include <memory>
#include <vector>

namespace transfer {

int ExtractRarArchive(const char* archivePath, const char* destFolder, RarProgressCallback callback,
                      void* userData) {
    std::vector<char> comment(16384);
    platform::RarOpenArchiveData open{};
    open.archiveName = archivePath;
    open.openMode = platform::kRarOpenExtract;
    open.commentBuffer = comment.data();
    open.commentBufferSize = static_cast<unsigned>(comment.size());
    platform::RarHandle archive = platform::RAROpenArchiveEx(&open);
    if (!archive) return static_cast<int>(open.openResult);

    if (callback) callback(kRarMsgOpened, userData, nullptr);
    auto header = std::make_unique<platform::RarHeaderData>();
    int result;
    for (;;) {
        result = platform::RARReadHeader(archive, header.get());
        if (result != platform::kRarSuccess) break;

        // Sizes come as two 32-bit halves: high 1 and low 0 make 4294967296. The name points into
        // header, which the next read fills anew.
        tagRarEntryInfo info{header->fileName,
                             (uint64_t{header->unpSizeHigh} << 32) | header->unpSize,
                             (uint64_t{header->packSizeHigh} << 32) | header->packSize};
        if (callback) callback(kRarMsgEntryStart, userData, &info);

        bool aborted = false;
        for (;;) {
            int code =
                platform::RARProcessFile(archive, platform::kRarExtract, destFolder, nullptr);
            if (code == platform::kRarSuccess || !callback) break;  // nobody to ask: skip it
            tagRarEntryError error{code, header->fileName};
            int answer = callback(kRarMsgEntryError, userData, &error);
            if (answer == kRarAnswerSkip || answer == kRarAnswerIgnore) break;
            if (answer == kRarAnswerAbort) {
                aborted = true;
                break;
            }
        }
        // Sent before the abort check, so each start message is matched by a done message.
        if (callback) callback(kRarMsgEntryDone, userData, &info);
        if (aborted) {
            result = kRarAborted;
            break;
        }
    }
    // Running out of entries is the normal end and becomes success; other header codes are
    // returned as they are.
    if (result == platform::kRarEndArchive) {
        result = platform::kRarSuccess;
        if (callback) callback(kRarMsgArchiveEnd, userData, nullptr);
    }
    platform::RARCloseArchive(archive);
    return result;
}

}  // namespace transfer
