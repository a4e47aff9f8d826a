#include "tlsutil/tls_library.h"

#include <openssl/core_dispatch.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <array>
#include <cstring>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "tlsutil/openssl_init.h"

namespace tlsutil {
namespace {

using Names = std::span<const std::string_view>;

// The algorithms kept, by their first name, per kind; a kind left out here
// (encoders, stores) is offered whole, built only where a caller uses it.
// Ciphers: what the library's TLS cipher table looks up that the default
// provider has (its default suites use AES-CBC, AES-GCM and ChaCha20-Poly1305;
// the rest stay available as they are in the default context).
constexpr std::string_view kCiphers[] = {"AES-128-CBC",
                                         "AES-256-CBC",
                                         "AES-128-GCM",
                                         "AES-256-GCM",
                                         "AES-128-CCM",
                                         "AES-256-CCM",
                                         "ChaCha20-Poly1305",
                                         "AES-128-CBC-HMAC-SHA1",
                                         "AES-256-CBC-HMAC-SHA1",
                                         "AES-128-CBC-HMAC-SHA256",
                                         "AES-256-CBC-HMAC-SHA256",
                                         "DES-EDE3-CBC",
                                         "CAMELLIA-128-CBC",
                                         "CAMELLIA-256-CBC",
                                         "ARIA-128-GCM",
                                         "ARIA-256-GCM"};
constexpr std::string_view kDigests[] = {"SHA1",     "SHA2-224", "SHA2-256", "SHA2-384",
                                         "SHA2-512", "MD5",      "MD5-SHA1"};
// The key types of the default groups and signature algorithms, and the
// HMAC key and signature through which TLS 1.2 computes the record MAC of
// its CBC suites.
constexpr std::string_view kKeys[] = {"EC",      "X25519", "X448", "ED25519", "ED448", "RSA",
                                      "RSA-PSS", "DH",     "DHX",  "DSA",     "HMAC"};
constexpr std::string_view kSignatures[] = {"ECDSA", "ED25519", "ED448", "RSA", "DSA", "HMAC"};
constexpr std::string_view kExchanges[] = {"ECDH", "X25519", "X448", "DH"};
constexpr std::string_view kAsymCiphers[] = {"RSA"};
constexpr std::string_view kMacs[] = {"HMAC"};
constexpr std::string_view kKDFs[] = {"HKDF", "TLS13-KDF", "TLS1-PRF"};
constexpr std::string_view kRands[] = {"HASH-DRBG", "SEED-SRC"};
// The decoders of DER keys that certificates and private keys are written
// with (X25519, X448 and DH keys are exchanged in the handshake, never
// decoded), and the structure decoders ("DER"); PEM and the other inputs
// are read elsewhere.
constexpr std::string_view kDecoders[] = {"EC", "RSA", "RSA-PSS", "ED25519", "ED448", "DSA", "DER"};
constexpr std::string_view kDecoderInput = "input=der";

// The names kept of `operation`; false for a kind offered whole.
bool Kept(int operation, Names* kept) {
  switch (operation) {
    case OSSL_OP_CIPHER:
      *kept = kCiphers;
      return true;
    case OSSL_OP_DIGEST:
      *kept = kDigests;
      return true;
    case OSSL_OP_KEYMGMT:
      *kept = kKeys;
      return true;
    case OSSL_OP_SIGNATURE:
      *kept = kSignatures;
      return true;
    case OSSL_OP_KEYEXCH:
      *kept = kExchanges;
      return true;
    case OSSL_OP_ASYM_CIPHER:
      *kept = kAsymCiphers;
      return true;
    case OSSL_OP_MAC:
      *kept = kMacs;
      return true;
    case OSSL_OP_KDF:
      *kept = kKDFs;
      return true;
    case OSSL_OP_RAND:
      *kept = kRands;
      return true;
    case OSSL_OP_DECODER:
      *kept = kDecoders;
      return true;
    case OSSL_OP_KEM:
      *kept = {};
      return true;
    default:
      return false;
  }
}

bool Listed(const char* names, const Names& kept) {
  const std::string_view first(names, std::strcspn(names, ":"));
  for (std::string_view name : kept) {
    if (name.size() == first.size() &&
        OPENSSL_strncasecmp(name.data(), first.data(), name.size()) == 0) {
      return true;
    }
  }
  return false;
}

// The default provider, in the default library context.
OSSL_PROVIDER* g_inner = nullptr;

struct Filtered {
  std::once_flag once;
  std::vector<OSSL_ALGORITHM> algorithms;  // ends with an all-null entry
};
std::array<Filtered, OSSL_OP__HIGHEST + 1> g_filtered;

const OSSL_ALGORITHM* QueryOperation(void*, int operation, int* no_cache) {
  const OSSL_ALGORITHM* all = OSSL_PROVIDER_query_operation(g_inner, operation, no_cache);
  Names kept;
  if (all == nullptr || operation < 0 || operation > OSSL_OP__HIGHEST || !Kept(operation, &kept)) {
    return all;
  }
  Filtered& f = g_filtered[static_cast<std::size_t>(operation)];
  std::call_once(f.once, [&] {
    for (const OSSL_ALGORITHM* a = all; a->algorithm_names != nullptr; ++a) {
      if (!Listed(a->algorithm_names, kept)) continue;
      if (operation == OSSL_OP_DECODER &&
          (a->property_definition == nullptr ||
           std::string_view(a->property_definition).find(kDecoderInput) ==
               std::string_view::npos)) {
        continue;
      }
      f.algorithms.push_back(*a);
    }
    f.algorithms.push_back(OSSL_ALGORITHM{nullptr, nullptr, nullptr, nullptr});
  });
  return f.algorithms.data();
}

// The TLS groups (and any other capability) are the default provider's:
// the library offers a group only when its key type and exchange are found.
int GetCapabilities(void*, const char* capability, OSSL_CALLBACK* cb, void* arg) {
  return OSSL_PROVIDER_get_capabilities(g_inner, capability, cb, arg);
}

const OSSL_DISPATCH kDispatch[] = {
    {OSSL_FUNC_PROVIDER_QUERY_OPERATION, reinterpret_cast<void (*)()>(QueryOperation)},
    {OSSL_FUNC_PROVIDER_GET_CAPABILITIES, reinterpret_cast<void (*)()>(GetCapabilities)},
    {0, nullptr}};

// The implementations run with the default provider's own context.
int Init(const OSSL_CORE_HANDLE*, const OSSL_DISPATCH*, const OSSL_DISPATCH** out, void** provctx) {
  *out = kDispatch;
  *provctx = OSSL_PROVIDER_get0_provider_ctx(g_inner);
  return 1;
}

bool HashDRBG(OSSL_LIB_CTX* ctx) {
  return RAND_set_DRBG_type(ctx, "HASH-DRBG", nullptr, nullptr, "SHA2-256") == 1;
}

OSSL_LIB_CTX* Make() {
  // Refused once a generator of the default context is in use: that one
  // then stays, and works as well.
  (void)HashDRBG(nullptr);
  if ((g_inner = OSSL_PROVIDER_load(nullptr, "default")) == nullptr) return nullptr;
  OSSL_LIB_CTX* ctx = OSSL_LIB_CTX_new();
  if (ctx == nullptr || !HashDRBG(ctx) || OSSL_PROVIDER_add_builtin(ctx, "tls", Init) != 1 ||
      OSSL_PROVIDER_load(ctx, "tls") == nullptr) {
    return nullptr;
  }
  return ctx;
}

}  // namespace

OSSL_LIB_CTX* TLSLibraryContext() {
  static OSSL_LIB_CTX* const ctx = [] {
    InitOpenSSL();
    OSSL_LIB_CTX* made = Make();
    ERR_clear_error();
    return made;
  }();
  return ctx;
}

}  // namespace tlsutil
