#include "common/buffer.h"

#include <list>
#include <new>

namespace {

// The live-buffer list.  Built on first use, so it exists before any buffer; its destructor runs
// at exit and frees the buffers that are still listed while the list itself is still whole.
class LiveBuffers {
public:
    ~LiveBuffers() { ReleaseAll(); }

    void Add(CBuffer* buffer) {
        std::lock_guard lock(mutex_);
        list_.push_back(buffer);
    }
    void Remove(CBuffer* buffer) {
        std::lock_guard lock(mutex_);
        list_.remove(buffer);
    }
    size_t Count() {
        std::lock_guard lock(mutex_);
        return list_.size();
    }
    void ReleaseAll() {
        for (;;) {
            CBuffer* first;
            {
                std::lock_guard lock(mutex_);
                if (list_.empty()) return;
                first = list_.front();
            }
            first->Release();  // the last release removes it from the list
        }
    }

private:
    std::mutex mutex_;  // guards list_
    std::list<CBuffer*> list_;
};

LiveBuffers& Live() {
    static LiveBuffers live;
    return live;
}

// Constructed during static initialisation so that the list is destroyed only after every static
// object constructed later (and that may still hold buffers) is gone.
[[maybe_unused]] LiveBuffers& g_liveAtStart = Live();

}  // namespace

bool CBuffer::Init(int length) {
    if (length < 0) return false;
    data_ = new (std::nothrow) char[size_t(length) > 0 ? size_t(length) : 1];
    if (!data_) return false;
    length_ = length;
    Live().Add(this);
    return true;
}

CBuffer::~CBuffer() {
    if (data_) Live().Remove(this);
    delete[] data_;
}

CBuffer* CBuffer::Create(int length) {
    auto* buffer = new (std::nothrow) CBuffer();
    if (buffer && !buffer->Init(length)) {
        delete buffer;
        return nullptr;
    }
    return buffer;
}

CRequestBuffer* CRequestBuffer::Create(int length) {
    auto* buffer = new (std::nothrow) CRequestBuffer();
    if (buffer && !buffer->Init(length)) {
        delete buffer;
        return nullptr;
    }
    return buffer;
}

void CBuffer::AddRef() {
    std::lock_guard lock(refCountLock_);
    ++refCount_;
}

void CBuffer::Release() {
    bool last;
    {
        std::lock_guard lock(refCountLock_);
        last = --refCount_ == 0;
    }
    // Nobody else holds a reference now, so the buffer can go outside its lock.
    if (last) delete this;
}

void ReleaseAllBuffers() {
    Live().ReleaseAll();
}

size_t GetLiveBufferCount() {
    return Live().Count();
}
