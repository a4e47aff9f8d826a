/*
 * Quotes text for single-quoted shell words, fish words and roff, and adds those quoters, plus the
 * describe and flagSpec helpers, to the default template function map. Render makes a new
 * template, installs that map, parses the text and executes it on the given data.
 */
#include "completion/render.h"

#include "template/lib/library.h"
#include "template/template.h"

namespace completion {

std::string ShellQuote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // A single quote cannot appear inside '...', so the quote is closed, an escaped quote is
      // emitted and the quote is reopened: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string FishQuote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    // Inside fish single quotes only a quote and a backslash need a preceding backslash, so a\b
    // becomes 'a\\b'.
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

std::string Roff(std::string_view text) {
  while (text.ends_with('\n')) text.remove_suffix(1);
  std::string out;
  bool line_start = true;
  for (char c : text) {
    // A line starting with "." or "'" would be read as a request.
    if (line_start && c == '.') out += "\\&";
    // This is set after the check, so a dot is escaped only at the start of the text or right
    // after a newline.
    line_start = c == '\n';
    switch (c) {
      case '\\':
        // \e prints a literal backslash, where a bare one would begin a roff escape.
        out += "\\e";
        break;
      case '-':
        // \- asks roff for a literal minus sign, which option names need.
        out += "\\-";
        break;
      case '\'':
        // \(aq and \(ga are roff's names for the plain apostrophe and grave accent glyphs.
        out += "\\(aq";
        break;
      case '`':
        out += "\\(ga";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string RoffQuote(std::string_view text) {
  std::string out = "\"";
  // The text is escaped for roff first, so this loop only adds quoting. A newline becomes a space
  // because a macro argument must stay on one line.
  for (char c : Roff(text)) {
    if (c == '"') {
      // A bare double quote would end the argument, so it is written as the \(dq glyph.
      out += "\\(dq";
    } else if (c == '\n') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out + "\"";
}

tmpl::FuncMap Funcs() {
  tmpl::FuncMap funcs = tmpl::lib::DefaultFuncs();
  funcs["shellQuote"] = tmpl::Func::Of([](std::string s) { return ShellQuote(s); });
  funcs["fishQuote"] = tmpl::Func::Of([](std::string s) { return FishQuote(s); });
  funcs["describe"] = tmpl::Func::Of([](std::string name, std::string text) {
    std::string out;
    for (char c : name) {
      // A colon in the name is backslashed so it is not read as the separator: name a:b with text
      // x gives a\:b:x.
      if (c == ':') out += '\\';
      out += c;
    }
    return out + ":" + text;
  });
  funcs["flagSpec"] = tmpl::Func::Of([](const FlagSpec& flag) {
    std::string out = flag.Name + " " + flag.Value;
    for (const std::string& choice : flag.Choices) out += " " + choice;
    return out;
  });
  funcs["roff"] = tmpl::Func::Of([](std::string s) { return Roff(s); });
  funcs["roffQuote"] = tmpl::Func::Of([](std::string s) { return RoffQuote(s); });
  return funcs;
}

base::Result<std::string> Render(std::string_view name, std::string_view text,
                                 reflect::Value data) {
  tmpl::Template t{std::string(name)};
  // The functions are installed before Parse so that the names the text uses resolve.
  t.Funcs(Funcs());
  CVX_TRY(t.Parse(text));
  return t.ExecuteToString(data);
}

}  // namespace completion
