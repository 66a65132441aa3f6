/*
 * Two interchangeable IKestrelEngine implementations share CallLog as a base, so a test reads the
 * order of calls from the same object it handed out as the engine. In the fake, files enter the
 * map through Know or PPNewDownload, change status in PPInit, PPRunDownload and PPPauseDownload,
 * and leave through PPDeleteDownload. PPInit must succeed before PPNewDownload or
 * PPRediscoveryHandle gives out a handle, and handles taken earlier must then be looked up again
 * by URL. Nothing here locks, so use from several threads needs outside ordering.
 */
#pragma once
// Engines for the store's tests.  FakeKestrel keeps its files in memory the way libkestrel.so
// keeps its known files: they outlive PPClose, and every PPInit hands out new handles.
// RecordingKestrel passes every call to another engine (the real library) and records it.  Both
// keep the calls as text ("PPInit", "SetOption(1,10)", "PPRunDownload") for order checks.

#include "transfer/core/kestrelengine.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace transfertest {

class CallLog {
public:
    std::vector<std::string> calls;
    void Record(std::string call) { calls.push_back(std::move(call)); }
    // The calls from the first one named `from` on (or all of them), without queries.
    std::vector<std::string> Since(const std::string& from) const {
        // The whole text must match, arguments included, as in "SetOption(1,10)". A `from` that
        // was never recorded gives an empty result.
        auto it = std::find(calls.begin(), calls.end(), from);
        std::vector<std::string> out;
        // rfind with position 0 can match only at the start, so this is a prefix test.
        // PPRediscoveryHandle passes it and stays in the result.
        for (; it != calls.end(); ++it)
            if (it->rfind("PPGet", 0) != 0 && it->rfind("PPParse", 0) != 0) out.push_back(*it);
        return out;
    }
};

class FakeKestrel : public IKestrelEngine, public CallLog {
public:
    struct File {
        std::string url;
        std::string savePath;
        uint64_t size = 0;
        // A file made by PPNewDownload keeps this default, so it counts as running without a
        // PPRunDownload.
        uint8_t status = kEngineRunning;
        // The fake never changes speed or downloaded itself; a test sets them through `files` or
        // FileOf.
        int speed = 0;
        uint64_t downloaded = 0;
    };

    bool initResult = true;
    bool runResult = true;
    uint64_t assignedId = 0;  // what PPRun hands back for an id of 0
    bool refuseNewFiles = false;  // PPNewDownload of a file it does not know fails
    bool initialised = false;
    std::map<KestrelHandle, File> files;

    // A ZEF URL for a name and size, with a hash made from the name.
    static std::string Url(const std::string& name, uint64_t size = 1000) {
        // The name must not be empty, since its size is the divisor. Digit i is (character + i) %
        // 16: for "a" (97) the hash begins 1, 2, 3 and wraps to 0 after f.
        std::string hash;
        for (size_t i = 0; i < 32; ++i)
            hash += "0123456789abcdef"[(name[i % name.size()] + i) % 16];
        return "ZEF://" + name + "&" + std::to_string(size) + "&" + hash + "=";
    }
    // The handle of the file with that URL, or 0.
    KestrelHandle HandleOf(const std::string& url) const {
        // The map is ordered by handle, so if Know added one URL twice the older entry is found.
        for (const auto& [handle, file] : files)
            if (file.url == url) return handle;
        return 0;
    }
    // The pointer holds until the file is deleted or the next successful PPInit, which rebuilds
    // the map.
    File* FileOf(KestrelHandle handle) {
        auto it = files.find(handle);
        return it == files.end() ? nullptr : &it->second;
    }
    // A file the engine knows from an earlier run.
    KestrelHandle Know(const std::string& url, uint8_t status = kEnginePaused) {
        // Works before PPInit and leaves no trace in the log. The save path stays empty, and the
        // returned handle is stale after the next PPInit.
        File file;
        file.url = url;
        file.status = status;
        file.size = SizeOf(url);
        files[next_] = file;
        return next_++;
    }

