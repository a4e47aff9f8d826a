// Setting up the TLS library for this program.
#pragma once

namespace tlsutil {

// Initialises OpenSSL without reading its configuration file: the tool sets
// every TLS parameter itself, and a system's file must not change them (nor
// cost the time to read it). Call before any other use of OpenSSL; later
// calls do nothing. Thread-safe.
void InitOpenSSL();

}  // namespace tlsutil
