#pragma once
// CClientCore: the engine behind the exports.  Init creates the parts, Run starts them, Stop
// stops them and Close destroys them; Init and Run may follow a Close again.
//
// The host calls it from one thread.  The log stays open from construction to destruction,
// across Close.

#include "clientconfig.h"
#include "clientcontroller.h"
#include "clientdownload.h"
#include "clientupload.h"
#include "peerrequestaction.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrel {

class CKnownFile;

class CClientCore {
public:
    CClientCore();   // opens the log at its default place
    ~CClientCore();  // closes the engine when still open, then the log
    CClientCore(const CClientCore&) = delete;
    CClientCore& operator=(const CClientCore&) = delete;

    // hashKind: "MD4" (any case) selects MD4 part hashes, anything else (null too) MD5.
    bool Init(const char* dataFolder, const char* hashKind);
    bool Run(uint64_t* clientId);
    void Stop();
    int Close();
    // Close, unless nothing is set up: also run when the library goes or the process ends.
    void CloseIfOpen();

    uint64_t Register();
    bool SetOption(int id, int value);
    int GetOption(int id) const;
    void SetDownloadSpeedLimit(int value);
    void SetUploadSpeedLimit(int value);

    uint32_t RediscoveryHandle(const char* url) const;
    uint32_t NewDownload(const char* url, const char* savePath, int startFlag);
    bool RunDownload(uint32_t handle, int startFlag);
    bool PauseDownload(uint32_t handle);
    bool DeleteDownload(uint32_t handle, bool deleteData);
    void AllHandles(std::vector<uint32_t>& out, uint8_t status) const;
    // The name of the file; empty for an unknown handle.
    std::string FileName(uint32_t handle) const;
    uint64_t FileSize(uint32_t handle) const;
    int32_t FileSpeed(uint32_t handle) const;
    uint64_t Downloaded(uint32_t handle) const;
    uint8_t Status(uint32_t handle) const;

    static int ParseUrlDefaultFileName(const char* url, char* buffer, int length);

    CClientConfig* Settings() const { return settings_.get(); }
    CClientController* Controller() const { return controller_.get(); }
    CClientDownload* Downloads() const { return download_.get(); }
    CClientUpload* Upload() const { return upload_.get(); }

private:
    // The known file behind a handle, or null for 0, an unknown or stale handle, or an engine
    // without known files.
    static CKnownFile* FileOf(uint32_t handle);
    // Has a process that ends without PPClose close this core at its exit.
    void CloseAtExit();

    std::unique_ptr<CClientController> controller_;
    std::unique_ptr<CClientDownload> download_;
    std::unique_ptr<CClientUpload> upload_;
    std::unique_ptr<CPeerRequestAction> router_;
    std::unique_ptr<CClientConfig> settings_;
};

}  // namespace kestrel
