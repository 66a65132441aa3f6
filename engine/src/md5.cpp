#include "md5.h"

#include <openssl/evp.h>

#include <new>

namespace kestrel {

namespace {

EVP_MD_CTX* NewContext() {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (!context || EVP_DigestInit_ex(context, EVP_md5(), nullptr) != 1) {
        EVP_MD_CTX_free(context);
        throw std::bad_alloc();
    }
    return context;
}

}  // namespace

CMD5::CMD5() : context_(NewContext()) {}

CMD5::CMD5(const void* data, size_t length) : CMD5() {
    Update(data, length);
}

CMD5::CMD5(const CMD5& other) : CMD5() {
    *this = other;
}

CMD5& CMD5::operator=(const CMD5& other) {
    if (this != &other) {
        if (EVP_MD_CTX_copy_ex(context_, other.context_) != 1) throw std::bad_alloc();
        for (size_t i = 0; i < sizeof(digest_); ++i) digest_[i] = other.digest_[i];
        finished_ = other.finished_;
    }
    return *this;
}

CMD5::~CMD5() {
    EVP_MD_CTX_free(context_);
}

void CMD5::Update(const void* data, size_t length) {
    finished_ = false;
    if (length > 0) EVP_DigestUpdate(context_, data, length);
}

const uint8_t* CMD5::Digest() {
    if (finished_) return digest_;
    // Finishing consumes a context: finish a copy, so the message can go on.
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    if (!copy || EVP_MD_CTX_copy_ex(copy, context_) != 1) {
        EVP_MD_CTX_free(copy);
        throw std::bad_alloc();
    }
    unsigned int size = 0;
    EVP_DigestFinal_ex(copy, digest_, &size);
    EVP_MD_CTX_free(copy);
    finished_ = true;
    return digest_;
}

}  // namespace kestrel
