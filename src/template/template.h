// The template engine: text templates of the language below.
//
// A template is text with actions between "{{" and "}}": values printed
// from the data ({{.Cmd.Name}}, {{$resource.Plural}}), pipelines of
// functions ({{.Name | printf "%q"}}), variables ({{$x := .Y}}), conditions
// ({{if}} {{else if}} {{else}} {{end}}), loops ({{range}}, over lists and
// over maps in key order, with {{break}} and {{continue}}), {{with}},
// named templates ({{define}}, {{template}}, {{block}}), comments and white
// space trimming ({{- and -}}). Values print as gofmt's %v prints them; a
// missing map key prints "<no value>".
//
// The data is any value the reflection layer describes: records (fields by
// exact name, embedded records included), references and reflect::Any
// (followed automatically), and the generic values decoders give
// (reflect::Dict, reflect::List, texts, numbers, booleans). A value's
// methods (reflect::Type::methods: dates, durations, versions, computed
// properties of records) are called wherever a field may stand, with
// arguments in a command ({{$t.Format "2006-01-02"}}) and before fields of
// the same name.
//
// A Template is a handle on a set of named templates and one function set,
// shared by every template of the set (copies share them too). Parse once,
// then execute as often as needed: execution does not change the set, so
// any number of threads may execute at the same time, provided nobody calls
// Funcs, Environment or Parse meanwhile. Parse and execution errors are worded as the
// reference implementation words them:
//   template: cfg:3: unexpected "}" in operand
//   template: cfg:1:2: executing "cfg" at <.X.Y>: can't evaluate field Y in type int
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/getenv.h"
#include "reflect/reflect.h"
#include "template/funcs.h"

namespace tmpl {

namespace exec {
struct Set;
}

class Template {
 public:
  // A new, empty set whose first template is `name`.
  explicit Template(std::string name);

  const std::string& Name() const { return name_; }

  // Adds the functions to the set, replacing those of the same name and the
  // built-ins. Functions must be known before Parse reads templates that
  // call them.
  Template& Funcs(const FuncMap& funcs);
  Template& Funcs(FuncMap&& funcs);

  // The variables the set's runs read: the library's env and expandenv, and
  // TZ, which names the zone its date functions call "Local" (unset: the
  // system's /etc/localtime; empty: UTC). Without them a run reads no
  // variables (a run nested in another reads those of the outer run); the
  // process's own environment is never read. The lookup is called from the
  // threads that execute.
  Template& Environment(base::Getenv getenv);

  // Parses `text` as the body of this template; its {{define}} and
  // {{block}} sections add (or replace) templates of the set. Fails with the
  // parse error; the set is then unchanged.
  base::Result<> Parse(std::string_view text);

  // Runs this template with `data` as dot and writes the output to `out` as
  // it is produced: after a failure `out` holds the output up to the error.
  // Fails with the execution error, or when writing to `out` fails.
  base::Result<> Execute(std::ostream& out, reflect::Value data) const;
  // Same, with the output collected into a text.
  base::Result<std::string> ExecuteToString(reflect::Value data) const;

  // Runs the template of the set named `name`; fails with
  // `template: no template "x" associated with template "cfg"` when there is none.
  base::Result<> ExecuteTemplate(std::ostream& out, std::string_view name,
                                 reflect::Value data) const;

  // The template of the set named `name`, if it was defined.
  std::optional<Template> Lookup(std::string_view name) const;

 private:
  Template(std::string name, std::shared_ptr<exec::Set> set)
      : name_(std::move(name)), set_(std::move(set)) {}

  std::string name_;
  std::shared_ptr<exec::Set> set_;
};

}  // namespace tmpl