    bool PPInit(const std::string& dataFolder, const std::string& hashKind) override {
        Record("PPInit");
        // Kept before the result is decided, so LastInit also shows the arguments of a failed
        // attempt.
        lastInit_ = {dataFolder, hashKind};
        if (!initResult) return false;
        initialised = true;
        // Known files are loaded again under new handles; running tasks come back paused.
        std::map<KestrelHandle, File> renewed;
        // A second map is needed: new handles are higher than the old ones, so inserting into
        // `files` here would make the loop meet its own entries without end. With next_ at 102,
        // files 100 and 101 become 102 and 103.
        for (auto& [handle, file] : files) {
            if (file.status == kEngineRunning || file.status == kEngineQueued)
                file.status = kEnginePaused;
            renewed[next_++] = file;
        }
        files = std::move(renewed);
        return true;
    }
    int PPClose() override {
        Record("PPClose");
        initialised = false;
        return 0;
    }
    bool PPRun(uint64_t* clientId) override {
        Record("PPRun");
        if (!runResult) return false;
        // An id the caller brings is kept, and a failed run leaves it untouched.
        if (*clientId == 0) *clientId = assignedId;
        return true;
    }
    void PPStop() override { Record("PPStop"); }
    bool SetOption(int id, int value) override {
        Record("SetOption(" + std::to_string(id) + "," + std::to_string(value) + ")");
        // Stored even before PPInit, when the call returns false, so GetOption can still show the
        // value.
        options_[id] = value;
        return initialised;
    }
    int GetOption(int id) override {
        auto it = options_.find(id);
        return it == options_.end() ? -1 : it->second;
    }
    KestrelHandle PPRediscoveryHandle(const std::string& url) override {
        Record("PPRediscoveryHandle");
        return initialised ? HandleOf(url) : 0;
    }
    int PPParseUrlDefaultFileName(const std::string& url, std::string* name) override {
        Record("PPParseUrlDefaultFileName");
        if (url.rfind("ZEF://", 0) != 0 || url.find('&') == std::string::npos) return -1;
        const std::string n = url.substr(6, url.find('&') - 6);
        if (name) *name = n;
        return static_cast<int>(n.size());
    }
    KestrelHandle PPNewDownload(const std::string& url, const std::string& savePath, int) override {
        Record("PPNewDownload");
        // The nested parse call is logged too, right after "PPNewDownload"; Since filters it out.
        if (!initialised || PPParseUrlDefaultFileName(url, nullptr) < 0) return 0;
        // Checked before refuseNewFiles, so a known file is still handed back, with its old save
        // path and status.
        if (KestrelHandle known = HandleOf(url)) return known;
        if (refuseNewFiles) return 0;
        File file;
        file.url = url;
        file.savePath = savePath;
        file.size = SizeOf(url);
        files[next_] = file;
        return next_++;
    }
    bool PPRunDownload(KestrelHandle handle, int) override {
        Record("PPRunDownload");
        File* file = FileOf(handle);
        if (!file || file->status == kEngineDeleted || file->status == kEngineNew) return false;
        // A complete file stays complete, which keeps its name free of ".zef", yet the call
        // succeeds.
        if (file->status != kEngineComplete) file->status = kEngineRunning;
        return true;
    }
    bool PPPauseDownload(KestrelHandle handle) override {
        Record("PPPauseDownload");
        File* file = FileOf(handle);
        if (!file) return false;
        file->status = kEnginePaused;
        return true;
    }
    bool PPDeleteDownload(KestrelHandle handle, int deleteData) override {
        Record("PPDeleteDownload(" + std::to_string(deleteData) + ")");
        if (!files.erase(handle)) return false;
        // Holds successful deletions only, while the log also has those of unknown handles.
        deletedWithData_.push_back(deleteData);
        return true;
    }
    std::string PPGetDownloadFileName(KestrelHandle handle) override {
        File* file = FileOf(handle);
        if (!file) return "";
        return file->status == kEngineComplete ? file->savePath : file->savePath + ".zef";
    }
    uint64_t PPGetDownlaodFileSize(KestrelHandle handle) override {
        File* file = FileOf(handle);
        return file ? file->size : 0;
    }
    int PPGetDownloadFileSpeed(KestrelHandle handle) override {
        File* file = FileOf(handle);
        return file ? file->speed : 0;
    }
    uint64_t PPGetDownloadedCapability(KestrelHandle handle) override {
        File* file = FileOf(handle);
        return file ? file->downloaded : 0;
    }
    uint8_t PPGetDownloadStatus(KestrelHandle handle) override {
        File* file = FileOf(handle);
        return file ? file->status : 0;
    }

