// A backup archive read straight from the chunks the response was received
// in.
//
// A backup of several hundred megabytes would otherwise be held twice at
// once: as received, and parsed into its message. A BackupResponse as the
// cluster sends it is one field (1, bytes) and nothing else; its content is
// read in place, and each received chunk is released as soon as the reader
// has moved past it. Any other layout of the message (unknown fields, the
// field repeated) is parsed the ordinary way.
//
// The stream is used from one thread.
#pragma once

#include <istream>
#include <memory>

#include "base/error.h"
#include "rpc/message.h"

namespace cvxctl {

// The archive of the BackupResponse received as `received`.
// Fails with "unable to decode the backup response" when the bytes are not
// a BackupResponse.
[[nodiscard]] base::Result<std::unique_ptr<std::istream>> BackupArchiveStream(
    rpc::Message received);

}  // namespace cvxctl
