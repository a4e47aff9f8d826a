// The hash functions of the library: SHA-1 and SHA-256 as lower-case hex,
// Adler-32 as a decimal number.
#include <openssl/evp.h>

#include "codec/hex.h"
#include "template/lib/library.h"
#include "template/lib/library_util.h"

namespace tmpl::lib {
namespace {

std::string HexDigest(const EVP_MD* md, std::string_view s) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(s.data(), s.size(), digest, &len, md, nullptr);
  return codec::HexEncode(std::string_view(reinterpret_cast<const char*>(digest), len));
}

std::uint32_t Adler32(std::string_view s) {
  std::uint32_t a = 1, b = 0;
  for (char c : s) {
    a = (a + static_cast<unsigned char>(c)) % 65521;
    b = (b + a) % 65521;
  }
  return b << 16 | a;
}

}  // namespace

void AddHashFuncs(FuncMap& m) {
  m["sha1sum"] = Func::Of([](std::string s) { return HexDigest(EVP_sha1(), s); });
  m["sha256sum"] = Func::Of([](std::string s) { return HexDigest(EVP_sha256(), s); });
  m["adler32sum"] = Func::Of([](std::string s) { return std::to_string(Adler32(s)); });
}

}  // namespace tmpl::lib
