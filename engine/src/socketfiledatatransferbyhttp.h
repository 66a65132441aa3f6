#pragma once
// CSocketFileDataTransferByHTTP: fetches a byte range with one ranged GET on a transfer thread.
//
// What the server answers is checked before a byte is kept: 206 must carry a Content-Range that
// starts at the offset asked for; 200 (a server that ignores ranges sends the whole file) is
// taken only for a range at offset 0, whose bytes are then the file's first bytes.  302 is
// followed to another "http://" URL, at most 5 times.  A connection that ends before every byte
// asked for arrived fails the transfer; the bytes received count all the same.

#include "p2shttpclient.h"
#include "socketfiledatatransfer.h"

#include <atomic>
#include <string>
#include <thread>

namespace kestrel {

class CSocketFileDataTransferByHTTP : public CSocketFileDataTransfer {
public:
    static constexpr int kMaxRedirects = 5;

    ~CSocketFileDataTransferByHTTP() override;  // Stop

    int Open(const std::string& url) override;
    int Start(uint8_t* buffer, int32_t length, uint64_t offset, bool asynchronous) override;
    void Stop() override;
    void Abort() override;
    int GetResult(int32_t* bytes) const override;

    const CP2SHttpClient& Client() const { return client_; }

private:
    // Reads the answer to the GET sent; the final status.
    int Receive();
    int ReceiveBody(const std::string& head, const std::string& extra);
    void Join();

    std::atomic<bool> stopRequest_{false};
    std::atomic<bool> threadEnded_{true};
    std::atomic<int> status_{kNotStarted};
    std::atomic<int32_t> received_{0};
    int32_t length_ = 0;
    uint8_t* buffer_ = nullptr;  // not owned
    uint64_t offset_ = 0;
    CP2SHttpClient client_;
    std::thread thread_;
};

}  // namespace kestrel
