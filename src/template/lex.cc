/*
 * Turns template text into a flat list of items with a state machine. Run starts in the text state
 * and calls Step until a state function returns kDone; each state scans forward from pos_, emits
 * the span start_..pos_ as an item (or drops it) and names the next state. Text is searched for
 * the left delimiter. Inside an action, LexInsideAction dispatches on the next rune to sub-lexers
 * that each return to it, and the right delimiter leads back to text. Trim markers make the lexer
 * drop the spaces of the neighbouring text. line_ and start_line_ follow pos_ and start_ so every
 * item carries the line it began on.
 */
#include "template/lex.h"

#include <algorithm>

#include "codec/utf8.h"
#include "gofmt/format.h"
#include "gofmt/strconv.h"

namespace tmpl::parse {
namespace {

// Sentinel that Next returns past the end; it lies above every valid code point, so the ASCII-only
// test in Accept never matches it.
constexpr char32_t kEof = 0xFFFFFFFF;
constexpr std::string_view kLeftDelim = "{{";
constexpr std::string_view kRightDelim = "}}";
constexpr std::string_view kLeftComment = "/*";
constexpr std::string_view kRightComment = "*/";
constexpr char kTrimMarker = '-';
constexpr std::size_t kTrimMarkerLen = 2;  // the marker and the space beside it
constexpr std::string_view kSpaceChars = " \t\r\n";

// A left marker is '-' then a space, as in "{{- "; a right one is a space then '-', as in " -}}".
// A '-' without the space, as in "{{-3", stays in the action and is lexed as a number.
bool HasLeftTrimMarker(std::string_view s) {
  return s.size() >= 2 && s[0] == kTrimMarker && IsSpace(static_cast<unsigned char>(s[1]));
}

bool HasRightTrimMarker(std::string_view s) {
  return s.size() >= 2 && IsSpace(static_cast<unsigned char>(s[0])) && s[1] == kTrimMarker;
}

// Counts trailing spaces: for "ab \n" the last non-space is at 1, so 4 - 1 - 1 = 2. An all-space
// or empty s gives its whole size.
std::size_t RightTrimLength(std::string_view s) {
  std::size_t end = s.find_last_not_of(kSpaceChars);
  return end == std::string_view::npos ? s.size() : s.size() - end - 1;
}

// Counts leading spaces the same way; an all-space s gives its whole size.
std::size_t LeftTrimLength(std::string_view s) {
  std::size_t start = s.find_first_not_of(kSpaceChars);
  return start == std::string_view::npos ? s.size() : start;
}

int CountNewlines(std::string_view s) {
  return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
}

// Linear search of a fixed table. Non-keywords give kError, which sorts below kKeyword, so callers
// test for a keyword with `> kKeyword`.
ItemType KeywordType(std::string_view word) {
  static constexpr std::pair<std::string_view, ItemType> kKeywords[] = {
      {".", ItemType::kDot},
      {"block", ItemType::kBlock},
      {"break", ItemType::kBreak},
      {"continue", ItemType::kContinue},
      {"define", ItemType::kDefine},
      {"else", ItemType::kElse},
      {"end", ItemType::kEnd},
      {"if", ItemType::kIf},
      {"range", ItemType::kRange},
      {"nil", ItemType::kNil},
      {"template", ItemType::kTemplate},
      {"with", ItemType::kWith},
  };
  for (const auto& [k, t] : kKeywords) {
    if (k == word) return t;
  }
  return ItemType::kError;  // not a keyword
}

// Holds the scan position and the output of one run; Run moves the item list out, so each Lexer
// serves a single Run.
class Lexer {
 public:
  Lexer(std::string_view input, bool break_ok, bool continue_ok)
      : input_(input), break_ok_(break_ok), continue_ok_(continue_ok) {}

  std::vector<Item> Run() {
    State state = State::kText;
    while (state != State::kDone) state = Step(state);
    return std::move(items_);
  }

 private:
  enum class State {
    kDone,
    kText,
    kLeftDelim,
    kComment,
    kRightDelim,
    kInsideAction,
    kSpace,
    kIdentifier,
    kField,
    kVariable,
    kChar,
    kNumber,
    kQuote,
    kRawQuote,
  };

