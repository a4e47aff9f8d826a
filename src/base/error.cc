/*
 * Builds operating-system errors and searches an error's cause chain. Each search starts at this
 * error, follows every wrapped cause in turn and stops at the first match.
 */
#include "base/error.h"

#include <cerrno>
#include <cstring>

namespace base {

Error Error::FromErrno(std::string_view op, std::string_view path, int err) {
  std::string text(op);
  if (!path.empty()) {
    text += ' ';
    text += path;
  }
  text += ": ";
  std::string desc = std::strerror(err);
  // Operating-system texts read in lower case, as the rest of our messages.
  if (!desc.empty() && desc[0] >= 'A' && desc[0] <= 'Z' &&
      !(desc.size() > 1 && desc[1] >= 'A' && desc[1] <= 'Z')) {
    // Only a capital followed by a lower-case letter is lowered, so a text that starts with two
    // capitals keeps its case.
    desc[0] = static_cast<char>(desc[0] - 'A' + 'a');
  }
  text += desc;
  return Coded(std::move(text), ErrorKind::kErrno, err);
}

bool Error::Is(ErrorKind kind, int code) const {
  for (const Rep* r = rep_.get(); r; r = r->cause.get()) {
    if (r->kind == kind && r->code == code) return true;
  }
  return false;
}

bool Error::HasKind(ErrorKind kind) const {
  for (const Rep* r = rep_.get(); r; r = r->cause.get()) {
    if (r->kind == kind) return true;
  }
  return false;
}

std::optional<Error> Error::Find(ErrorKind kind) const {
  // Walks shared pointers rather than raw ones so that the Error it returns keeps its part of the
  // chain alive.
  for (auto r = std::shared_ptr<const Rep>(rep_); r; r = r->cause) {
    if (r->kind == kind) return Error(r);
  }
  return std::nullopt;
}

bool Error::IsNotExist() const {
  return Is(ErrorKind::kErrno, ENOENT);
}

}  // namespace base
