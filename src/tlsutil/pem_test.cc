/*
 * Checks PEMBlocks and NextPEMBlock against a table of texts, each result flattened by Read into
 * one string so that a case states both which blocks were kept and what they decoded to. The cases
 * cover padding, blanks and CRLF, headers, surrounding text and several blocks. They also cover
 * the malformed blocks that must be dropped, including one broken block that is followed by a
 * whole one that must still be read.
 */
#include "tlsutil/pem.h"

#include <gtest/gtest.h>

namespace tlsutil {
namespace {

// Each block read, as "TYPE=bytes" joined by "|".
std::string Read(std::string_view text) {
  std::string out;
  for (const PEMBlock& b : PEMBlocks(text)) {
    // The separator goes before every block but the first, so one block gives "A=ABC" and no block
    // gives the empty string that the failing cases expect.
    if (!out.empty()) out += '|';
    out += b.type + "=" + b.bytes;
  }
  return out;
}

TEST(PEMTest, Blocks) {
  struct Case {
    const char* label;
    std::string text;
    std::string want;
  } cases[] = {
      {"one block", "-----BEGIN A-----\nQUJD\n-----END A-----\n", "A=ABC"},
      {"padding", "-----BEGIN A-----\nQUI=\n-----END A-----\n", "A=AB"},
      {"double padding", "-----BEGIN A-----\nQQ==\n-----END A-----", "A=A"},
      {"body over lines, blanks and CRLF",
       "-----BEGIN A-----\r\nQU\r\n JD\t\r\n-----END A-----\r\n", "A=ABC"},
      {"headers, text around", "x\n-----BEGIN A-----\nProc-Type: 4\n\nQUJD\n-----END A-----\ny",
       "A=ABC"},
      {"two blocks",
       "-----BEGIN A-----\nQUJD\n-----END A-----\n-----BEGIN B C-----\n-----END B C-----",
       "A=ABC|B C="},
      {"no END line", "-----BEGIN A-----\nQUJD\n", ""},
      {"END of another type", "-----BEGIN A-----\nQUJD\n-----END B-----\n", ""},
      {"not base64", "-----BEGIN A-----\n#!?\n-----END A-----\n", ""},
      {"cut group", "-----BEGIN A-----\nQUJ\n-----END A-----\n", ""},
      {"data after padding", "-----BEGIN A-----\nQQ==QUJD\n-----END A-----\n", ""},
      {"three padding", "-----BEGIN A-----\nQ===\n-----END A-----\n", ""},
      {"broken block, then a whole one",
       "-----BEGIN A-----\n-----BEGIN B-----\nQUJD\n-----END B-----\n", "B=ABC"},
      {"header after the body", "-----BEGIN A-----\nQUJD\nK: v\n-----END A-----\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Read(c.text), c.want) << c.label;
}

TEST(PEMTest, NextAdvancesPastTheBlock) {
  std::string_view rest = "-----BEGIN A-----\nQUJD\n-----END A-----\ntail";
  auto block = NextPEMBlock(rest);
  ASSERT_TRUE(block);
  // The END line's own line feed is consumed too, leaving exactly the text after the block.
  EXPECT_EQ(rest, "tail");
  EXPECT_FALSE(NextPEMBlock(rest));
  EXPECT_TRUE(rest.empty());
}

}  // namespace
}  // namespace tlsutil