  // Fields and both quoted forms share one function each, passed the item type and error text that
  // differ.
  State Step(State s) {
    switch (s) {
      case State::kText:
        return LexText();
      case State::kLeftDelim:
        return LexLeftDelim();
      case State::kComment:
        return LexComment();
      case State::kRightDelim:
        return LexRightDelim();
      case State::kInsideAction:
        return LexInsideAction();
      case State::kSpace:
        return LexSpace();
      case State::kIdentifier:
        return LexIdentifier();
      case State::kField:
        return LexFieldOrVariable(ItemType::kField);
      case State::kVariable:
        return LexVariable();
      case State::kChar:
        return LexQuoted('\'', "unterminated character constant", ItemType::kCharConstant);
      case State::kNumber:
        return LexNumber();
      case State::kQuote:
        return LexQuoted('"', "unterminated quoted string", ItemType::kString);
      case State::kRawQuote:
        return LexRawQuote();
      case State::kDone:
        break;
    }
    return State::kDone;
  }

  std::string_view Rest() const { return input_.substr(pos_); }

  // Decodes one UTF-8 rune at pos_ and advances by its width, raising line_ on each newline read.
  // At the end it sets at_eof_ and returns kEof without moving.
  char32_t Next() {
    if (pos_ >= input_.size()) {
      at_eof_ = true;
      return kEof;
    }
    auto [r, w] = codec::DecodeRune(Rest());
    pos_ += static_cast<std::size_t>(w);
    if (r == '\n') line_++;
    return r;
  }

  // Reads one rune and backs up, so pos_ and line_ end where they were.
  char32_t Peek() {
    char32_t r = Next();
    Backup();
    return r;
  }

  // Steps back over the rune before pos_: the whole UTF-8 sequence that
  // ends there when it is valid, else one byte.
  void Backup() {
    // Once Next has reported the end, backing up does nothing, so undoing a read of kEof leaves
    // pos_ in place.
    if (at_eof_ || pos_ == 0) return;
    std::size_t start = pos_ - 1;
    // A UTF-8 rune is at most four bytes, so the walk over continuation bytes stops at most four
    // bytes back.
    std::size_t lim = pos_ >= 4 ? pos_ - 4 : 0;
    while (start > lim && (static_cast<unsigned char>(input_[start]) & 0xC0) == 0x80) start--;
    auto [r, w] = codec::DecodeRune(input_.substr(start, pos_ - start));
    // For a two-byte rune ending at pos_, start walks back over its one continuation byte, the
    // decode is two bytes wide and pos_ drops by 2. Bytes that do not decode to a rune ending
    // exactly at pos_ are stepped back one byte at a time.
    if (start + static_cast<std::size_t>(w) != pos_) {
      r = codec::kRuneError;
      w = 1;
    }
    pos_ -= static_cast<std::size_t>(w);
    if (r == '\n') line_--;
  }

  // The item takes the line where its span began; the next span then opens at pos_.
  void Emit(ItemType t) {
    items_.push_back(
        Item{t, start_, std::string(input_.substr(start_, pos_ - start_)), start_line_});
    start_ = pos_;
    start_line_ = line_;
  }

  // Adds the dropped span's newlines to line_ itself, so callers reach it only after moving pos_
  // directly; a span read through Next would have its newlines counted twice.
  void Ignore() {
    line_ += CountNewlines(input_.substr(start_, pos_ - start_));
    start_ = pos_;
    start_line_ = line_;
  }

  // Consumes one rune only if it is an ASCII character listed in valid; otherwise the rune is put
  // back.
  bool Accept(std::string_view valid) {
    char32_t r = Next();
    if (r < 0x80 && valid.find(static_cast<char>(r)) != std::string_view::npos) return true;
    Backup();
    return false;
  }

  void AcceptRun(std::string_view valid) {
    while (Accept(valid)) {
    }
  }

  // The error item carries the message as its value; returning kDone ends Run.
  State Errorf(std::string message) {
    items_.push_back(Item{ItemType::kError, start_, std::move(message), start_line_});
    return State::kDone;
  }

  // Example: in "a  {{- x" the marker makes RightTrimLength give 2, so pos_ steps back to emit
  // "a", then forward over the two spaces, which Ignore drops. pos_ is left on "{{" for
  // LexLeftDelim.
  State LexText() {
    std::size_t x = Rest().find(kLeftDelim);
    if (x != std::string_view::npos) {
      pos_ += x;
      std::size_t trim = 0;
      if (HasLeftTrimMarker(input_.substr(pos_ + kLeftDelim.size()))) {
        trim = RightTrimLength(input_.substr(start_, pos_ - start_));
      }
      pos_ -= trim;
      // A delimiter at the start of the span, or text made only of trimmed spaces, yields no text
      // item.
      if (pos_ > start_) {
        // pos_ was moved directly, so the text's newlines are counted here before Emit records the
        // next line.
        line_ += CountNewlines(input_.substr(start_, pos_ - start_));
        Emit(ItemType::kText);
      }
      pos_ += trim;
      Ignore();
      return State::kLeftDelim;
    }
    // With no delimiter left, the rest is the last text item, and the EOF item always follows.
    pos_ = input_.size();
    if (pos_ > start_) {
      line_ += CountNewlines(input_.substr(start_, pos_ - start_));
      Emit(ItemType::kText);
    }
    Emit(ItemType::kEOF);
    return State::kDone;
  }

