#pragma once
// Finding a list's engine handles again by URL, after the engine started or restarted: what both
// download lists do with their records.

#include "common/debuglog.h"
#include "common/textutil.h"
#include "platform/codepage.h"
#include "transfer/core/downloadinglist.h"

#include <algorithm>
#include <memory>
#include <vector>

// Each record asks the engine for its handle by its Url.  Dropped (its item removed through
// removeEntry(record, isDuplicate)) are a record with the Url of one kept before it, one whose Url
// the engine refuses, and one whose file the engine does not know (or, with dropDeleted, holds as
// deleted).  changed hears of every record that had a handle and got another or none.
template <class Record, class RemoveEntry>
void RediscoverHandles(std::vector<std::unique_ptr<Record>>& records, IKestrelEngine& engine,
                       bool dropDeleted, const HandleChanged& changed, RemoveEntry removeEntry) {
    std::vector<std::unique_ptr<Record>> kept;
    for (auto& record : records) {
        const KestrelHandle old = record->Handle;
        const bool duplicate = std::any_of(kept.begin(), kept.end(),
                                           [&](const auto& k) { return k->Url == record->Url; });
        std::optional<std::string> url = platform::NarrowPath(record->Url);
        KestrelHandle handle = 0;
        if (duplicate) {
            WriteDebugLogW(u"重复的任务已删除[url=%s]", record->Url.c_str());
        } else if (!url || engine.PPParseUrlDefaultFileName(*url, nullptr) < 0) {
            WriteDebugLogW(u"任务地址无效，已删除[url=%s]", record->Url.c_str());
        } else {
            handle = engine.PPRediscoveryHandle(*url);
            if (handle != 0 && dropDeleted && engine.PPGetDownloadStatus(handle) == kEngineDeleted)
                handle = 0;
            if (handle == 0)
                WriteDebugLogW(u"下载模块已不认识该任务，已删除[url=%s]", record->Url.c_str());
        }
        if (handle == 0) {
            // A duplicate's own item is the later one; the first stays with the first record.
            removeEntry(*record, duplicate);
        } else {
            record->Handle = handle;
            kept.push_back(std::move(record));
        }
        if (changed && old != 0 && old != handle) changed(old, handle);
    }
    records = std::move(kept);
}
