#include "transfer/core/kestrelengine.h"

#include "kestrel.h"

#include <vector>

namespace {

class CKestrelExports final : public IKestrelEngine {
public:
    bool PPInit(const std::string& dataFolder, const std::string& hashKind) override {
        return ::PPInit(dataFolder.c_str(), hashKind.c_str());
    }
    int PPClose() override { return ::PPClose(); }
    bool PPRun(uint64_t* clientId) override { return ::PPRun(clientId); }
    void PPStop() override { ::PPStop(); }
    bool SetOption(int id, int value) override { return ::SetOption(id, value); }
    int GetOption(int id) override { return ::GetOption(id); }
    KestrelHandle PPRediscoveryHandle(const std::string& url) override {
        return ::PPRediscoveryHandle(url.c_str());
    }
    int PPParseUrlDefaultFileName(const std::string& url, std::string* name) override {
        const int length = ::PPParseUrlDefaultFileName(url.c_str(), nullptr, 0);
        if (length < 0 || !name) return length;
        // Asked with the full length, so the name is never cut.
        std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
        ::PPParseUrlDefaultFileName(url.c_str(), buffer.data(), length + 1);
        name->assign(buffer.data());
        return length;
    }
    KestrelHandle PPNewDownload(const std::string& url, const std::string& savePath,
                                int startFlag) override {
        return ::PPNewDownload(url.c_str(), savePath.c_str(), startFlag);
    }
    bool PPRunDownload(KestrelHandle handle, int startFlag) override {
        return ::PPRunDownload(handle, startFlag);
    }
    bool PPPauseDownload(KestrelHandle handle) override { return ::PPPauseDownload(handle); }
    bool PPDeleteDownload(KestrelHandle handle, int deleteData) override {
        return ::PPDeleteDownload(handle, deleteData);
    }
    uint64_t PPGetDownlaodFileSize(KestrelHandle handle) override {
        return ::PPGetDownlaodFileSize(handle);
    }
    int PPGetDownloadFileSpeed(KestrelHandle handle) override {
        return ::PPGetDownloadFileSpeed(handle);
    }
    uint64_t PPGetDownloadedCapability(KestrelHandle handle) override {
        return ::PPGetDownloadedCapability(handle);
    }
    uint8_t PPGetDownloadStatus(KestrelHandle handle) override {
        return ::PPGetDownloadStatus(handle);
    }
};

}  // namespace

IKestrelEngine& KestrelExports() {
    static CKestrelExports engine;
    return engine;
}
