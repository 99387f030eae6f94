#pragma once

// Owning handles for the OpenSSL objects the signing and verification code uses.

#include <openssl/bio.h>
#include <openssl/evp.h>

#include <memory>

namespace tamvo::update {

template <auto Free>
struct OpenSslFree {
    template <typename T>
    void operator()(T* handle) const { Free(handle); }
};

using BioHandle = std::unique_ptr<BIO, OpenSslFree<&BIO_free>>;
using PkeyHandle = std::unique_ptr<EVP_PKEY, OpenSslFree<&EVP_PKEY_free>>;
using PkeyCtxHandle = std::unique_ptr<EVP_PKEY_CTX, OpenSslFree<&EVP_PKEY_CTX_free>>;
using MdCtxHandle = std::unique_ptr<EVP_MD_CTX, OpenSslFree<&EVP_MD_CTX_free>>;

}  // namespace tamvo::update
