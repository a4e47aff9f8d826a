/*
 * Writes one export line per exported scalar field of a record, naming each by its env annotation
 * or by its formatted field name.
 */
#include "cli/render/env.h"

#include <string>

#include "cli/render/annotation.h"

namespace cli::render {

void EnvRenderer(std::ostream& out, reflect::Value record) {
  for (std::size_t i = 0; i < record.NumField(); ++i) {
    const reflect::Field& f = record.type->fields[i];
    if (!f.exported) continue;
    std::string name = FormatName(f.name, '_');
    // An empty annotation keeps the formatted name; "-" drops the field.
    if (const auto annotation = f.Lookup("env"); annotation && !annotation->empty()) {
      if (*annotation == "-") continue;
      name = *annotation;
    }
    const auto value = ScalarText(record.Field(i));
    if (!value) continue;
    out << "export " << TrimSpace(name) << '=' << *value << '\n';
  }
}

}  // namespace cli::render
