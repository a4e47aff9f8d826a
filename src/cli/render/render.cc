#include "cli/render/render.h"

#include <string>

#include "cli/render/env.h"
#include "cli/render/table.h"
#include "cli/render/toml_writer.h"
#include "cli/render/yaml_writer.h"
#include "gofmt/format.h"
#include "jsonenc/json_encode.h"

namespace cli::render {
namespace {

using reflect::Kind;
using reflect::Value;

using Renderer = base::Result<> (*)(std::ostream&, Value);

struct Entry {
  std::string_view format;
  Renderer renderer;
};

// Documents are encoded whole before the first byte is written, so a value
// that cannot be encoded leaves the output untouched.
base::Result<> WriteDocument(std::ostream& out, std::string_view text) {
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
  if (!out) return base::Error("short write");
  return {};
}

base::Result<> JSONRenderer(std::ostream& out, Value v) {
  // The encoder writes an empty list as null, as it reads back into an unset
  // field; a printed list is a list even when there is nothing in it.
  if (v.kind() == Kind::kSlice && v.Len() == 0) return WriteDocument(out, "[]\n");
  CVX_ASSIGN(text, jsonenc::Marshal(v));
  text += '\n';
  return WriteDocument(out, text);
}

base::Result<> YAMLRenderer(std::ostream& out, Value v) {
  CVX_ASSIGN(text, EncodeYAML(v));
  return WriteDocument(out, text);
}

base::Result<> TOMLRenderer(std::ostream& out, Value v) {
  CVX_ASSIGN(text, EncodeTOML(v));
  return WriteDocument(out, text);
}

base::Result<> EnvLines(std::ostream& out, Value v) {
  EnvRenderer(out, v);
  return {};
}

constexpr Entry kSliceRenderers[] = {
    {"text", TextRenderer},
    {"json", JSONRenderer},
    {"yaml", YAMLRenderer},
    {"toml", TOMLRenderer},
};

constexpr Entry kStructRenderers[] = {
    {"json", JSONRenderer},
    {"yaml", YAMLRenderer},
    {"toml", TOMLRenderer},
    {"env", EnvLines},
};

template <std::size_t N>
base::Result<Renderer> Find(const Entry (&table)[N], std::string_view format) {
  for (const Entry& e : table) {
    if (e.format == format) return e.renderer;
  }
  return gofmt::Errorf("no renderer found for %q", format);
}

// A dynamic value stands for the value it holds.
Value Unwrap(Value v) {
  return v.kind() == Kind::kInterface ? v.Elem() : v;
}

}  // namespace

base::Result<> Slice(std::ostream& out, std::string_view format, Value list) {
  list = Unwrap(list);
  if (!list.IsValid()) return base::Error("cannot render nil");
  if (list.kind() != Kind::kSlice) {
    return gofmt::Errorf("type %q is not a slice", reflect::KindName(list.kind()));
  }
  CVX_ASSIGN(renderer, Find(kSliceRenderers, format));
  return renderer(out, list);
}

base::Result<> Struct(std::ostream& out, std::string_view format, Value record) {
  record = Unwrap(record);
  if (!record.IsValid()) return base::Error("cannot render nil");
  if (record.kind() == Kind::kPtr) {
    record = record.Elem();
    if (!record.IsValid()) return base::Error("cannot render nil");
  }
  if (record.kind() != Kind::kStruct) {
    return gofmt::Errorf("type %q is not a struct", reflect::KindName(record.kind()));
  }
  CVX_ASSIGN(renderer, Find(kStructRenderers, format));
  return renderer(out, record);
}

}  // namespace cli::render
