// Lower-case hexadecimal: digests, certificate ids and UUIDs as the tool
// prints them.
//
// Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace codec {

// Each byte of `bytes` as two lower-case hex digits.
std::string HexEncode(std::string_view bytes);

// Sixteen bytes as a UUID's text, "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx";
// the version and variant bits are the caller's.
std::string UUIDText(const unsigned char (&bytes)[16]);

}  // namespace codec