  // Whether the right delimiter (with or without trim marker) is next.
  bool AtRightDelim(bool* trim_spaces) {
    // The form " -}}" sets *trim_spaces; a plain "}}" returns true with it cleared.
    if (HasRightTrimMarker(Rest()) && Rest().substr(kTrimMarkerLen).starts_with(kRightDelim)) {
      *trim_spaces = true;
      return true;
    }
    *trim_spaces = false;
    return Rest().starts_with(kRightDelim);
  }

  // A comment right after "{{" gives no delimiter item. Otherwise "{{" is emitted before the
  // marker is dropped, so its value is exactly "{{", and the paren count restarts for the new
  // action.
  State LexLeftDelim() {
    pos_ += kLeftDelim.size();
    bool trim = HasLeftTrimMarker(Rest());
    std::size_t after_marker = trim ? kTrimMarkerLen : 0;
    if (Rest().substr(after_marker).starts_with(kLeftComment)) {
      pos_ += after_marker;
      Ignore();
      return State::kComment;
    }
    Emit(ItemType::kLeftDelim);
    pos_ += after_marker;
    Ignore();
    paren_depth_ = 0;
    return State::kInsideAction;
  }

  State LexComment() {
    pos_ += kLeftComment.size();
    std::size_t i = Rest().find(kRightComment);
    if (i == std::string_view::npos) return Errorf("unclosed comment");
    pos_ += i + kRightComment.size();
    bool trim;
    if (!AtRightDelim(&trim)) return Errorf("comment ends before closing delimiter");
    if (trim) pos_ += kTrimMarkerLen;
    pos_ += kRightDelim.size();
    if (trim) pos_ += LeftTrimLength(Rest());
    Ignore();
    return State::kText;
  }

  // The " -" of a trimmed close is dropped before "}}" is emitted, so the item reads "}}"; after
  // it the leading spaces of the next text are dropped too.
  State LexRightDelim() {
    bool trim = HasRightTrimMarker(Rest());
    if (trim) {
      pos_ += kTrimMarkerLen;
      Ignore();
    }
    pos_ += kRightDelim.size();
    Emit(ItemType::kRightDelim);
    if (trim) {
      pos_ += LeftTrimLength(Rest());
      Ignore();
    }
    return State::kText;
  }

  State LexInsideAction() {
    bool trim;
    // The right delimiter is tested first so the space of " -}}" never becomes a space item; it
    // closes the action only when every paren is matched.
    if (AtRightDelim(&trim)) {
      if (paren_depth_ == 0) return State::kRightDelim;
      return Errorf("unclosed left paren");
    }
    char32_t r = Next();
    if (r == kEof) return Errorf("unclosed action");
    if (IsSpace(r)) {
      Backup();  // the space may belong to " -}}"
      return State::kSpace;
    }
    switch (r) {
      case '=':
        Emit(ItemType::kAssign);
        return State::kInsideAction;
      case ':':
        // A colon is only valid as part of ":=".
        if (Next() != '=') return Errorf("expected :=");
        Emit(ItemType::kDeclare);
        return State::kInsideAction;
      case '|':
        Emit(ItemType::kPipe);
        return State::kInsideAction;
      case '"':
        return State::kQuote;
      case '`':
        return State::kRawQuote;
      case '$':
        return State::kVariable;
      case '\'':
        return State::kChar;
      case '(':
        Emit(ItemType::kLeftParen);
        paren_depth_++;
        return State::kInsideAction;
      case ')':
        Emit(ItemType::kRightParen);
        // The ')' item is already emitted when the count goes negative, so it precedes the error
        // item.
        paren_depth_--;
        if (paren_depth_ < 0) return Errorf("unexpected right paren " + RuneText(r));
        return State::kInsideAction;
      default:
        break;
    }
    if (r == '.') {
      // A '.' followed by a digit starts a number; otherwise a field.
      if (pos_ < input_.size() && (input_[pos_] < '0' || input_[pos_] > '9')) return State::kField;
      Backup();
      return State::kNumber;
    }
    // Signs and digits are put back so ScanNumber sees the whole number, sign included.
    if (r == '+' || r == '-' || (r >= '0' && r <= '9')) {
      Backup();
      return State::kNumber;
    }
    if (IsAlphaNumeric(r)) {
      Backup();
      return State::kIdentifier;
    }
    // Other printable ASCII, such as ',', becomes a one-character item for the parser.
    if (r < 0x80 && gofmt::IsPrint(r)) {
      Emit(ItemType::kChar);
      return State::kInsideAction;
    }
    return Errorf("unrecognized character in action: " + RuneText(r));
  }

