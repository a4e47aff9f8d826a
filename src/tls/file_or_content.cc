#include "tls/file_or_content.h"

#include <sys/stat.h>

#include "pathutil/file.h"

namespace tls {

bool FileOrContent::IsPath() const {
  struct stat st;
  return !value_.empty() && ::stat(value_.c_str(), &st) == 0;
}

base::Result<std::string> FileOrContent::Read() const {
  if (IsPath()) return pathutil::ReadRegularFile(value_, pathutil::kMaxCredentialSize);
  return value_;
}

}  // namespace tls
