// The template lexer.
#include "fuzz/fuzz.h"
#include "template/lex.h"

CVX_FUZZ_TARGET(template_lex) {
  if (size > 16 * 1024) return 0;
  const std::string_view text = fuzz::View(data, size);
  for (const auto& item : tmpl::parse::Lex(text, true, true)) (void)tmpl::parse::ItemString(item);
  (void)tmpl::parse::Lex(text, false, false);
  return 0;
}
