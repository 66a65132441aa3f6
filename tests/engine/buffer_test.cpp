/*
 * Checks how a byte buffer's storage grows, shrinks and is given up, by looking at data(), used()
 * and capacity() after each call. An unchanged data() pointer tells a call that fitted from one
 * that reallocated. Contents copies the bytes in use, so that they can be compared as text.
 */
#include "engine/src/buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using kestrel::buffer_t;

namespace {

std::string Contents(const buffer_t& b) {
    // An empty buffer may have no storage at all, and a std::string must not be built from a null
    // pointer.
    return b.data() ? std::string(reinterpret_cast<const char*>(b.data()), b.used()) : "";
}

TEST(KestrelBuffer, AppendingNothingToAnEmptyBufferAllocatesNothing) {
    buffer_t b(0);
    b.Append("x", 0);
    EXPECT_EQ(b.data(), nullptr);
    EXPECT_EQ(b.used(), 0u);
    EXPECT_EQ(b.capacity(), 0u);
}

TEST(KestrelBuffer, GrowsByWhatAnAppendNeedsPlusTheGrowStep) {
    buffer_t exact(0);
    exact.Append("abc", 3);
    EXPECT_EQ(exact.capacity(), 3u);
    EXPECT_EQ(Contents(exact), "abc");

    buffer_t stepped(100);
    stepped.Append("abc", 3);
    EXPECT_EQ(stepped.capacity(), 103u);
    const uint8_t* storage = stepped.data();
    // 3 + 20 * 4 = 83 bytes, still within the capacity of 103.
    for (int i = 0; i < 20; ++i) stepped.Append("0123", 4);  // fits: no reallocation
    EXPECT_EQ(stepped.data(), storage);
    EXPECT_EQ(stepped.used(), 83u);
    stepped.Append(std::string(30, 'z').data(), 30);  // 113 > 103: grows to 103 + 30 + 100
    EXPECT_EQ(stepped.capacity(), 233u);
    EXPECT_EQ(Contents(stepped).substr(0, 7), "abc0123");
    EXPECT_EQ(Contents(stepped).substr(83), std::string(30, 'z'));
}

TEST(KestrelBuffer, ResizeAndResetKeepTheInvariant) {
    buffer_t b(0);
    // The 8 adds nothing to any capacity seen here: it is 16 now, and exactly 40 after the larger
    // Resize.
    b.Reset(16, 8);
    EXPECT_EQ(b.capacity(), 16u);
    EXPECT_EQ(b.used(), 0u);
    b.Append("hello", 5);
    const uint8_t* storage = b.data();
    b.Resize(2);  // smaller: same storage, lower count
    EXPECT_EQ(b.data(), storage);
    EXPECT_EQ(Contents(b), "he");
    b.Resize(40);  // larger: grows to exactly 40, keeps the bytes in use
    EXPECT_EQ(b.capacity(), 40u);
    EXPECT_EQ(b.used(), 40u);
    // Resize counts all 40 bytes as used, but only the first two have known contents, so the rest
    // are not compared.
    EXPECT_EQ(std::memcmp(b.data(), "he", 2), 0);
    b.Free();
    EXPECT_EQ(b.data(), nullptr);
    EXPECT_EQ(b.used(), 0u);
    EXPECT_EQ(b.capacity(), 0u);
}

}  // namespace
