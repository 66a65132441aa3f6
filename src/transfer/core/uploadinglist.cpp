/*
 * Keeps each unfinished upload in three places: a record here, a task in the engine under the
 * record's handle, and an item in the task-list file found by path. Starting, stopping and
 * deleting go to the engine first, and record and item follow only when it agrees. PollTask copies
 * the engine's progress into a record, and QueryTask also writes it to the item. Load rebuilds
 * records from the items and gives them new engine tasks; Clear ends the tasks but leaves the
 * items for the next Load.
 */
#include "transfer/core/uploadinglist.h"

#include "common/debuglog.h"
#include "common/textutil.h"
#include "platform/codepage.h"
#include "transfer/core/recordlookup.h"
#include "transfer/core/tasklistdocument.h"

#include <algorithm>
#include <chrono>
#include <climits>

namespace {

// Modes of UpdateTaskItem. Only kUpdateRemove is tested for; any other value refreshes the item.
constexpr int kUpdateStatus = 0;
constexpr int kUpdateRemove = 7;

// Engine states and record states share their numbers, so a known state passes through unchanged.
// An unknown one counts as failed.
uint8_t StatusFromEngine(int state) {
    switch (state) {
        case kUploadRunning:
        case kUploadFinished:
        case kUploadFailed:
        case kUploadWaiting:
        case kUploadStopped:
        case kUploadPreparing:
            return static_cast<uint8_t>(state);
        default:
            return kUploadFailed;
    }
}

}  // namespace

// Splits at the last dot of the last path part: "/a.b/clip.tar.gz" gives "clip.tar" and "gz". The
// folder is cut off first, so its dots do not count. Without a slash it returns false and leaves
// both outputs untouched.
bool SplitUploadFileName(const std::u16string& path, std::u16string& baseName,
                         std::u16string& extension) {
    const size_t slash = path.find_last_of(u"/\\");
    if (slash == std::u16string::npos) return false;
    const std::u16string file = path.substr(slash + 1);
    const size_t dot = file.rfind(u'.');
    baseName = dot == std::u16string::npos ? file : file.substr(0, dot);
    extension = dot == std::u16string::npos ? std::u16string() : file.substr(dot + 1);
    return true;
}

CUploadingList::CUploadingList(CCommonThread* service) : engine_(service) {}

// Clear may save into the document, so the document must still exist when the list is destroyed.
CUploadingList::~CUploadingList() {
    Clear();
}

tagUploadIngTaskInfo* CUploadingList::Find(UploadHandle handle) const {
    return FindRecordByHandle(records_, handle);
}

// Returns 0 when no task can be made: a local path without a slash or without an exact narrow
// form, or an unknown type. A network address is passed with empty base name and extension. Load
// calls this too, with an empty introduction, because items do not store one.
UploadHandle CUploadingList::CreateEngineTask(const tagUploadIngTaskInfo& record,
                                              const std::u16string& introduction) {
    const std::string name = WideToAnsi(record.Name);
    const std::string description = WideToAnsi(introduction);
    if (record.Type == kUploadLocalFile) {
        std::u16string base, extension;
        if (!SplitUploadFileName(record.FullPath, base, extension)) return 0;
        // The file is opened by this name: it must be the exact one.
        const std::optional<std::string> path = platform::NarrowPath(record.FullPath);
        if (!path) return 0;
        return engine_.CreateTask(WideToAnsi(base), name, description, kUploadLocalFile, *path,
                                  WideToAnsi(extension));
    }
    if (record.Type == kUploadNetworkUrl)
        return engine_.CreateTask({}, name, description, kUploadNetworkUrl,
                                  WideToAnsi(record.FullPath), {});
    return 0;
}

