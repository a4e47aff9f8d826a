// A setting that holds either the path of a file or the file's content
// itself, as certificate and key flags do: "--cert cert.pem" and
// "--cert "$(cat cert.pem)"" mean the same.
//
// A plain value; Read touches the file system and nothing else.
#pragma once

#include <string>

#include "base/error.h"

namespace tls {

class FileOrContent {
 public:
  FileOrContent() = default;
  FileOrContent(std::string value) : value_(std::move(value)) {}

  // The value as given.
  const std::string& String() const { return value_; }

  // Whether the value names something the file system can examine (a file,
  // a directory, ...): such a value is read as a path.
  bool IsPath() const;

  // The bytes of the file the value names when IsPath holds, else the value
  // itself. The file must be a regular file of at most
  // pathutil::kMaxCredentialSize bytes; a read failure, such as
  // "read DIR: is a directory", is returned.
  [[nodiscard]] base::Result<std::string> Read() const;

 private:
  std::string value_;
};

}  // namespace tls
