// Reading formats (flags, widths, precisions, argument numbers, verbs)
// and Sprint's spacing between operands.
#include <vector>

#include "codec/utf8.h"
#include "gofmt/printer.h"
#include "gofmt/strconv.h"

namespace gofmt::internal {
namespace {

using reflect::Kind;
using reflect::Value;

// Widths, precisions and argument numbers past this are taken as garbage.
bool TooLarge(long long n) {
  // Callers test before adding each digit, so accumulated values stay near this bound and fit in
  // an int.
  return n > 1000000 || n < -1000000;
}

// Reads a decimal number at s[i]; returns it, whether there was one, and
// the index after it.
std::tuple<int, bool, std::size_t> ParseNum(std::string_view s, std::size_t i) {
  if (i >= s.size()) return {0, false, s.size()};
  long long num = 0;
  bool isnum = false;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; i++) {
    // On an oversized number the index jumps to the end of the format, so Printf then reports a
    // missing verb.
    if (TooLarge(num)) return {0, false, s.size()};
    num = num * 10 + (s[i] - '0');
    isnum = true;
  }
  return {static_cast<int>(num), isnum, i};
}

// A width or precision taken from an argument ("*").
std::tuple<int, bool, std::size_t> IntFromArg(std::span<const Value> args, std::size_t arg_num) {
  // An index past the arguments returns arg_num unchanged, consuming nothing.
  if (arg_num >= args.size()) return {0, false, arg_num};
  Value v = args[arg_num];
  long long num = 0;
  bool is_int = false;
  if (v.IsValid() && reflect::IsSignedInt(v.kind())) {
    num = v.Int();
    is_int = true;
  } else if (v.IsValid() && reflect::IsUnsignedInt(v.kind())) {
    std::uint64_t u = v.Uint();
    // Unsigned values with the top bit set are not taken as a width or precision.
    if (static_cast<std::int64_t>(u) >= 0) {
      num = static_cast<long long>(u);
      is_int = true;
    }
  }
  if (TooLarge(num)) {
    num = 0;
    is_int = false;
  }
  // An argument at arg_num is consumed even when it is not an integer; Printf then reports
  // BADWIDTH or BADPREC.
  return {static_cast<int>(num), is_int, arg_num + 1};
}

}  // namespace

// Parses "[n]" at format[i]: the 1-based argument number to use next.
std::tuple<std::size_t, std::size_t, bool> Printer::ArgNumber(std::size_t arg_num,
                                                              std::string_view format,
                                                              std::size_t i, std::size_t num_args) {
  // Returns the next argument index, the position after the brackets, and whether a well-formed
  // "[n]" was read. Example: "%[2]d" with three arguments yields index 1 and moves past "[2]".
  if (i >= format.size() || format[i] != '[') return {arg_num, i, false};
  reordered_ = true;
  std::string_view rest = format.substr(i);
  long long index = 0;
  std::size_t wid = 1;
  bool ok = false;
  // At least "[n]" is needed and only the first ']' is examined; with no ']' wid stays 1 and just
  // the '[' is skipped.
  if (rest.size() >= 3) {
    for (std::size_t j = 1; j < rest.size(); j++) {
      if (rest[j] != ']') continue;
      wid = j + 1;
      long long n = 0;
      std::size_t k = 1;
      bool isnum = false;
      for (; k < j && rest[k] >= '0' && rest[k] <= '9'; k++) {
        if (TooLarge(n)) {
          isnum = false;
          k = std::string_view::npos;
          break;
        }
        n = n * 10 + (rest[k] - '0');
        isnum = true;
      }
      // Every character between '[' and ']' must be a digit, so "[1x]" is not a number.
      if (isnum && k == j) {
        index = n - 1;
        ok = true;
      }
      break;
    }
  }
  if (ok && index >= 0 && static_cast<std::size_t>(index) < num_args) {
    return {static_cast<std::size_t>(index), i + wid, true};
  }
  // An unparsable or out-of-range number marks this verb bad while the current argument number is
  // kept.
  good_arg_num_ = false;
  return {arg_num, i + wid, ok};
}