    const std::pair<std::string, std::string>& LastInit() const { return lastInit_; }
    const std::vector<int>& DeletedWithData() const { return deletedWithData_; }

private:
    static uint64_t SizeOf(const std::string& url) {
        const size_t amp = url.find('&');
        return amp == std::string::npos ? 0 : std::stoull(url.substr(amp + 1));
    }

    // Starts above 0 because 0 means "no handle", and only rises, so a deleted file's handle is
    // not given out again.
    KestrelHandle next_ = 100;
    std::map<int, int> options_;
    std::pair<std::string, std::string> lastInit_;
    std::vector<int> deletedWithData_;
};

class RecordingKestrel : public IKestrelEngine, public CallLog {
public:
    // The inner engine is not owned and must outlive this object.
    explicit RecordingKestrel(IKestrelEngine& inner) : inner_(inner) {}

    bool PPInit(const std::string& d, const std::string& h) override {
        Record("PPInit");
        return inner_.PPInit(d, h);
    }
    int PPClose() override {
        Record("PPClose");
        return inner_.PPClose();
    }
    bool PPRun(uint64_t* id) override {
        Record("PPRun");
        return inner_.PPRun(id);
    }
    void PPStop() override {
        Record("PPStop");
        inner_.PPStop();
    }
    bool SetOption(int id, int value) override {
        // Recorded before forwarding, so a refused call is in the log as well, in the same wording
        // as the fake's.
        Record("SetOption(" + std::to_string(id) + "," + std::to_string(value) + ")");
        return inner_.SetOption(id, value);
    }
    int GetOption(int id) override { return inner_.GetOption(id); }
    KestrelHandle PPRediscoveryHandle(const std::string& url) override {
        Record("PPRediscoveryHandle");
        return inner_.PPRediscoveryHandle(url);
    }
    int PPParseUrlDefaultFileName(const std::string& url, std::string* name) override {
        // Not recorded here, unlike in the fake; Since drops the entry there, so both give the
        // same sequence.
        return inner_.PPParseUrlDefaultFileName(url, name);
    }
    KestrelHandle PPNewDownload(const std::string& u, const std::string& s, int f) override {
        Record("PPNewDownload");
        return inner_.PPNewDownload(u, s, f);
    }
    bool PPRunDownload(KestrelHandle h, int f) override {
        Record("PPRunDownload");
        return inner_.PPRunDownload(h, f);
    }
    bool PPPauseDownload(KestrelHandle h) override {
        Record("PPPauseDownload");
        return inner_.PPPauseDownload(h);
    }
    bool PPDeleteDownload(KestrelHandle h, int d) override {
        Record("PPDeleteDownload(" + std::to_string(d) + ")");
        return inner_.PPDeleteDownload(h, d);
    }
    std::string PPGetDownloadFileName(KestrelHandle h) override {
        return inner_.PPGetDownloadFileName(h);
    }
    uint64_t PPGetDownlaodFileSize(KestrelHandle h) override {
        return inner_.PPGetDownlaodFileSize(h);
    }
    int PPGetDownloadFileSpeed(KestrelHandle h) override {
        return inner_.PPGetDownloadFileSpeed(h);
    }
    uint64_t PPGetDownloadedCapability(KestrelHandle h) override {
        return inner_.PPGetDownloadedCapability(h);
    }
    uint8_t PPGetDownloadStatus(KestrelHandle h) override { return inner_.PPGetDownloadStatus(h); }

private:
    IKestrelEngine& inner_;
};

}  // namespace transfertest
