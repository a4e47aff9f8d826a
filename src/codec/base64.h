// Base64 with the standard alphabet (A-Z, a-z, 0-9, "+", "/") and "="
// padding to a multiple of four: the form of JSON byte lists, kubeconfig
// "*-data" fields, HTTP basic credentials and the templates' b64enc/b64dec.
//
// Decoding is strict about the form and goes by quanta of four: padding
// only at the end and only where a quantum needs it, nothing after it, no
// byte outside the alphabet; line feeds and carriage returns anywhere are
// skipped (wrapped text decodes). Bits left over in the last quantum are
// ignored.
//
// Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace codec {

// `bytes` encoded, padded.
std::string Base64Encode(std::string_view bytes);

// The bytes `text` encodes. Fails with "illegal base64 data at input byte
// N", N the offset in `text` of the first byte that breaks the form (the
// length of `text` when it stops inside a quantum).
[[nodiscard]] base::Result<std::string> Base64Decode(std::string_view text);

// The value (0 to 63) of `c` in the alphabet, -1 for any other byte ("="
// included).
int Base64Value(char c);

}  // namespace codec
