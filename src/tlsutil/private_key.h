// Reading a private key from the body of its PEM block.
//
// EC keys on the named curves P-256, P-384 and P-521, in SEC 1 form ("EC
// PRIVATE KEY") or inside PKCS #8 ("PRIVATE KEY"), with their public point
// (as every key writer includes it) are read here from their DER fields and
// built from those numbers directly: the TLS library's generic key decoder
// sets up a chain of decoders across its providers for every key, which
// costs a short command more than the rest of its key handling. Every other
// form (RSA, other curves, a key without its public point, encrypted keys)
// goes to the library's decoder, the form the block's type names first.
//
// Pure functions; thread-safe.
#pragma once

#include <openssl/types.h>

#include <memory>
#include <string_view>

namespace tlsutil {

struct PKeyFree {
  void operator()(EVP_PKEY* key) const;
};
using PKeyPtr = std::unique_ptr<EVP_PKEY, PKeyFree>;

// The key of a private-key block of type `type` whose decoded body is
// `der`, made in the library context `libctx` (null: the default one);
// null when no form reads it.
PKeyPtr ParsePrivateKey(std::string_view type, std::string_view der,
                        OSSL_LIB_CTX* libctx = nullptr);

// The two ways ParsePrivateKey takes: the EC forms read from their fields
// (null for any other form), and the TLS library's decoder.
PKeyPtr ReadECPrivateKey(std::string_view type, std::string_view der,
                         OSSL_LIB_CTX* libctx = nullptr);
PKeyPtr DecodePrivateKey(std::string_view type, std::string_view der,
                         OSSL_LIB_CTX* libctx = nullptr);

}  // namespace tlsutil