void Printer::Printf(std::string_view format, std::span<const Value> args) {
  const std::size_t end = format.size();
  std::size_t arg_num = 0;
  bool after_index = false;
  reordered_ = false;
  for (std::size_t i = 0; i < end;) {
    good_arg_num_ = true;
    std::size_t lasti = i;
    while (i < end && format[i] != '%') i++;
    if (i > lasti) buf_.append(format, lasti, i - lasti);
    if (i >= end) break;
    i++;  // the %
    f_ = Flags{};
    bool simple_done = false;
    for (; i < end; i++) {
      char c = format[i];
      if (c == '#') {
        f_.sharp = true;
      } else if (c == '0') {
        f_.zero = !f_.minus;  // zeros only pad on the left
      } else if (c == '+') {
        f_.plus = true;
      } else if (c == '-') {
        f_.minus = true;
        f_.zero = false;
      } else if (c == ' ') {
        f_.space = true;
      } else {
        // The common case: a plain verb right after the flags.
        if (c >= 'a' && c <= 'z' && arg_num < args.size()) {
          if (c == 'w') wrapped_.push_back(arg_num);
          if (c == 'v') {
            // For %v the sharp and plus flags move into sharp_v and plus_v, as Flags describes.
            f_.sharp_v = f_.sharp;
            f_.sharp = false;
            f_.plus_v = f_.plus;
            f_.plus = false;
          }
          PrintArg(args[arg_num], static_cast<unsigned char>(c));
          arg_num++;
          i++;
          simple_done = true;
        }
        break;
      }
    }
    if (simple_done) continue;

    std::tie(arg_num, i, after_index) = ArgNumber(arg_num, format, i, args.size());

    if (i < end && format[i] == '*') {
      i++;
      std::tie(f_.wid, f_.wid_present, arg_num) = IntFromArg(args, arg_num);
      if (!f_.wid_present) buf_ += "%!(BADWIDTH)";
      // A negative width pads on the right.
      if (f_.wid < 0) {
        f_.wid = -f_.wid;
        f_.minus = true;
        f_.zero = false;
      }
      // after_index is cleared so an index may appear again before the precision or the verb.
      after_index = false;
    } else {
      std::tie(f_.wid, f_.wid_present, i) = ParseNum(format, i);
      if (after_index && f_.wid_present) good_arg_num_ = false;  // "%[3]2d"
    }

    // A '.' as the last character is not read as a precision; it becomes the verb.
    if (i + 1 < end && format[i] == '.') {
      i++;
      if (after_index) good_arg_num_ = false;  // "%[3].2d"
      std::tie(arg_num, i, after_index) = ArgNumber(arg_num, format, i, args.size());
      if (i < end && format[i] == '*') {
        i++;
        std::tie(f_.prec, f_.prec_present, arg_num) = IntFromArg(args, arg_num);
        // A negative precision counts as none.
        if (f_.prec < 0) {
          f_.prec = 0;
          f_.prec_present = false;
        }
        if (!f_.prec_present) buf_ += "%!(BADPREC)";
        after_index = false;
      } else {
        std::tie(f_.prec, f_.prec_present, i) = ParseNum(format, i);
        // A '.' with no digits means precision 0, as in "%.f".
        if (!f_.prec_present) {
          f_.prec = 0;
          f_.prec_present = true;
        }
      }
    }

    // An index right before the verb is read unless one was just read.
    if (!after_index)
      std::tie(arg_num, i, after_index) = ArgNumber(arg_num, format, i, args.size());

    if (i >= end) {
      buf_ += "%!(NOVERB)";
      break;
    }
    char32_t verb = static_cast<unsigned char>(format[i]);
    std::size_t size = 1;
    // A verb outside ASCII is decoded as one UTF-8 rune, so error texts and PrintArg get the whole
    // rune.
    if (verb >= 0x80) {
      codec::DecodedRune d = codec::DecodeRune(format.substr(i));
      verb = d.rune;
      size = static_cast<std::size_t>(d.width);
    }
    i += size;

    if (verb == '%') {
      buf_ += '%';  // takes no argument and ignores width and precision
    } else if (!good_arg_num_) {
      buf_ += "%!";
      codec::AppendRune(buf_, verb);
      buf_ += "(BADINDEX)";
    } else if (arg_num >= args.size()) {
      buf_ += "%!";
      codec::AppendRune(buf_, verb);
      buf_ += "(MISSING)";
    } else {
      if (verb == 'w') wrapped_.push_back(arg_num);
      if (verb == 'v') {
        f_.sharp_v = f_.sharp;
        f_.sharp = false;
        f_.plus_v = f_.plus;
        f_.plus = false;
      }
      PrintArg(args[arg_num], verb);
      arg_num++;
    }
  }

  // Arguments no verb used are listed, unless the format picked arguments
  // by number.
  if (!reordered_ && arg_num < args.size()) {
    f_ = Flags{};
    buf_ += "%!(EXTRA ";
    for (std::size_t j = arg_num; j < args.size(); j++) {
      if (j > arg_num) buf_ += ", ";
      Value a = Unwrap(args[j]);
      if (!a.IsValid()) {
        buf_ += "<nil>";
      } else {
        // Each extra is shown as its type name, '=', and its %v form; nil dynamic values show as
        // "<nil>".
        buf_ += a.type->name;
        buf_ += '=';
        PrintArg(a, 'v');
      }
    }
    buf_ += ')';
  }
}

void Printer::Print(std::span<const Value> args, bool spaces_always, bool newline) {
  bool prev_string = false;
  for (std::size_t i = 0; i < args.size(); i++) {
    Value a = Unwrap(args[i]);
    bool is_string = a.IsValid() && a.kind() == Kind::kString;
    // A space goes between operands only when neither is a string, unless spaces_always; Print of
    // "a", 1, 2 gives "a1 2".
    if (i > 0 && (spaces_always || (!is_string && !prev_string))) buf_ += ' ';
    f_ = Flags{};
    PrintArg(a, 'v');
    prev_string = is_string;
  }
  if (newline) buf_ += '\n';
}

}  // namespace gofmt::internal
