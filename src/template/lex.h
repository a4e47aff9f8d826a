// The template lexer: cuts a template text into items (text, delimiters,
// identifiers, constants, punctuation). Internal to the template engine.
//
// Lexing stops at the first error, which becomes an error item carrying the
// message; the parser reports it. Items point into the text, which must
// outlive them. Line numbers follow the language's reference lexer exactly,
// since parse errors print them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tmpl::parse {

enum class ItemType {
  kError,         // value is the message
  kBool,          // true or false
  kChar,          // printable ASCII character not otherwise handled (comma etc.)
  kCharConstant,  // 'x'
  kComplex,       // 1+2i
  kAssign,        // =
  kDeclare,       // :=
  kEOF,
  kField,       // .Name
  kIdentifier,  // name not starting with '.'
  kLeftDelim,   // {{
  kLeftParen,   // (
  kNumber,      // simple number
  kPipe,        // |
  kRawString,   // `raw`
  kRightDelim,  // }}
  kRightParen,  // )
  kSpace,       // run of spaces
  kString,      // "quoted"
  kText,        // plain text
  kVariable,    // $ or $name
  // Keywords follow; their items print as <word>.
  kKeyword,
  kBlock,
  kBreak,
  kContinue,
  kDot,
  kDefine,
  kElse,
  kEnd,
  kIf,
  kNil,
  kRange,
  kTemplate,
  kWith,
};

struct Item {
  ItemType type = ItemType::kEOF;
  std::size_t pos = 0;  // byte offset in the text
  std::string value;    // the item's text (or the error message)
  int line = 0;         // line of the item's start
};

// The item as parse errors print it: EOF, the message of an error, <keyword>,
// or the quoted value (cut after 10 characters).
std::string ItemString(const Item& item);

// Lexes the whole text: every item up to and including EOF or the first error.
// `break_ok` / `continue_ok` say whether those words are keywords.
std::vector<Item> Lex(std::string_view text, bool break_ok, bool continue_ok);

// The characters the language treats as space: space, tab, CR and LF.
inline bool IsSpace(char32_t r) {
  return r == ' ' || r == '\t' || r == '\r' || r == '\n';
}
// Letters, digits and '_', as identifiers allow them.
bool IsAlphaNumeric(char32_t r);
// "U+", four or more hex digits, the quoted rune if printable: U+0041 'A', U+000A.
std::string RuneText(char32_t r);

}  // namespace tmpl::parse
