#pragma once
// Reference-counted byte blocks that carry one packed message from the thread that posts it to
// the thread that handles it.
//
// Posting protocol: create the buffer (count 1) and fill it; AddRef for the receiver; post it;
// when the post fails, Release once (the receiver will never see it); then Release the sender's
// own reference.  The receiver Releases the one it got.  Every live buffer is listed in one
// process-wide list, and whatever is still listed at exit (messages never handled) is freed then.

#include <cstddef>
#include <cstdint>
#include <mutex>

class CBuffer {
public:
    // A buffer with `length` bytes of undefined content and a count of 1, listed among the live
    // buffers; null when length < 0 or memory runs out.
    static CBuffer* Create(int length);

    void AddRef();
    // Drops one reference; the buffer is freed when the last one goes.
    void Release();

    char* GetData() { return data_; }
    const char* GetData() const { return data_; }
    int GetLength() const { return length_; }

    CBuffer(const CBuffer&) = delete;
    CBuffer& operator=(const CBuffer&) = delete;

protected:
    CBuffer() = default;
    // Virtual so that a CRequestBuffer freed by its last Release goes as a whole.
    virtual ~CBuffer();
    bool Init(int length);  // allocates the block and lists the buffer

private:
    int refCount_ = 1;  // guarded by refCountLock_
    std::mutex refCountLock_;
    char* data_ = nullptr;
    int length_ = 0;
};

// A message buffer that also carries the 64-bit message id of a service request; the creator sets
// the id.
class CRequestBuffer : public CBuffer {
public:
    static CRequestBuffer* Create(int length);

    uint64_t GetMessageId() const { return messageId_; }
    void SetMessageId(uint64_t id) { messageId_ = id; }

private:
    CRequestBuffer() = default;
    uint64_t messageId_ = 0;
};

// Releases every listed buffer until the list is empty (a buffer with n references is released n
// times).  Runs by itself when the program exits, after the program's own shut-down.
void ReleaseAllBuffers();

// How many buffers are alive now.
size_t GetLiveBufferCount();
