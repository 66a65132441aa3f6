#include "transfer/core/tasklistdocument.h"

#include "common/debuglog.h"
#include "platform/atomicfile.h"
#include "platform/codepage.h"
#include "platform/fileio.h"
#include "platform/logtext.h"
#include "platform/numberparse.h"

#include <array>
#include <charconv>
#include <climits>
#include <cstdint>

namespace {

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
constexpr std::array<const char*, 4> kSections = {kSectionDownloading, kSectionDownloaded,
                                                  kSectionUploading, kSectionUploaded};

}  // namespace

bool CTaskListDocument::Load(const std::string& path) {
    if (path.empty()) return false;
    path_ = path;
    recovery_.clear();
    unsaved_ = false;
    writable_ = true;
    if (markup_.Load(path)) {
        markup_.ResetPos();
        if (markup_.FindElem(kTaskListRoot)) {
            markup_.ResetPos();
            return true;
        }
    }
    // Decided on what happened, never on the error's text: that is in the user's language.
    using Failure = platform::CMarkup::Failure;
    const Failure failure = markup_.GetFailure();
    const std::string error = failure == Failure::kNone ? "no Task_List root" : markup_.GetError();
    // Missing, or blank: nothing to keep.
    if (failure == Failure::kFileMissing || failure == Failure::kEmptyDocument) {
        CreateEmpty();
        Save();
        return true;
    }

    // Keep the damaged file for whoever wants to look at it, then go on with what it held.  A
    // file that cannot be moved aside is never written over: this run keeps its lists in memory.
    RecoverFrom(markup_);
    recovery_ = error;
    // The reader's error is the system's message (UTF-8) or the parser's; the log is CP936.
    const std::string logged = platform::LogText(platform::Cp936FromUtf8(error));
    if (!platform::RenamePath(path, path + ".broken")) {
        writable_ = false;
        WriteDebugLog("tasklist: %s could not be read (%s) nor kept aside; not written this run",
                      path.c_str(), logged.c_str());
        return true;
    }
    WriteDebugLog("tasklist: %s could not be read (%s); kept as .broken, items recovered",
                  path.c_str(), logged.c_str());
    Save();
    return true;
}

void CTaskListDocument::CreateEmpty() {
    markup_.SetDoc(kDeclaration);
    markup_.AddElem(kTaskListRoot);
    markup_.IntoElem();
    for (const char* section : kSections) markup_.AddElem(section);
    markup_.OutOfElem();
    markup_.ResetPos();
}

void CTaskListDocument::RecoverFrom(platform::CMarkup& parsed) {
    std::array<std::string, kSections.size()> items;
    std::string others;
    parsed.ResetPos();
    while (parsed.FindElem(kTaskListRoot)) {
        parsed.IntoElem();
        while (parsed.FindElem()) {
            const std::string name = parsed.GetTagName();
            size_t known = 0;
            while (known < kSections.size() && name != kSections[known]) ++known;
            if (known == kSections.size()) {
                others += parsed.GetSubDoc();
                continue;
            }
            parsed.IntoElem();
            while (parsed.FindElem()) items[known] += parsed.GetSubDoc();
            parsed.OutOfElem();
        }
        parsed.OutOfElem();
    }
    std::string text = std::string(kDeclaration) + "<" + kTaskListRoot + ">";
    for (size_t i = 0; i < kSections.size(); ++i)
        text += std::string("<") + kSections[i] + ">" + items[i] + "</" + kSections[i] + ">";
    text += others + "</" + kTaskListRoot + ">";
    if (!markup_.SetDoc(text)) CreateEmpty();
    markup_.ResetPos();
}

bool CTaskListDocument::FindSection(std::string_view section) {
    markup_.ResetPos();
    if (!markup_.FindElem(kTaskListRoot)) return false;
    markup_.IntoElem();
    if (markup_.FindElem(section)) return true;
    // Missing: added at the end of the root.
    markup_.ResetMainPos();
    while (markup_.FindElem()) {
    }
    markup_.AddElem(section);
    Save();
    return true;
}

bool CTaskListDocument::AppendItem(std::string_view section,
                                   const std::vector<std::pair<std::string, std::string>>& fields) {
    if (!FindSection(section)) return false;
    markup_.IntoElem();
    while (markup_.FindElem()) {
    }
    markup_.AddElem("Task_Item");
    markup_.IntoElem();
    for (const auto& [name, text] : fields) markup_.AddElem(name, text);
    markup_.OutOfElem();
    markup_.OutOfElem();
    return Save();
}

bool CTaskListDocument::FindItem(std::string_view section, std::string_view key,
                                 std::string_view value, bool last) {
    if (!FindSection(section)) return false;
    markup_.IntoElem();
    int matches = 0;
    int index = 0;
    int lastMatch = -1;
    while (markup_.FindElem("Task_Item")) {
        if (ItemField(markup_, key) == value) {
            if (!last) return true;
            ++matches;
            lastMatch = index;
        }
        ++index;
    }
    if (matches == 0) return false;
    // The cursor never goes back: walk again up to the last match.
    markup_.ResetMainPos();
    for (int i = 0; i <= lastMatch; ++i) markup_.FindElem("Task_Item");
    return true;
}

bool CTaskListDocument::RemoveItem(std::string_view section, std::string_view key,
                                   std::string_view value, bool last) {
    if (!FindItem(section, key, value, last)) return false;
    markup_.RemoveElem();
    return Save();
}

bool CTaskListDocument::Save() {
    if (path_.empty() || !writable_) return false;
    if (!markup_.Save(path_)) {
        WriteDebugLog("tasklist: %s could not be written", path_.c_str());
        return false;
    }
    unsaved_ = false;
    return true;
}

bool CTaskListDocument::SaveIfUnsaved() {
    return !unsaved_ || Save();
}

std::string ItemField(platform::CMarkup& markup, std::string_view name) {
    markup.ResetChildPos();
    return markup.FindChildElem(name) ? markup.GetChildData() : std::string();
}

int64_t ItemNumber(platform::CMarkup& markup, std::string_view name) {
    const std::string field = ItemField(markup, name);
    std::string_view text = field;
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    constexpr platform::NumberRules kExact{.saturate = false, .bare = true};
    if (auto value = platform::ParseInteger<int64_t>(text, kExact)) return *value;
    // Unsigned text above the signed range (a FILETIME half never is; a size might be).
    if (auto big = platform::ParseInteger<uint64_t>(text, kExact))
        return static_cast<int64_t>(*big);
    return platform::ParseInteger<int64_t>(text, {.bare = true}).value_or(0);
}

bool SetItemField(platform::CMarkup& markup, std::string_view name, std::string_view text) {
    bool changed = true;
    markup.IntoElem();
    markup.ResetMainPos();
    if (markup.FindElem(name)) {
        changed = markup.GetData() != text;
        if (changed) markup.SetData(text);
    } else {
        // Appended at the end of the item.
        while (markup.FindElem()) {
        }
        markup.AddElem(name, text);
    }
    markup.OutOfElem();
    return changed;
}
