#pragma once
// CIdentificationCode: what computes a 16-byte code identifying this computer.

#include <cstddef>
#include <cstdint>

namespace kestrel {

class CIdentificationCode {
public:
    virtual ~CIdentificationCode() = default;
    // Writes the 16-byte code to output (at least 16 bytes) and answers 16; 0 when the output
    // is missing or too small.
    virtual int Compute(uint8_t* output, size_t length) = 0;
};

}  // namespace kestrel
