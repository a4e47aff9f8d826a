// A fresh temporary directory for a test, removed with everything in it when
// the object goes. Small helpers read, write and list files below it by
// relative name. Not thread-safe.
#pragma once

#include <string>
#include <vector>

namespace cvxtest {

class TempDir {
 public:
  // Creates the directory under the system's temporary directory; path() is
  // empty when that failed.
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of `name` below the directory.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // Writes `bytes` to `name`, creating missing parent directories. Returns
  // false when the file cannot be written.
  bool Write(const std::string& name, const std::string& bytes) const;
  // The content of `name`; empty when it cannot be read (see Exists).
  std::string Read(const std::string& name) const;
  // Whether `name` exists, as any kind of entry.
  bool Exists(const std::string& name) const;
  // The entry names of the directory `name` ("" for the top), sorted; empty
  // when it cannot be read.
  std::vector<std::string> List(const std::string& name = "") const;

 private:
  std::string path_;
};

}  // namespace cvxtest
