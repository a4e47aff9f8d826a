// Kubernetes API errors.
//
// A failed API call is an error of kind base::ErrorKind::kKubernetes whose
// text is the server's message (from its Status object) and whose reason is
// the Status reason ("NotFound", "Conflict", ...). When the body is not a
// Status (a proxy's HTML page, plain text), the reason is derived from the
// HTTP code, so that a 404 from an intermediary still reads as NotFound.
// Callers examine errors with the Is* helpers, which look through the whole
// chain of causes.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace kube {

// The error for an HTTP response with status `code` and `body`. `method` is
// the request's method: a 409 answering a POST reads as AlreadyExists.
base::Error StatusError(int code, std::string_view body, std::string_view method = "GET");

// The Kubernetes reason of the first Kubernetes error in the chain, or "".
std::string Reason(const base::Error& err);

bool IsNotFound(const base::Error& err);
bool IsConflict(const base::Error& err);
bool IsAlreadyExists(const base::Error& err);
bool IsForbidden(const base::Error& err);
bool IsUnauthorized(const base::Error& err);

}  // namespace kube
