/*
 * Creates a uniquely named directory under the system temporary directory and removes its whole
 * tree in the destructor. The helpers build paths with operator/ and use the error_code overloads,
 * so failures show in return values instead of exceptions.
 */
#include "testing/temp_dir.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace cvxtest {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) return;
  std::string tmpl = (base / "cvx-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place in tmpl's buffer, so tmpl then holds the name of the
  // directory it created.
  if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}

bool TempDir::Write(const std::string& name, const std::string& bytes) const {
  const fs::path file = *this / name;
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
  out.close();
  // If the parent directory could not be created, the open fails and the stream's state reports it
  // here.
  return static_cast<bool>(out);
}

std::string TempDir::Read(const std::string& name) const {
  std::ifstream in(*this / name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool TempDir::Exists(const std::string& name) const {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling symlink still counts as existing.
  return fs::symlink_status(*this / name, ec).type() != fs::file_type::not_found && !ec;
}

std::vector<std::string> TempDir::List(const std::string& name) const {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(name.empty() ? path_ : *this / name, ec), end; !ec && it != end;
       it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  // Sorting makes the order independent of the order the file system returns entries in.
  std::ranges::sort(names);
  return names;
}

}  // namespace cvxtest
