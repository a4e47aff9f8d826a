/*
 * Encodes a reflected record or mapping as TOML text. EncodeTOML resolves the top value, refuses
 * anything that is not a table and hands the rest to one Writer, which appends to a single string.
 * Table writes a level's plain keys, then recurses into sub-tables and lists of tables under
 * headers built from the key path. Inline writes every other value on one line. Entries turns
 * records and mappings into key/value pairs, with references resolved and nulls dropped, so both
 * passes of Table see the same entries.
 */
#include "cli/render/toml_writer.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "cli/render/annotation.h"
#include "codec/utf8.h"
#include "gofmt/format.h"
#include "reflect/duration.h"
#include "reflect/empty.h"
#include "reflect/tag.h"

namespace cli::render {
namespace {

using reflect::Kind;
using reflect::Value;

// Repeated once per path level: keys of `services.web` (depth 2) get four spaces.
constexpr std::string_view kIndent = "  ";

// A key of a table with its value, references and dynamic values followed.
struct Entry {
  std::string key;
  Value value;
};

// Follows references and dynamic values; invalid when one of them is nil.
Value Resolve(Value v) {
  // Loops so that a reference to a dynamic value holding another reference still ends at the
  // concrete value.
  while (v.IsValid() && (v.kind() == Kind::kPtr || v.kind() == Kind::kInterface)) {
    v = v.Elem();
  }
  return v;
}

// Special types such as durations are never tables, even when their kind is record, so they reach
// Inline and its special cases instead of becoming headers.
bool IsTable(Value v) {
  return v.IsValid() && v.type->special == reflect::Special::kNone &&
         (v.kind() == Kind::kStruct || v.kind() == Kind::kMap);
}

// Whether a list is written as a list of tables: it has elements and every
// one of them is a table.
bool IsTableList(Value v) {
  // An empty list is not a table list, so it is written inline as "[]".
  if (v.kind() != Kind::kSlice || v.Len() == 0) return false;
  for (std::size_t i = 0; i < v.Len(); ++i) {
    // A single element that is not a table, such as a number among records, makes the whole list
    // inline, where its records become inline tables.
    if (!IsTable(Resolve(v.Index(i)))) return false;
  }
  return true;
}

// The entries of a record: annotated keys, embedded records flattened.
void CollectFields(Value record, std::vector<Entry>& out) {
  for (std::size_t i = 0; i < record.NumField(); ++i) {
    const reflect::Field& f = record.type->fields[i];
    if (!f.exported) continue;
    const std::string annotation = f.Get("toml");
    if (annotation == "-") continue;
    const reflect::TagValue tag = reflect::SplitTagValue(annotation);
    const Value field = record.Field(i);
    // omitempty tests the field before it is resolved, so a reference to false or 0 is still
    // written; only a null reference is left out.
    if (tag.options.Contains("omitempty") && reflect::IsZero(field)) continue;
    const Value value = Resolve(field);
    if (!value.IsValid()) continue;  // TOML has no null
    // Only an embedded, unnamed, non-special record is flattened; a named embedded field becomes a
    // key of its own.
    if (f.embedded && tag.name.empty() && value.kind() == Kind::kStruct &&
        value.type->special == reflect::Special::kNone) {
      CollectFields(value, out);
      continue;
    }
    out.push_back({tag.name.empty() ? f.name : tag.name, value});
  }
}

std::vector<Entry> Entries(Value table) {
  std::vector<Entry> out;
  if (table.kind() == Kind::kStruct) {
    CollectFields(table, out);
    return out;
  }
  // Mapping entries follow MapKeys order, and null values are dropped just like null fields.
  for (const std::string& key : table.MapKeys()) {
    const Value value = Resolve(table.MapIndex(key));
    if (value.IsValid()) out.push_back({key, value});
  }
  return out;
}

void AppendQuoted(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '"';
  while (!s.empty()) {
    const auto [rune, width] = codec::DecodeRune(s);
    // An undecodable byte comes back as kRuneError with width 1 and is replaced; a properly
    // encoded U+FFFD has width 3 and is copied.
    if (rune == codec::kRuneError && width == 1) {
      out += "\\uFFFD";  // a document is UTF-8
    } else if (rune == '"' || rune == '\\') {
      out += '\\';
      out += static_cast<char>(rune);
    } else if (rune == '\b') {
      out += "\\b";
    } else if (rune == '\t') {
      out += "\\t";
    } else if (rune == '\n') {
      out += "\\n";
    } else if (rune == '\f') {
      out += "\\f";
    } else if (rune == '\r') {
      out += "\\r";
    } else if (rune < 0x20 || rune == 0x7F) {
      out += "\\u00";
      out += kHex[rune >> 4];
      out += kHex[rune & 0xF];
    } else {
      // Copies the rune's original bytes rather than re-encoding it.
      out += s.substr(0, width);
    }
    s.remove_prefix(width);
  }
  out += '"';
}

void AppendKey(std::string& out, std::string_view key) {
  // A bare key needs at least one letter, digit, '_' or '-'; an empty key, or one with a dot or
  // space such as "tier.name", is quoted and stays a single key.
  const bool bare = !key.empty() && key.find_first_not_of(
                                        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                        "0123456789_-") == std::string_view::npos;
  if (bare) {
    out += key;
  } else {
    AppendQuoted(out, key);
  }
}

std::string FloatText(double f, int bits) {
  if (std::isnan(f)) return "nan";
  if (std::isinf(f)) return f > 0 ? "inf" : "-inf";
  // Shortest text that reads back to the same value at `bits`: 3 gives "3" and gets ".0" appended,
  // while 1e6 gives "1e+06", which already has an exponent.
  std::string text = gofmt::FormatFloat(f, 'g', -1, bits);
  // A TOML float needs a fraction or an exponent.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

base::Error CannotMarshal(Value v) {
  return gofmt::Errorf("toml: cannot marshal type %s", v.type->name);
}

class Writer {
 public:
  base::Result<std::string> Document(Value table) {
    // out_ is moved out, so each Writer produces one document.
    CVX_TRY(Table({}, table));
    return std::move(out_);
  }

 private:
  // The body of a table: its plain keys, then its tables and table lists.
  base::Result<> Table(const std::vector<std::string>& path, Value table) {
    const std::vector<Entry> entries = Entries(table);
    for (const Entry& e : entries) {
      // First pass writes plain keys only, so all of them precede any header; keys written after a
      // header would belong to that header's table.
      if (IsTable(e.value) || IsTableList(e.value)) continue;
      Indent(path.size());
      AppendKey(out_, e.key);
      out_ += " = ";
      CVX_TRY(Inline(e.value));
      out_ += '\n';
    }
    for (const Entry& e : entries) {
      // Headers name tables from the document root, so each level carries the full key path, e.g.
      // services.web.servers.
      std::vector<std::string> sub = path;
      sub.push_back(e.key);
      if (IsTable(e.value)) {
        Header(sub, "[", "]");
        CVX_TRY(Table(sub, e.value));
      } else if (IsTableList(e.value)) {
        for (std::size_t i = 0; i < e.value.Len(); ++i) {
          // Each element repeats the same [[...]] header, and each repetition appends one table to
          // the array.
          Header(sub, "[[", "]]");
          CVX_TRY(Table(sub, Resolve(e.value.Index(i))));
        }
      }
    }
    return {};
  }

  void Header(const std::vector<std::string>& path, std::string_view open, std::string_view close) {
    // Blank line before every header except when the header opens the document, as for a record
    // holding only tables.
    if (!out_.empty()) out_ += '\n';
    // The header sits one level left of its own keys; `path` always has at least one key here,
    // since Table pushes one before calling Header.
    Indent(path.size() - 1);
    out_ += open;
    for (std::size_t i = 0; i < path.size(); ++i) {
      if (i > 0) out_ += '.';
      AppendKey(out_, path[i]);
    }
    out_ += close;
    out_ += '\n';
  }

  void Indent(std::size_t depth) {
    for (std::size_t i = 0; i < depth; ++i) out_ += kIndent;
  }

  // A value on the right of "=" or inside an array.
  base::Result<> Inline(Value v) {
    v = Resolve(v);
    // Only array elements can be null here, because Entries already drops null keys.
    if (!v.IsValid()) return base::Error("toml: cannot write a null value inside a list");
    const Kind k = v.kind();
    // Special types other than the two duration forms have no TOML form, whatever their kind.
    switch (v.type->special) {
      case reflect::Special::kNone:
        break;
      case reflect::Special::kStdDuration:
      case reflect::Special::kProxyDuration:
        // Durations become quoted duration text from their integer count; the test's 2'000'000'000
        // gives "2s".
        AppendQuoted(out_, reflect::FormatDuration(v.Int()));
        return {};
      default:
        return CannotMarshal(v);
    }
    if (k == Kind::kBool) {
      out_ += v.Bool() ? "true" : "false";
    } else if (reflect::IsSignedInt(k)) {
      out_ += std::to_string(v.Int());
    } else if (reflect::IsUnsignedInt(k)) {
      // Anything above 2^63-1 is refused; 1 << 63 fails with "9223372036854775808".
      if (v.Uint() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return gofmt::Errorf("toml: integer out of range: %s", std::to_string(v.Uint()));
      }
      out_ += std::to_string(v.Uint());
    } else if (reflect::IsFloat(k)) {
      // The bit size makes a 32-bit float print its shortest 32-bit form rather than the digits of
      // its widened double.
      out_ += FloatText(v.Float(), reflect::BitSize(k));
    } else if (k == Kind::kString) {
      AppendQuoted(out_, v.String());
    } else if (k == Kind::kSlice) {
      out_ += '[';
      for (std::size_t i = 0; i < v.Len(); ++i) {
        if (i > 0) out_ += ", ";
        CVX_TRY(Inline(v.Index(i)));
      }
      out_ += ']';
    } else if (k == Kind::kStruct || k == Kind::kMap) {
      // Only inside arrays that also hold other values.
      const std::vector<Entry> entries = Entries(v);
      // An empty table prints "{}" and a filled one "{ k = v, ... }".
      out_ += '{';
      for (std::size_t i = 0; i < entries.size(); ++i) {
        out_ += i > 0 ? ", " : " ";
        AppendKey(out_, entries[i].key);
        out_ += " = ";
        CVX_TRY(Inline(entries[i].value));
      }
      out_ += entries.empty() ? "}" : " }";
    } else {
      return CannotMarshal(v);
    }
    return {};
  }

  std::string out_;
};

}  // namespace

base::Result<std::string> EncodeTOML(reflect::Value v) {
  // Resolving first lets a reference to a record or a dynamic value holding one serve as the
  // document.
  const Value table = Resolve(v);
  if (!IsTable(table)) {
    if (table.kind() == Kind::kSlice) {
      return base::Error("toml: cannot write a list: a TOML document is a table");
    }
    return gofmt::Errorf("toml: cannot write a value of kind %s: a TOML document is a table",
                         reflect::KindName(table.kind()));
  }
  return Writer().Document(table);
}

}  // namespace cli::render
