/*
 * Implements a recursive lock that spins first and then sleeps. lockCount_ counts the owner's
 * entries plus the waiting threads, and 0 means free. Leave must run on the owning thread, once
 * per entry, because recursion_ is changed without atomics.
 */
#include "optex.h"

#include <unistd.h>

namespace kestrel {

namespace {

int32_t CurrentThreadId() {
    thread_local const int32_t id = static_cast<int32_t>(::gettid());
    return id;
}

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

bool Optex::SingleProcessor() {
    static const bool single = ::sysconf(_SC_NPROCESSORS_ONLN) == 1;
    return single;
}

Optex::Optex(uint32_t spinCount) {
    SetSpinCount(spinCount);
}

void Optex::SetSpinCount(uint32_t n) {
    // With one processor, spinning would only keep the owner from running.
    if (!SingleProcessor()) spinCount_.store(n, std::memory_order_relaxed);
}

bool Optex::TryEnter() {
    const int32_t self = CurrentThreadId();
    // Counted in 64 bits so that the largest spin count plus one does not wrap to zero.
    for (uint64_t attempts = uint64_t{SpinCount()} + 1; attempts > 0; --attempts) {
        int32_t expected = 0;
        if (lockCount_.compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
            owner_.store(self, std::memory_order_relaxed);
            recursion_ = 1;
            return true;
        }
        if (owner_.load(std::memory_order_relaxed) == self) {
            lockCount_.fetch_add(1, std::memory_order_relaxed);
            ++recursion_;
            return true;
        }
        if (attempts > 1) CpuRelax();
    }
    return false;
}

void Optex::Enter() {
    if (TryEnter()) return;
    const int32_t self = CurrentThreadId();
    if (lockCount_.fetch_add(1, std::memory_order_acquire) + 1 == 1) {
        // The owner left between our attempt and the increment.
        owner_.store(self, std::memory_order_relaxed);
        recursion_ = 1;
        return;
    }
    if (owner_.load(std::memory_order_relaxed) == self) {
        ++recursion_;
        return;
    }
    // The count already includes this thread, so waking means ownership was handed over.
    event_.acquire();
    owner_.store(self, std::memory_order_relaxed);
    recursion_ = 1;
}

void Optex::Leave() {
    if (--recursion_ > 0) {
        lockCount_.fetch_sub(1, std::memory_order_release);
        return;
    }
    // Cleared before the count drops; afterwards it could erase the next owner's id.
    owner_.store(0, std::memory_order_relaxed);
    // With one waiter the count goes from 2 to 1, never 0, so newcomers cannot overtake the woken
    // thread.
    if (lockCount_.fetch_sub(1, std::memory_order_acq_rel) - 1 > 0) event_.release();
}

}  // namespace kestrel