  // Example: in "x  -}}" both spaces are read, the second is put back as part of the marker and
  // one space item is emitted; the next step then finds " -}}". With a single space nothing is
  // emitted and the state goes straight to kRightDelim.
  State LexSpace() {
    int spaces = 0;
    while (IsSpace(Peek())) {
      Next();
      spaces++;
    }
    // Before a trim marker the last space belongs to the delimiter.
    if (HasRightTrimMarker(input_.substr(pos_ - 1)) &&
        input_.substr(pos_ - 1 + kTrimMarkerLen).starts_with(kRightDelim)) {
      Backup();
      if (spaces == 1) return State::kRightDelim;
    }
    Emit(ItemType::kSpace);
    return State::kInsideAction;
  }

  // The word must be followed by a terminator, so "abc@" is an error naming '@'. break and
  // continue are keywords only when allowed and plain identifiers otherwise.
  State LexIdentifier() {
    while (true) {
      char32_t r = Next();
      if (IsAlphaNumeric(r)) continue;
      Backup();
      std::string_view word = input_.substr(start_, pos_ - start_);
      if (!AtTerminator()) return Errorf("bad character " + RuneText(r));
      ItemType kw = KeywordType(word);
      if (kw > ItemType::kKeyword) {
        if ((kw == ItemType::kBreak && !break_ok_) ||
            (kw == ItemType::kContinue && !continue_ok_)) {
          Emit(ItemType::kIdentifier);
        } else {
          Emit(kw);
        }
      } else if (word[0] == '.') {
        Emit(ItemType::kField);
      } else if (word == "true" || word == "false") {
        Emit(ItemType::kBool);
      } else {
        Emit(ItemType::kIdentifier);
      }
      return State::kInsideAction;
    }
  }

  // "$x.y" yields the variable "$x" here and ".y" as a field on the next step, since '.' ends a
  // word.
  State LexVariable() {
    if (AtTerminator()) {  // just "$"
      Emit(ItemType::kVariable);
      return State::kInsideAction;
    }
    return LexFieldOrVariable(ItemType::kVariable);
  }

  // Entered just past '.' or '$'. r keeps the rune that stopped the name, for the error message.
  State LexFieldOrVariable(ItemType type) {
    if (AtTerminator()) {  // just "." or "$"
      Emit(type == ItemType::kVariable ? ItemType::kVariable : ItemType::kDot);
      return State::kInsideAction;
    }
    char32_t r;
    while (true) {
      r = Next();
      if (!IsAlphaNumeric(r)) {
        Backup();
        break;
      }
    }
    if (!AtTerminator()) return Errorf("bad character " + RuneText(r));
    Emit(type);
    return State::kInsideAction;
  }

  // Whether what follows may end a word: a space, punctuation that separates
  // words, the end of the text or the right delimiter.
  bool AtTerminator() {
    char32_t r = Peek();
    if (IsSpace(r)) return true;
    switch (r) {
      case kEof:
      case '.':
      case ',':
      case '|':
      case ':':
      case ')':
      case '(':
        return true;
      default:
        break;
    }
    // Any other rune makes the word an error, so "$x=1" fails at '='.
    return Rest().starts_with(kRightDelim);
  }

  // A backslash skips the rune after it, so an escaped quote does not end the constant; the escape
  // itself is not checked here. A newline or the end before the closing quote is an error, and the
  // item keeps its quotes.
  State LexQuoted(char32_t quote, const char* unterminated, ItemType type) {
    while (true) {
      char32_t r = Next();
      if (r == '\\') {
        r = Next();
        if (r != kEof && r != '\n') continue;
        return Errorf(unterminated);
      }
      if (r == kEof || r == '\n') return Errorf(unterminated);
      if (r == quote) break;
    }
    Emit(type);
    return State::kInsideAction;
  }

  // Raw strings have no escapes and may span lines; Next counts their newlines.
  State LexRawQuote() {
    while (true) {
      char32_t r = Next();
      if (r == kEof) return Errorf("unterminated raw quoted string");
      if (r == '`') break;
    }
    Emit(ItemType::kRawString);
    return State::kInsideAction;
  }

