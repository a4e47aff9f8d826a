// Writing a downloaded stream (a backup, a support dump) to a local file.
#pragma once

#include <istream>
#include <string>

#include "base/error.h"

namespace cvxctl {

// Writes the whole of `src` to `path` with mode 0644, creating missing parent
// directories (0755). The file is replaced only once everything was written,
// so a failure leaves an earlier file at `path` as it was.
base::Result<> writeFile(const std::string& path, std::istream& src);

}  // namespace cvxctl
