// OpenSSL without its configuration file.
//
// The tool sets every TLS and key parameter it uses itself. Left alone,
// OpenSSL reads the machine's configuration file (OPENSSL_CONF, else
// openssl.cnf in its own directory) the first time any of its functions
// runs, through this code, gRPC or any other library: a cost at start-up,
// and a file outside the tool that could change the protocol versions and
// ciphers of its connections.
#pragma once

namespace tlsutil {

// Initialises OpenSSL's library state without reading any file, so that no
// later initialisation reads one either, and without freeing that state at
// exit (the process ends: a command that never used OpenSSL would pay for
// the clean-up all the same). Call from main before anything else uses
// OpenSSL. Idempotent and thread-safe; when OpenSSL cannot initialise, its
// later calls fail and report that.
void InitOpenSSL();

}  // namespace tlsutil
