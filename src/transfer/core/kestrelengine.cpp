/*
 * Forwards engine calls through a table of function pointers, turning std::string arguments into C
 * strings and returned text into std::string. KestrelExports fills the table with the linked
 * library's functions and hands out one shared object, while MakeKestrelEngine wraps a caller's
 * table in an object the caller owns.
 */
#include "transfer/core/kestrelengine.h"

#include <vector>

namespace {

class CKestrelEngine final : public IKestrelEngine {
public:
    explicit CKestrelEngine(const KestrelCalls& calls) : calls_(calls) {}

    bool PPInit(const std::string& dataFolder, const std::string& hashKind) override {
        return calls_.PPInit(dataFolder.c_str(), hashKind.c_str());
    }
    int PPClose() override { return calls_.PPClose(); }
    bool PPRun(uint64_t* clientId) override { return calls_.PPRun(clientId); }
    void PPStop() override { calls_.PPStop(); }
    bool SetOption(int id, int value) override { return calls_.SetOption(id, value); }
    int GetOption(int id) override { return calls_.GetOption(id); }
    KestrelHandle PPRediscoveryHandle(const std::string& url) override {
        return calls_.PPRediscoveryHandle(url.c_str());
    }
    int PPParseUrlDefaultFileName(const std::string& url, std::string* name) override {
        // The first call, without a buffer, only asks for the length. A negative result is passed
        // on with name untouched, and a null name makes this a pure length query.
        const int length = calls_.PPParseUrlDefaultFileName(url.c_str(), nullptr, 0);
        if (length < 0 || !name) return length;
        // Asked with the full length, so the name is never cut.
        std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
        // For a length of 5 the buffer has 6 zeroed bytes, one of them for the terminator; assign
        // then copies up to the first NUL.
        calls_.PPParseUrlDefaultFileName(url.c_str(), buffer.data(), length + 1);
        name->assign(buffer.data());
        return length;
    }
    KestrelHandle PPNewDownload(const std::string& url, const std::string& savePath,
                                int startFlag) override {
        return calls_.PPNewDownload(url.c_str(), savePath.c_str(), startFlag);
    }
    bool PPRunDownload(KestrelHandle handle, int startFlag) override {
        return calls_.PPRunDownload(handle, startFlag);
    }
    bool PPPauseDownload(KestrelHandle handle) override { return calls_.PPPauseDownload(handle); }
    bool PPDeleteDownload(KestrelHandle handle, int deleteData) override {
        return calls_.PPDeleteDownload(handle, deleteData);
    }
    std::string PPGetDownloadFileName(KestrelHandle handle) override {
        const char* name = calls_.PPGetDownloadFileName(handle);
        // A std::string must not be built from a null pointer, so null becomes an empty name.
        return name ? name : "";
    }
    uint64_t PPGetDownlaodFileSize(KestrelHandle handle) override {
        return calls_.PPGetDownlaodFileSize(handle);
    }
    int PPGetDownloadFileSpeed(KestrelHandle handle) override {
        return calls_.PPGetDownloadFileSpeed(handle);
    }
    uint64_t PPGetDownloadedCapability(KestrelHandle handle) override {
        return calls_.PPGetDownloadedCapability(handle);
    }
    uint8_t PPGetDownloadStatus(KestrelHandle handle) override {
        return calls_.PPGetDownloadStatus(handle);
    }

private:
    // A copy, so the caller's table may go away after construction; the functions it points to
    // must stay loaded.
    const KestrelCalls calls_;
};

}  // namespace

IKestrelEngine& KestrelExports() {
    // The initializers are matched by position, so their order must follow the members of
    // KestrelCalls. The object is built on the first call and shared by later ones.
    static CKestrelEngine engine(KestrelCalls{
        ::PPInit, ::PPClose, ::PPRun, ::PPStop, ::SetOption, ::GetOption, ::PPRediscoveryHandle,
        ::PPParseUrlDefaultFileName, ::PPNewDownload, ::PPRunDownload, ::PPPauseDownload,
        ::PPDeleteDownload, ::PPGetDownloadFileName, ::PPGetDownlaodFileSize,
        ::PPGetDownloadFileSpeed, ::PPGetDownloadedCapability, ::PPGetDownloadStatus});
    return engine;
}

std::unique_ptr<IKestrelEngine> MakeKestrelEngine(const KestrelCalls& calls) {
    return std::make_unique<CKestrelEngine>(calls);
}