UploadHandle CUploadingList::AddTask(const std::u16string& name, const std::u16string& pathOrUrl,
                                     const std::u16string& introduction, uint8_t type) {
    auto record = std::make_unique<tagUploadIngTaskInfo>();
    record->Type = type;
    record->Name = name;
    record->FullPath = pathOrUrl;
    const UploadHandle handle = CreateEngineTask(*record, introduction);
    if (handle == 0) return 0;
    // The record joins the list only once the engine has started the task. A refused start gives
    // the task back, so neither a row nor an item is left behind.
    if (!engine_.StartTask(handle, type)) {
        engine_.DeleteTask(handle, 1);
        return 0;
    }
    record->Handle = handle;
    record->Status = kUploadRunning;
    record->Size = static_cast<int64_t>(engine_.GetTaskSize(handle));
    record->Speed = engine_.GetTaskSpeed(handle);
    record->StartTime = record->LastTick = Now();
    records_.push_back(std::move(record));
    // The local pointer was emptied by the move above, so the record is reached through the list.
    SaveTask(*records_.back());
    return handle;
}

void CUploadingList::SaveTask(const tagUploadIngTaskInfo& record) {
    if (!document_) return;
    document_->AppendItem(
        kSectionUploading,
        {{"StatusTag", std::to_string(record.Status)},
         {"UploadType", std::to_string(record.Type)},
         {"Handle", std::to_string(record.Handle)},
         {"Size", std::to_string(record.Size)},
         {"UploadedSize", std::to_string(record.UploadedSize)},
         {"StartTimeLow", std::to_string(static_cast<uint32_t>(record.StartTime))},
         {"StartTimeHigh", std::to_string(static_cast<uint32_t>(record.StartTime >> 32))},
         {"UseTime", std::to_string(record.UseTime)},
         {"Name", WideToUtf8(record.Name)},
         {"FullPath", WideToUtf8(record.FullPath)}});
}

// Returns whether the item was found, not whether anything changed. Lookup is by path, because
// after a restart the item still carries the handle of an earlier run. FindItem leaves the markup
// positioned on the item, which is what the SetItemField calls then edit.
bool CUploadingList::UpdateTaskItem(const tagUploadIngTaskInfo& record, int mode) {
    if (!document_) return false;
    if (mode == kUpdateRemove)
        return document_->RemoveItem(kSectionUploading, "FullPath", WideToUtf8(record.FullPath));
    if (!document_->FindItem(kSectionUploading, "FullPath", WideToUtf8(record.FullPath)))
        return false;
    platform::CMarkup& xml = document_->Markup();
    bool changed = SetItemField(xml, "StatusTag", std::to_string(record.Status));
    // Why it failed, so that the reason is still shown after a restart.
    const std::string error = WideToUtf8(record.Error);
    // Written when there is a reason, or when an old one has to be blanked; otherwise no empty
    // field is added. SetItemField stands left of the || so that it runs even when the status has
    // already changed.
    if (!error.empty() || !ItemField(xml, "Error").empty())
        changed = SetItemField(xml, "Error", error) || changed;
    // What the server holds goes out with the state, for the row after a restart.
    if (SetItemField(xml, "UploadedSize", std::to_string(record.UploadedSize)))
        document_->MarkUnsaved();
    if (SetItemField(xml, "UseTime", std::to_string(record.UseTime))) document_->MarkUnsaved();
    // The use time changes every second: it goes out with the next change of state.
    if (changed) document_->Save();
    return true;
}

