/*
 * Copies the stored digest out; the target must have room for kDigestSize bytes.
 */
#include "common/md4.h"

#include <cstring>

void CMD4::CopyDigest(uint8_t* target) const {
    std::memcpy(target, digest_, kDigestSize);
}
