/*
 * Table tests of how StatusError picks the reason and message for Status bodies, non-JSON pages,
 * empty bodies and hostile text. A second test checks that the Is* helpers find a Kubernetes error
 * inside a wrapped chain, and fall back on the code for an unknown reason.
 */
#include "kube/status.h"

#include <gtest/gtest.h>

#include "gofmt/format.h"

namespace kube {
namespace {

TEST(StatusError, ReasonAndMessage) {
  struct Case {
    const char* name;
    int code;
    std::string body;
    const char* method;
    std::string reason;
    std::string message;
  };
  // The expected messages show PeerText's work: control characters come out as escapes, and a 10
  // MiB message keeps its first 1024 bytes plus a count of the bytes dropped.
  const Case cases[] = {
      {"status object", 404,
       R"({"kind":"Status","apiVersion":"v1","status":"Failure","message":"configmaps \"x\" not found","reason":"NotFound","code":404})",
       "GET", "NotFound", "configmaps \"x\" not found"},
      {"conflict", 409,
       R"({"kind":"Status","status":"Failure","message":"the object has been modified","reason":"Conflict","code":409})",
       "PUT", "Conflict", "the object has been modified"},
      {"proxy page", 404, "<html>nope</html>\n", "GET", "NotFound",
       "the server responded with status 404: <html>nope</html>"},
      {"409 on create", 409, "", "POST", "AlreadyExists", "the server responded with status 409"},
      {"empty reason takes the code's", 403, R"({"kind":"Status","message":"no way","code":403})",
       "GET", "Forbidden", "no way"},
      // Text from the server is escaped and cut.
      {"message with escapes", 403, R"({"kind":"Status","message":"no\u001b[2J way\n","code":403})",
       "GET", "Forbidden", R"(no\x1b[2J way\n)"},
      {"huge message", 500,
       R"({"kind":"Status","message":")" + std::string(10 << 20, 'm') + R"(","code":500})", "GET",
       "InternalError",
       std::string(1024, 'm') + "... (" + std::to_string((10 << 20) - 1024) + " more bytes)"},
      {"page with escapes", 500, "<p>\x1b]0;x\a</p>\n", "GET", "InternalError",
       R"(the server responded with status 500: <p>\x1b]0;x\a</p>)"},
  };
  // Each case is reported by its name, so one failing row does not hide the others.
  for (const Case& c : cases) {
    base::Error err = StatusError(c.code, c.body, c.method);
    EXPECT_EQ(Reason(err), c.reason) << c.name;
    EXPECT_EQ(err.message(), c.message) << c.name;
  }
}

TEST(StatusError, ChecksSeeThroughWrapping) {
  // %w wraps the Kubernetes error as a cause, so IsNotFound must search past the outer error.
  base::Error wrapped = gofmt::Errorf("unable to get: %w", StatusError(404, "", "GET"));
  EXPECT_TRUE(IsNotFound(wrapped));
  EXPECT_FALSE(IsConflict(wrapped));
  // An unknown reason falls back on the code.
  base::Error odd = StatusError(409, R"({"kind":"Status","reason":"Weird","code":409})", "PUT");
  EXPECT_TRUE(IsConflict(odd));
  EXPECT_FALSE(IsAlreadyExists(odd));
  EXPECT_TRUE(IsUnauthorized(StatusError(401, "", "GET")));
  EXPECT_TRUE(IsForbidden(StatusError(403, "", "GET")));
  // An error with no Kubernetes kind in its chain matches none of the checks.
  EXPECT_FALSE(IsNotFound(base::Error("plain")));
}

}  // namespace
}  // namespace kube