  // Example "1+2i": the first scan takes "1", Peek sees '+', the second scan takes "+2i" and its
  // last byte 'i' makes a complex item; "1+2" fails for lack of the 'i'. Errors quote the text
  // consumed so far.
  State LexNumber() {
    if (!ScanNumber())
      return Errorf(gofmt::Sprintf("bad number syntax: %q", input_.substr(start_, pos_ - start_)));
    char32_t sign = Peek();
    if (sign == '+' || sign == '-') {
      // A complex constant: 1+2i.
      if (!ScanNumber() || input_[pos_ - 1] != 'i') {
        return Errorf(
            gofmt::Sprintf("bad number syntax: %q", input_.substr(start_, pos_ - start_)));
      }
      Emit(ItemType::kComplex);
    } else {
      Emit(ItemType::kNumber);
    }
    return State::kInsideAction;
  }

  // Accepts the longest text that may be a number; the parser checks it.
  bool ScanNumber() {
    // digits holds the allowed digit set, and its size tells the bases apart below: 11 for
    // decimal, 23 for hex.
    Accept("+-");
    std::string_view digits = "0123456789_";
    if (Accept("0")) {
      if (Accept("xX")) {
        digits = "0123456789abcdefABCDEF_";
      } else if (Accept("oO")) {
        digits = "01234567_";
      } else if (Accept("bB")) {
        digits = "01_";
      }
    }
    AcceptRun(digits);
    if (Accept(".")) AcceptRun(digits);
    // Only decimal numbers take an 'e' exponent and only hex numbers a 'p' exponent; octal and
    // binary take neither.
    if (digits.size() == 11 && Accept("eE")) {
      Accept("+-");
      AcceptRun("0123456789_");
    }
    if (digits.size() == 23 && Accept("pP")) {
      Accept("+-");
      AcceptRun("0123456789_");
    }
    Accept("i");
    // A letter or digit right after the number, as in "12ab", is consumed so the error message
    // shows it.
    if (IsAlphaNumeric(Peek())) {
      Next();
      return false;
    }
    return true;
  }

  std::string_view input_;
  bool break_ok_;
  bool continue_ok_;
  // Byte offset of the next rune to read; start_ is where the pending item began.
  std::size_t pos_ = 0;
  std::size_t start_ = 0;
  // Set when Next reaches the end and never cleared.
  bool at_eof_ = false;
  // Open '(' count in the current action; reset at each "{{".
  int paren_depth_ = 0;
  // Line at pos_, counted from 1; start_line_ is the line at start_.
  int line_ = 1;
  int start_line_ = 1;
  std::vector<Item> items_;
};

}  // namespace

// kEof is excluded explicitly because it is not below 0x80 and would otherwise reach the range
// tests.
bool IsAlphaNumeric(char32_t r) {
  if (r < 0x80) {
    return r == '_' || (r >= '0' && r <= '9') || (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z');
  }
  if (r == kEof || !gofmt::IsPrint(r)) return false;
  // Outside ASCII, printable runes count as letters except the blocks of
  // punctuation, symbols and pictographs (and the Latin-1 signs).
  if (r >= 0xA0 && r <= 0xBF) return r == 0xAA || r == 0xB5 || r == 0xBA;
  if (r == 0xD7 || r == 0xF7) return false;
  if (r >= 0x2000 && r <= 0x2BFF) return false;
  if (r >= 0x3000 && r <= 0x303F) return false;
  if (r >= 0xFE30 && r <= 0xFE4F) return false;
  if (r >= 0xFF00 && r <= 0xFF0F) return false;
  if (r >= 0x1F000 && r <= 0x1FAFF) return false;
  return true;
}

std::string RuneText(char32_t r) {
  std::string out = gofmt::Sprintf("U+%04X", static_cast<std::uint32_t>(r));
  if (gofmt::IsPrint(r)) {
    out += " '";
    codec::AppendRune(out, r);
    out += "'";
  }
  return out;
}

std::string ItemString(const Item& item) {
  if (item.type == ItemType::kEOF) return "EOF";
  if (item.type == ItemType::kError) return item.value;
  if (item.type > ItemType::kKeyword) return "<" + item.value + ">";
  if (item.value.size() > 10) return gofmt::Sprintf("%.10q...", item.value);
  return gofmt::Quote(item.value);
}

std::vector<Item> Lex(std::string_view text, bool break_ok, bool continue_ok) {
  return Lexer(text, break_ok, continue_ok).Run();
}

}  // namespace tmpl::parse
