// Quoting outside input inside messages.
//
// A message may name the value it refuses, but input can be huge, hold
// control bytes that would rewrite the operator's terminal, or be key
// material pasted in the wrong place. Excerpt is the one way a message quotes
// a value taken from input: a short prefix, double-quoted with every control
// byte and invalid UTF-8 escaped, and nothing at all of text that looks like
// a private key. Text that a peer sends to be shown (a server's status
// message or error body, a credential plugin's message) is shown through
// PeerText, the same escapes without the quotes and a longer cut. Pure and
// thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace gofmt {

// The most bytes of input an excerpt shows.
inline constexpr std::size_t kExcerptBytes = 32;

// True when `text` holds what looks like private key material: a PEM block
// whose type ends with "PRIVATE KEY" (also its BEGIN or END line alone).
bool LooksLikePrivateKey(std::string_view text);

// `text` quoted as %q quotes it when it is at most kExcerptBytes long; else
// its first kExcerptBytes bytes (cut back to a whole UTF-8 sequence) quoted
// and followed by "...". Text that looks like a private key gives
// "(private key not shown)".
std::string Excerpt(std::string_view text);

// The most bytes of a peer's text that PeerText shows.
inline constexpr std::size_t kPeerTextBytes = 1024;

// `text` with every rune that is not printable (control characters, escape
// sequences' ESC, invalid UTF-8) escaped as %q escapes it ("\x1b", "\n"),
// without quotes; with `keep_lines`, line feeds and tabs stay as they are
// (for text shown as a paragraph of its own). When longer than
// kPeerTextBytes, its first kPeerTextBytes bytes (cut back to a whole UTF-8
// sequence) followed by "... (N more bytes)".
std::string PeerText(std::string_view text, bool keep_lines = false);

}  // namespace gofmt
