#include "template/template.h"

#include <algorithm>
#include <ostream>
#include <streambuf>

#include "gofmt/format.h"
#include "template/exec.h"
#include "template/parse.h"

namespace tmpl {
namespace {

// Collects output in a text whose capacity grows by a quarter at a time, so
// that it stays close to the size written rather than up to twice it.
class TextSink : public std::streambuf {
 public:
  std::string& text() { return text_; }

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::size_t need = text_.size() + static_cast<std::size_t>(n);
    if (need > text_.capacity()) {
      text_.reserve(std::max(need, text_.size() + text_.size() / 4 + 4096));
    }
    text_.append(s, static_cast<std::size_t>(n));
    return n;
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    xsputn(&ch, 1);
    return c;
  }

 private:
  std::string text_;
};

}  // namespace

Template::Template(std::string name)
    : name_(std::move(name)), set_(std::make_shared<exec::Set>()) {}

Template& Template::Funcs(const FuncMap& funcs) {
  for (const auto& [name, f] : funcs) set_->funcs[name] = f;
  return *this;
}

Template& Template::Funcs(FuncMap&& funcs) {
  // An empty set takes the map whole instead of copying it entry by entry.
  if (set_->funcs.empty()) {
    set_->funcs = std::move(funcs);
    return *this;
  }
  return Funcs(static_cast<const FuncMap&>(funcs));
}

Template& Template::Environment(base::Getenv getenv) {
  set_->getenv = std::move(getenv);
  return *this;
}

base::Result<> Template::Parse(std::string_view text) {
  const exec::Set& set = *set_;
  auto has_function = [&set](std::string_view name) {
    return set.funcs.find(name) != set.funcs.end() || IsBuiltin(name);
  };
  CVX_ASSIGN(trees, parse::Parse(name_, text, has_function));
  for (auto& [name, tree] : trees) {
    // An empty definition does not replace one that has a body.
    auto it = set_->trees.find(name);
    if (it != set_->trees.end() && parse::IsEmptyTree(tree->root.get())) continue;
    set_->trees[name] = std::shared_ptr<const parse::Tree>(std::move(tree));
  }
  return {};
}

base::Result<> Template::Execute(std::ostream& out, reflect::Value data) const {
  auto it = set_->trees.find(name_);
  if (it == set_->trees.end() || !it->second->root) {
    return gofmt::Errorf("template: %s: %q is an incomplete or empty template", name_, name_);
  }
  // The tree stays alive for the run even if the set changes meanwhile.
  std::shared_ptr<const parse::Tree> tree = it->second;
  return exec::Execute(*set_, *tree, out, data);
}

base::Result<std::string> Template::ExecuteToString(reflect::Value data) const {
  TextSink sink;
  std::ostream out(&sink);
  CVX_TRY(Execute(out, data));
  return std::move(sink.text());
}

base::Result<> Template::ExecuteTemplate(std::ostream& out, std::string_view name,
                                         reflect::Value data) const {
  auto t = Lookup(name);
  if (!t) return gofmt::Errorf("template: no template %q associated with template %q", name, name_);
  return t->Execute(out, data);
}

std::optional<Template> Template::Lookup(std::string_view name) const {
  if (set_->trees.find(name) == set_->trees.end()) return std::nullopt;
  return Template(std::string(name), set_);
}

}  // namespace tmpl