bool CUploadingList::Load(CTaskListDocument& document) {
    // Runs before document_ is replaced, so unsaved changes still go to the document they belong
    // to.
    Clear();
    if (document.Path().empty()) return false;
    document_ = &document;
    if (!document.FindSection(kSectionUploading)) return true;
    platform::CMarkup& xml = document.Markup();
    xml.IntoElem();
    std::vector<std::unique_ptr<tagUploadIngTaskInfo>> loaded;
    while (xml.FindElem("Task_Item")) {
        const int64_t status = ItemNumber(xml, "StatusTag") & 0xFF;
        // The text is read besides the number so that an item without an upload type is refused,
        // whatever number the empty field yields.
        const std::string typeText = ItemField(xml, "UploadType");
        const int64_t type = ItemNumber(xml, "UploadType") & 0xFF;
        const int64_t handle = ItemNumber(xml, "Handle");
        const int64_t size = ItemNumber(xml, "Size");
        const int64_t uploaded = ItemNumber(xml, "UploadedSize");
        const int64_t low = ItemNumber(xml, "StartTimeLow");
        const int64_t high = ItemNumber(xml, "StartTimeHigh");
        const int64_t useTime = ItemNumber(xml, "UseTime");
        const std::u16string name = Utf8ToWide(ItemField(xml, "Name"));
        const std::u16string fullPath = Utf8ToWide(ItemField(xml, "FullPath"));
        const std::u16string error = Utf8ToWide(ItemField(xml, "Error"));
        const bool statusOk = status == kUploadRunning || status == kUploadFailed ||
                              status == kUploadWaiting || status == kUploadStopped;
        if (!statusOk || typeText.empty() ||
            (type != kUploadLocalFile && type != kUploadNetworkUrl) || handle <= 0 || size <= 0 ||
            uploaded < 0 || !IsFileTimeHalf(low) || !IsFileTimeHalf(high) || useTime < 0 ||
            name.empty() || fullPath.empty()) {
            WriteDebugLog("tasklist: uploading item not loaded [path=%s]",
                          ItemField(xml, "FullPath").c_str());
            continue;
        }
        auto record = std::make_unique<tagUploadIngTaskInfo>();
        record->Status = static_cast<uint8_t>(status);
        record->Type = static_cast<uint8_t>(type);
        record->Size = size;
        record->UploadedSize = uploaded;
        record->StartTime = static_cast<uint64_t>(low) | static_cast<uint64_t>(high) << 32;
        record->UseTime = useTime;
        record->Name = name;
        record->FullPath = fullPath;
        if (status == kUploadFailed) record->Error = error;
        loaded.push_back(std::move(record));
    }
    xml.OutOfElem();

    // The handle in the file belonged to an earlier run: each upload gets a new engine task.
    for (auto& record : loaded) {
        record->Handle = CreateEngineTask(*record, {});
        // An upload that gets no engine task stays listed with handle 0 and its stored status.
        if (record->Handle != 0) {
            // The task goes on from what the server held, and a failed one keeps its reason.
            engine_.RestoreTask(record->Handle, static_cast<uint64_t>(record->UploadedSize),
                                WideToUtf8(record->Error));
            record->Status = kUploadRunning;
            // Counting starts afresh here, so the time between two runs is not added to the use
            // time.
            record->LastTick = Now();
            record->Speed = engine_.GetTaskSpeed(record->Handle);
        }
        records_.push_back(std::move(record));
    }
    return true;
}

bool CUploadingList::StartTask(UploadHandle handle) {
    tagUploadIngTaskInfo* record = Find(handle);
    if (!record || !engine_.StartTask(handle, record->Type)) return false;
    // Moves the mark to now, so the time spent stopped is not counted as upload time.
    record->LastTick = Now();
    record->Status = kUploadRunning;
    UpdateTaskItem(*record, kUpdateStatus);
    return true;
}

bool CUploadingList::StopTask(UploadHandle handle) {
    tagUploadIngTaskInfo* record = Find(handle);
    if (!record || !engine_.StopTask(handle)) return false;
    const uint64_t now = Now();
    // Adds the stretch since the last mark, and only if the upload was running, so the status must
    // be read before it is overwritten. The comparison also keeps the unsigned subtraction from
    // wrapping when the clock was set back.
    if (record->Status == kUploadRunning && now > record->LastTick)
        record->UseTime += static_cast<int64_t>(now - record->LastTick);
    record->LastTick = now;
    record->Status = kUploadStopped;
    record->Speed = 0;
    UpdateTaskItem(*record, kUpdateStatus);
    return true;
}

bool CUploadingList::DeleteTask(UploadHandle handle, int flag) {
    tagUploadIngTaskInfo* record = Find(handle);
    // If the engine refuses, record and item both stay.
    if (!record || !engine_.DeleteTask(handle, flag)) return false;
    UpdateTaskItem(*record, kUpdateRemove);
    Erase(record);
    return true;
}

