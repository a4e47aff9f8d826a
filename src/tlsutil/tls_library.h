// The library context of the control API's TLS connections.
//
// A TLS context made in OpenSSL's default library context builds, on its
// first use of each kind of algorithm, a method for every algorithm of that
// kind the default provider has (over a hundred ciphers, every digest, key
// type and decoder), and every certificate it decodes sets up a key decoder
// across all of them. The context returned here holds one provider that
// offers only the algorithms a TLS 1.2 or 1.3 handshake with the library's
// default settings can use: the ciphers and digests of its default cipher
// suites, the key types, signatures and key exchanges of its default groups
// and signature algorithms, their key decoders, the key derivations and
// random generators it runs. A context made here offers the same cipher
// suites, groups and signature algorithms as one made in the default
// context; certificates and keys decoded here are what its connections use.
//
// The implementations are those of the default provider in the default
// library context, where they fetch what they use themselves (the digests
// of signatures and key derivations, random numbers for keys and nonces).
// The random generators of both contexts are hash DRBGs over SHA-256, set
// when this context is made (the default context's unless a generator of
// it is already in use): a counter DRBG would have the default provider
// build every cipher it has for its one AES, and would build it again in
// each context.
//
// Created on first use and kept until the process ends; thread-safe.
#pragma once

#include <openssl/types.h>

namespace tlsutil {

// The context, or null when OpenSSL cannot make it: the callers then use the
// default library context, whose algorithms are a superset.
OSSL_LIB_CTX* TLSLibraryContext();

}  // namespace tlsutil
