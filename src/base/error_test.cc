/*
 * Checks that coded causes stay visible through wrapping, and that CVX_ASSIGN passes a failed
 * Result straight out.
 */
#include "base/error.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace base {
namespace {

Result<int> Half(int n) {
  if (n % 2 != 0) return Error("odd number");
  return n / 2;
}

Result<int> Quarter(int n) {
  // For 6, Half gives 3 and the second Half fails on it. For 5, the first Half fails and
  // CVX_ASSIGN returns its error at once.
  CVX_ASSIGN(half, Half(n));
  return Half(half);
}

TEST(ErrorTest, CausesAreExaminableThroughWrapping) {
  Error missing = Error::FromErrno("open", "/nowhere/x.yaml", ENOENT);
  EXPECT_EQ(missing.message(), "open /nowhere/x.yaml: no such file or directory");
  Error wrapped = Error::Wrap("unable to read: " + missing.message(), missing);
  EXPECT_TRUE(wrapped.IsNotExist());
  EXPECT_FALSE(Error("plain").IsNotExist());
  ASSERT_TRUE(wrapped.cause().has_value());
  EXPECT_EQ(wrapped.cause()->message(), missing.message());
  Error grpc = Error::Wrap("outer", Error::Coded("unavailable", ErrorKind::kRpcStatus, 14));
  EXPECT_TRUE(grpc.Is(ErrorKind::kRpcStatus, 14));
  EXPECT_EQ(grpc.Find(ErrorKind::kRpcStatus)->code(), 14);
  // Is needs both kind and code to match; the wrapped status carries 14, so code 2 is not found.
  EXPECT_FALSE(grpc.Is(ErrorKind::kRpcStatus, 2));
}

TEST(ErrorTest, ResultPropagation) {
  EXPECT_EQ(*Quarter(8), 2);
  auto odd = Quarter(6);
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().message(), "odd number");
  EXPECT_EQ(ErrorText(Quarter(5)), "odd number");
}

}  // namespace
}  // namespace base
