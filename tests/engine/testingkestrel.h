// The test build of the engine library (its shipped exports and the tests' tuning), loaded once
// per test program, and reproducible data for the files the tests download.
// Needs KESTREL_TESTING_SO: tests/engine/CMakeLists.txt gives it to the tests that use it.
#pragma once

#include "kestrelexports.h"

#include <cstddef>
#include <random>
#include <string>

namespace enginetest {

struct TestingKestrel : KestrelExports {
    bool Load() { return KestrelExports::Load(KESTREL_TESTING_SO) && KestrelTestTune; }
};

inline TestingKestrel& Kestrel() {
    static TestingKestrel engine;
    return engine;
}

// Bytes that differ for each seed (and so give each file its own hash).
inline std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string data(n, '\0');
    for (auto& c : data) c = static_cast<char>(random());
    return data;
}

}  // namespace enginetest
