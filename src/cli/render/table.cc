/*
 * Renders a list of records as an aligned table. TextRenderer checks that the elements are records
 * or references to records and asks Columns which fields get a column. One tabwriter then receives
 * a header line from RenderHeaders and one line per non-null element from RenderRow, and is
 * flushed at the end. Each column keeps the index of its field in the record type, so the header,
 * the omitempty check and every cell read the same field.
 */
#include "cli/render/table.h"

#include <string>
#include <vector>

#include "cli/render/annotation.h"
#include "gofmt/format.h"
#include "reflect/empty.h"
#include "reflect/tag.h"
#include "tabwriter/tabwriter.h"

namespace cli::render {
namespace {

using reflect::Kind;
using reflect::Value;

// Only these kinds get a column; fields holding lists, maps, records or references are skipped by
// Columns whatever their annotation says.
bool Printable(Kind k) {
  return k == Kind::kBool || k == Kind::kString || reflect::IsSignedInt(k) ||
         reflect::IsUnsignedInt(k) || reflect::IsFloat(k);
}

// The record an element of the list holds; invalid for a null element.
Value Element(Value list, std::size_t i) {
  Value e = list.Index(i);
  return e.kind() == Kind::kPtr ? e.Elem() : e;
}

// field indexes the record type's full field list, not the columns, because hidden and skipped
// fields leave gaps.
struct Column {
  std::string header;
  std::size_t field;
};

std::vector<Column> Columns(const reflect::Type* record, Value list) {
  std::vector<Column> columns;
  for (std::size_t i = 0; i < record->fields.size(); ++i) {
    const reflect::Field& f = record->fields[i];
    if (!f.exported) continue;
    std::string header = FormatName(f.name, ' ');
    if (const auto annotation = f.Lookup("text")) {
      if (*annotation == "-") continue;
      const reflect::TagValue tag = reflect::SplitTagValue(*annotation);
      // omitempty is judged over the whole list: one non-null element with a non-zero value keeps
      // the column for every row.
      if (tag.options.Contains("omitempty") && IsFieldEmpty(list, i)) continue;
      if (!tag.name.empty()) header = tag.name;
    }
    if (!Printable(f.type->kind)) continue;
    // Header text from the annotation is trimmed like the derived one, so a name with surrounding
    // spaces does not widen the column.
    columns.push_back({std::string(TrimSpace(header)), i});
  }
  return columns;
}

void RenderHeaders(tabwriter::Writer& w, const std::vector<Column>& columns) {
  std::string line;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) line += '\t';
    line += columns[i].header;
  }
  line += '\n';
  // Every line ends with a line feed so the tabwriter closes the row's last cell; the write result
  // is dropped.
  static_cast<void>(w.Write(line));
}

void RenderRow(tabwriter::Writer& w, const std::vector<Column>& columns, Value record) {
  std::string line;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) line += '\t';
    // A cell with no text form is written empty, keeping the following cells under their headers.
    line += ScalarText(record.Field(columns[i].field)).value_or("");
  }
  line += '\n';
  static_cast<void>(w.Write(line));
}

}  // namespace

bool IsFieldEmpty(Value list, std::size_t field) {
  for (std::size_t i = 0; i < list.Len(); ++i) {
    const Value record = Element(list, i);
    // Null elements are skipped, so a list holding only nulls counts as empty for every field.
    if (record.IsValid() && !reflect::IsZero(record.Field(field))) return false;
  }
  return true;
}

base::Result<> TextRenderer(std::ostream& out, Value list) {
  const reflect::Type* element = list.type->elem;
  // Exactly one level of reference is peeled, matching Element, so a list of references to records
  // renders like a list of records.
  if (element->kind == Kind::kPtr) element = element->elem;
  if (element->kind != Kind::kStruct) {
    return gofmt::Errorf("cannot render text for slice of %q", reflect::KindName(element->kind));
  }
  const std::vector<Column> columns = Columns(element, list);
  tabwriter::Writer w(out, tabwriter::TableSettings());
  RenderHeaders(w, columns);
  for (std::size_t i = 0; i < list.Len(); ++i) {
    const Value record = Element(list, i);
    if (record.IsValid()) RenderRow(w, columns, record);
  }
  // The tabwriter holds cells until it can align them, so nothing reaches `out` before this flush;
  // its result is dropped.
  static_cast<void>(w.Flush());
  return {};
}

}  // namespace cli::render