// Searches by address and reads the record only once it is found, so a pointer to a record already
// removed just gives false. Unlike DeleteTask, it goes on whatever the engine answers.
bool CUploadingList::RemoveTask(const tagUploadIngTaskInfo* record) {
    if (!record || std::none_of(records_.begin(), records_.end(),
                                [record](const auto& r) { return r.get() == record; }))
        return false;
    engine_.DeleteTask(record->Handle, 0);
    UpdateTaskItem(*record, kUpdateRemove);
    Erase(record);
    return true;
}

// The record must be in the list, as erase must not be given end(). It is destroyed here, so
// callers finish with its path and handle first.
void CUploadingList::Erase(const tagUploadIngTaskInfo* record) {
    records_.erase(std::find_if(records_.begin(), records_.end(),
                                [record](const auto& r) { return r.get() == record; }));
}

// Refreshes the record in memory only; the file is left to QueryTask. The order matters: the
// status decides the error text and the finish time, and the finish time bounds the use time.
bool CUploadingList::PollTask(UploadHandle handle, tagUploadIngTaskInfo* record) {
    if (!record) return false;
    record->Speed = engine_.GetTaskSpeed(handle);
    record->UploadedSize = static_cast<int64_t>(engine_.GetTaskDone(handle));
    // Kept to tell an upload that finished since the last poll from one whose last stretch was
    // already counted.
    const uint8_t before = record->Status;
    record->Status = StatusFromEngine(engine_.GetTaskState(handle));
    record->Error = record->Status == kUploadFailed ? Utf8ToWide(engine_.GetTaskError(handle))
                                                    : std::u16string();
    const uint64_t now = Now();
    if (record->Status == kUploadFinished && record->FinishTime == 0) {
        // The poll may come long after the server's confirmation (the list is polled only while
        // it is shown): the finish is dated by the confirmation.
        const auto since = engine_.GetTaskSinceComplete(handle).value_or(
            std::chrono::steady_clock::duration::zero());
        // Ticks are 100 ns, so a confirmation 3 seconds ago is 30,000,000 ticks. If the clock
        // reads no more than that, now is used instead of wrapping below zero.
        const auto ticks = static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100);
        record->FinishTime = now > ticks ? now - ticks : now;
    }
    // Time spent uploading: up to now, or up to the finish when it finished since the last poll.
    const bool uploaded = record->Status == kUploadRunning ||
                          (record->Status == kUploadFinished && before == kUploadRunning);
    // With the last poll at second 10, the finish at 14 and this poll at 60, 4 seconds are added,
    // not 50.
    const uint64_t until = record->Status == kUploadFinished ? record->FinishTime : now;
    if (uploaded && until > record->LastTick)
        record->UseTime += static_cast<int64_t>(until - record->LastTick);
    record->LastTick = now;
    // Finished is the engine's word alone: the byte count reaches the size while hashing too.
    if (record->Speed != 0 && record->UploadedSize < record->Size) {
        // Whole seconds first, then ticks: 1000 bytes left at 300 per second give 3 seconds, and
        // less than a second gives 0.
        record->RemainingTime =
            (record->Size - record->UploadedSize) / record->Speed * kTicksPerSecond;
    } else {
        record->RemainingTime = 0;
    }
    return true;
}

tagUploadIngTaskInfo* CUploadingList::QueryTask(UploadHandle handle) {
    tagUploadIngTaskInfo* record = Find(handle);
    if (!record) return nullptr;
    PollTask(handle, record);
    UpdateTaskItem(*record, kUpdateStatus);
    return record;
}

// Polls each returned record without touching the file. A result of zero or less skips the loop.
int CUploadingList::GetTasks(tagUploadIngTaskInfo** array, int capacity) {
    const int filled = FillRecordArray(records_, array, capacity);
    for (int i = 0; i < filled; ++i) PollTask(array[i]->Handle, array[i]);
    return filled;
}

// The engine's tasks end before the records go. Progress that UpdateTaskItem only marked as
// unsaved is written here.
void CUploadingList::Clear() {
    engine_.DeleteAllTasks();
    if (document_) document_->SaveIfUnsaved();
    records_.clear();
}
