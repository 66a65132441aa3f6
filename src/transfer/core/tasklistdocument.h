#pragma once
// data/tasklist.xml: the one XML document that holds the four transfer lists, shared by the lists
// that the store owns.  Root Task_List with the sections DownloadIng, DownloadEd, UploadIng and
// UploadEd; each holds one Task_Item per task, its fields as child elements.
//
// Loading never loses tasks: a file that does not parse is moved aside to "<path>.broken", and
// every task item that could be parsed goes into the new file (when it cannot be moved aside, it
// is left alone and nothing is written in this run).  Saving is atomic.  The lists
// change the document in memory and save it when a record changed; bookkeeping that changes
// every second (running time) is marked unsaved and goes out with the next save.
//
// Not thread-safe; GUI thread only.

#include "platform/markup.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

inline constexpr const char* kTaskListRoot = "Task_List";
inline constexpr const char* kSectionDownloading = "DownloadIng";
inline constexpr const char* kSectionDownloaded = "DownloadEd";
inline constexpr const char* kSectionUploading = "UploadIng";
inline constexpr const char* kSectionUploaded = "UploadEd";

class CTaskListDocument {
public:
    // Loads the file at path (CP936).  Missing: a new document with the four empty sections,
    // saved.  Not parsable, unreadable, or not a task list: the file is moved to "<path>.broken",
    // the task items parsed from it are recovered into a new document, which is saved.  False
    // only for an empty path.
    bool Load(const std::string& path);

    // Goes to the section: Task_List, then the section as main position, added as the last child
    // of the root when missing (and then saved).  False when the document has no root.
    bool FindSection(std::string_view section);

    // Writes the document to its path now.  False when the file could not be written.
    bool Save();
    // The document changed in a way that is saved with the next Save.
    void MarkUnsaved() { unsaved_ = true; }
    // Saves when something is unsaved.
    bool SaveIfUnsaved();
    bool HasUnsaved() const { return unsaved_; }

    // Appends a Task_Item with these fields (name, text), in this order, to the end of the
    // section and saves.
    bool AppendItem(std::string_view section,
                    const std::vector<std::pair<std::string, std::string>>& fields);
    // Makes the first (or the last) Task_Item of the section whose field `key` reads `value`
    // (exact) the main position.
    bool FindItem(std::string_view section, std::string_view key, std::string_view value,
                  bool last = false);
    // Removes that item and saves; false when there is none.
    bool RemoveItem(std::string_view section, std::string_view key, std::string_view value,
                    bool last = false);

    platform::CMarkup& Markup() { return markup_; }
    const std::string& Path() const { return path_; }
    // What Load did with a broken file; empty when the file was sound or missing.
    const std::string& Recovery() const { return recovery_; }

private:
    void CreateEmpty();
    // The items of every Task_List root that the markup holds, by section, in a new document.
    void RecoverFrom(platform::CMarkup& parsed);

    platform::CMarkup markup_;
    std::string path_;
    std::string recovery_;
    bool unsaved_ = false;
    bool writable_ = true;  // false when a broken file could not be moved aside
};

// Reading and writing a Task_Item's fields; the item is the markup's main position.
std::string ItemField(platform::CMarkup& markup, std::string_view name);
// A number field: decimal with an optional sign; 0 when empty or not a number.  A value beyond
// 64 bits saturates.
int64_t ItemNumber(platform::CMarkup& markup, std::string_view name);
// Sets the field's text (adds the field when missing); true when the text changed.
bool SetItemField(platform::CMarkup& markup, std::string_view name, std::string_view text);
