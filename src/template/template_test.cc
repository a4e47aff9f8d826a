// The engine over described records and through the function registry:
// what the JSON-fed golden tests cannot reach.
#include "template/template.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "gofmt/format.h"
#include "template/lib/library.h"

namespace testrec {

// Tests of the engine that need C++ values or registered functions. They cover reflected records
// with an embedded part, private fields, computed properties, nil and set references and
// durations. They also cover argument conversion and counting for registered functions and for
// call, error texts and their causes, named template sets, output written before an error, and
// depth limits in parsing and in execution. Most cases go through Exec, which returns the output
// or else the error text, so each case compares one exact string.
struct Meta {
  std::string Owner;
};
CVX_REFLECT(Meta, "cmd.Meta") {
  r.Field("Owner", &Meta::Owner);
  r.Method("Label", [](const Meta& m) { return "owned by " + m.Owner; });
}

// Meta is embedded, so Owner and Label are reached on a Resource directly. secret is private,
// Parent starts as a nil reference, and Timeout prints in its duration text form.
struct Resource {
  Meta meta;
  std::string Name;
  std::vector<std::string> Short;
  int Count = 0;      // Go's int32
  unsigned Port = 0;  // Go's uint32
  reflect::Ref<Resource> Parent;
  std::string secret;
  reflect::StdDuration Timeout{};
};
// cmd.Resource is the name the error texts below show, with a leading * when the record is reached
// through the reference.
CVX_REFLECT(Resource, "cmd.Resource") {
  r.Embed("Meta", &Resource::meta);
  r.Field("Name", &Resource::Name);
  r.Field("Short", &Resource::Short);
  r.Field("Count", &Resource::Count);
  r.Field("Port", &Resource::Port);
  r.Field("Parent", &Resource::Parent);
  r.Private("secret", &Resource::secret);
  r.Field("Timeout", &Resource::Timeout);
  r.Method("Plural", [](const Resource& x) { return x.Name + "s"; });
  r.Method("ShortNames", [](const Resource& x) { return x.Short; });
}

}  // namespace testrec

namespace tmpl {
namespace {

// want is matched exactly, whether it is output or an error message; label names the failing case.
struct Case {
  const char* label;
  const char* text;
  const char* want;  // the output, or the error text
};

// Builds a fresh template named t, the name every expected error text starts with, and adds the
// functions before parsing. A parse or execution error comes back as its message in place of the
// output.
std::string Exec(const std::string& text, reflect::Value data, const FuncMap& funcs = {}) {
  Template t("t");
  t.Funcs(funcs);
  auto parsed = t.Parse(text);
  if (!parsed) return parsed.error().message();
  auto out = t.ExecuteToString(data);
  return out ? *out : out.error().message();
}

// Shared fixture: 90 seconds prints as 1m30s, and Short has two entries while Count is 3. secret
// must never reach the output, and Parent stays nil.
testrec::Resource Node() {
  testrec::Resource r;
  r.meta.Owner = "ops";
  r.Name = "node";
  r.Short = {"n", "no"};
  r.Count = 3;
  r.Port = 8080;
  r.secret = "hidden";
  r.Timeout = std::chrono::seconds(90);
  return r;
}

TEST(RecordTest, FieldsMethodsReferencesAndErrors) {
  testrec::Resource node = Node();
  // In the index case .Count is 3 while .Short has only 2 entries, so the bound check fails with
  // index out of range: 3. In the wrapWith case the int parameter refuses the int32 field, because
  // a registered function wants the exact type.
  const Case cases[] = {
      {"fields by exact name", "{{.Name}} {{.Count}} {{.Port}} {{.Short}}", "node 3 8080 [n no]"},
      {"embedded record and its fields", "{{.Owner}} {{.Meta.Owner}} {{.Meta}}", "ops ops {ops}"},
      {"computed properties", "{{.Plural}} {{range .ShortNames}}<{{.}}>{{end}} {{len .ShortNames}}",
       "nodes <n><no> 2"},
      {"computed property of an embedded record", "{{.Label}}", "owned by ops"},
      {"text form of a value", "{{.Timeout}} {{printf \"%v\" .Timeout}}", "1m30s 1m30s"},
      {"nil reference",
       "{{.Parent}} {{with .Parent}}set{{else}}unset{{end}} {{if .Parent}}t{{else}}f{{end}}",
       "<nil> unset f"},
      {"field through a nil reference", "{{.Parent.Name}}",
       "template: t:1:9: executing \"t\" at <.Parent.Name>: nil pointer evaluating "
       "*cmd.Resource.Name"},
      {"unknown field through a nil reference", "{{.Parent.Nope}}",
       "template: t:1:9: executing \"t\" at <.Parent.Nope>: can't evaluate field Nope in type "
       "*cmd.Resource"},
      {"unknown field", "{{.Nope}}",
       "template: t:1:2: executing \"t\" at <.Nope>: can't evaluate field Nope in type "
       "cmd.Resource"},
      {"unexported field", "{{.secret}}",
       "template: t:1:2: executing \"t\" at <.secret>: secret is an unexported field of struct "
       "type cmd.Resource"},
      {"arguments to a field", "{{.Name 1}}",
       "template: t:1:2: executing \"t\" at <.Name>: Name has arguments but cannot be invoked as "
       "function"},
      {"arguments to a computed property", "{{.Plural 1}}",
       "template: t:1:2: executing \"t\" at <.Plural>: wrong number of args for Plural: want 0 got "
       "1"},
      {"narrow integers compare with constants",
       "{{eq .Count 3}} {{lt .Count 4}} {{eq .Port 8080}} {{lt .Port -1}} "
       "{{gt .Port -1}} {{eq .Count .Port}}",
       "true true true false true false"},
      {"index takes integers of any width", "{{index .Short .Count}}",
       "template: t:1:2: executing \"t\" at <index .Short .Count>: error calling index: index out "
       "of range: 3"},
      {"typed parameter wants its exact type", "{{wrapWith .Count \"x\" \"y\"}}",
       "template: t:1:11: executing \"t\" at <.Count>: wrong type for value; expected int; got "
       "int32"},
  };
  // Every case runs against the same record with the full function library.
  for (const Case& c : cases) {
    EXPECT_EQ(Exec(c.text, reflect::ValueOf(node), lib::DefaultFuncs()), c.want) << c.label;
  }
}

TEST(RecordTest, ReferencesAndDynamicValuesAreFollowed) {
  testrec::Resource child = Node();
  // The parent is a separately made record renamed cluster, so child and parent can be told apart
  // in the output.
  child.Parent = reflect::Ref<testrec::Resource>::Make(Node());
  child.Parent->Name = "cluster";
  reflect::Dict data;
  data["res"] = reflect::Any::Of(child);
  data["list"] = reflect::Any::Of(std::vector<testrec::Resource>{Node(), child});
  // b is inserted first, yet the range below prints a before b: map keys are visited in sorted
  // order.
  data["byname"] =
      reflect::Any::Of(std::map<std::string, testrec::Resource>{{"b", child}, {"a", Node()}});
  EXPECT_EQ(
      Exec("{{.res.Parent.Name}} {{.res.Parent.Plural}} {{with .res.Parent}}{{.Owner}}{{end}}",
           reflect::ValueOf(data)),
      "cluster clusters ops");
  EXPECT_EQ(
      Exec("{{range .list}}{{.Name}}/{{if .Parent}}{{.Parent.Name}}{{else}}none{{end}};{{end}}",
           reflect::ValueOf(data)),
      "node/none;node/cluster;");
  EXPECT_EQ(Exec("{{range $k, $r := .byname}}{{$k}}={{$r.Plural}} {{end}}", reflect::ValueOf(data)),
            "a=nodes b=nodes ");
  // The same through an interface value holding the record.
  reflect::Any boxed = reflect::Any::Of(child);
  // The record is wrapped in a dynamic value, and field lookup unwraps it first.
  EXPECT_EQ(Exec("{{.Parent.Name}}", reflect::ValueOf(boxed)), "cluster");
}

TEST(FuncsTest, ArgumentsAreConvertedAndChecked) {
  FuncMap funcs;
  // Four typed parameters: constants must fit each kind, while values from the data must have
  // exactly the declared type.
  funcs["f"] = Func::Of([](int n, std::string s, bool b, double x) {
    return gofmt::Sprintf("%d %s %t %g", n, s, b, x);
  });
  // A trailing span of values makes join2 variadic after one fixed separator, so it needs at least
  // one argument; nil prints as <nil>.
  funcs["join2"] = Func::Of([](std::string sep, std::span<const reflect::Value> rest) {
    std::string out;
    for (const auto& v : rest) out += (out.empty() ? "" : sep) + gofmt::ValueText(v);
    return out;
  });
  reflect::Dict data;
  data["num"] = reflect::Any::Of(2.0);
  data["text"] = reflect::Any::Of(std::string("t"));
  // The third case shows the piped value 1.5 filling the last parameter, x.
  const Case cases[] = {
      {"constants of each kind", "{{f 3 \"x\" true 1}}", "3 x true 1"},
      {"values of the declared types", "{{f 3 .text false .num}}", "3 t false 2"},
      {"the pipeline value comes last", "{{1.5 | f 3 \"x\" true}}", "3 x true 1.5"},
      {"variadic", "{{join2 \"-\"}}|{{join2 \"-\" 1 .text nil}}", "|1-t-<nil>"},
      {"float constant for an int", "{{f 3.5 \"x\" true 1}}",
       "template: t:1:4: executing \"t\" at <3.5>: expected integer; found 3.5"},
      {"number constant for a text", "{{f 3 4 true 1}}",
       "template: t:1:6: executing \"t\" at <4>: expected string; found 4"},
      {"text constant for a boolean", "{{f 3 \"x\" \"y\" 1}}",
       "template: t:1:10: executing \"t\" at <\"y\">: expected bool; found \"y\""},
      {"value of another type", "{{f .num \"x\" true 1}}",
       "template: t:1:4: executing \"t\" at <.num>: wrong type for value; expected int; got "
       "float64"},
      {"nil for a number", "{{f nil \"x\" true 1}}",
       "template: t:1:4: executing \"t\" at <nil>: cannot assign nil to int"},
      {"missing value for a text", "{{f 1 .missing true 1}}",
       "template: t:1:6: executing \"t\" at <.missing>: invalid value; expected string"},
      {"too few arguments", "{{f 1 \"x\"}}",
       "template: t:1:2: executing \"t\" at <f>: wrong number of args for f: want 4 got 2"},
      {"too many arguments", "{{true | f 1 \"x\" true 2}}",
       "template: t:1:9: executing \"t\" at <f>: wrong number of args for f: want 4 got 5"},
      {"variadic needs its fixed arguments", "{{join2}}",
       "template: t:1:2: executing \"t\" at <join2>: wrong number of args for join2: want at least "
       "1 got 0"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Exec(c.text, reflect::ValueOf(data), funcs), c.want) << c.label;
}

TEST(FuncsTest, ErrorsResultsAndFunctionValues) {
  FuncMap funcs;
  // The returned error becomes the execution error, and this error is kept as its cause.
  funcs["fail"] = Func::Of(
      [](std::string s) -> base::Result<std::string> { return gofmt::Errorf("bad %q", s); });
  // Each call builds a new dictionary. The cases below index into such results and keep parts of
  // them in a variable, which must stay valid after the call.
  funcs["mkmap"] = Func::Of([] {
    reflect::Dict d;
    d["key"] = reflect::Any::Of(
        reflect::List{reflect::Any::Of(std::string("v0")), reflect::Any::Of(std::string("v1"))});
    return d;
  });
  // A registered name takes the place of the built-in len.
  funcs["len"] = Func::Of([](reflect::Value) { return std::string("replaced"); });
  reflect::Dict data;
  // A function stored in the data is run through call, with the piped value last, so 3 | call .add
  // 4 gives 4 + 3 = 7.
  data["add"] = reflect::Any::Of(Func::Of([](int a, int b) { return a + b; }));
  // An empty Func, which call reports as a call of nil.
  data["none"] = reflect::Any::Of(Func{});

  // A failing function: the message, and the function's error kept as cause.
  Template t("t");
  t.Funcs(funcs);
  ASSERT_TRUE(t.Parse("{{fail \"x\"}}"));
  auto r = t.ExecuteToString(reflect::ValueOf(data));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "template: t:1:2: executing \"t\" at <fail \"x\">: error calling fail: bad \"x\"");
  ASSERT_TRUE(r.error().cause());
  EXPECT_EQ(r.error().cause()->message(), "bad \"x\"");

  const Case cases[] = {
      {"results outlive the call that made them",
       "{{(mkmap).key}} {{index (mkmap).key 1}} {{$v := index (mkmap) \"key\"}}{{slice $v 1}}",
       "[v0 v1] v1 [v1]"},
      {"a function replaces the built-in", "{{len 1}}", "replaced"},
      {"call runs a function value", "{{call .add 2 3}} {{3 | call .add 4}}", "5 7"},
      {"call with the wrong count", "{{call .add 1}}",
       "template: t:1:2: executing \"t\" at <call .add 1>: error calling call: wrong number of "
       "args: got 1 want 2"},
      {"call with the wrong type", "{{call .add \"a\" 1}}",
       "template: t:1:2: executing \"t\" at <call .add \"a\" 1>: error calling call: arg 0: value "
       "has type string; should be int"},
      {"call of an empty function", "{{call .none}}",
       "template: t:1:2: executing \"t\" at <call .none>: error calling call: call of nil"},
      {"a function value cannot print", "{{.add}}",
       "template: t:1:2: executing \"t\" at <{{.add}}>: can't print {{.add}} of type func"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Exec(c.text, reflect::ValueOf(data), funcs), c.want) << c.label;
}

// Parse fails on an unknown function name, yet the template stays usable: after Funcs, the same
// text parses on it.
TEST(TemplateTest, FunctionsMustBeKnownBeforeParsing) {
  Template t("t");
  auto r = t.Parse("{{hello}}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "template: t:1: function \"hello\" not defined");
  FuncMap funcs;
  funcs["hello"] = Func::Of([] { return std::string("hi"); });
  t.Funcs(funcs);
  ASSERT_TRUE(t.Parse("{{hello}}"));
  EXPECT_EQ(*t.ExecuteToString({}), "hi");
}

TEST(TemplateTest, SetsOfNamedTemplates) {
  Template t("page");
  // block both defines body and runs it in place.
  ASSERT_TRUE(t.Parse(
      "{{define \"item\"}}<{{.}}>{{end}}{{block \"body\" .}}{{template \"item\" .}}{{end}}"));
  bool yes = true;
  EXPECT_EQ(*t.ExecuteToString(reflect::ValueOf(yes)), "<true>");
  // A later text replaces a definition; an empty one does not.
  ASSERT_TRUE(t.Parse("{{define \"item\"}}[{{.}}]{{end}}{{define \"body\"}} {{end}}"));
  // The output [true] shows item was replaced while body kept its earlier content; the blank body
  // would have printed a single space.
  EXPECT_EQ(*t.ExecuteToString(reflect::ValueOf(yes)), "[true]");

  std::ostringstream out;
  ASSERT_TRUE(t.ExecuteTemplate(out, "item", reflect::ValueOf(yes)));
  EXPECT_EQ(out.str(), "[true]");
  // A missing name is an error that names the set's main template.
  auto missing = t.ExecuteTemplate(out, "nope", reflect::ValueOf(yes));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "template: no template \"nope\" associated with template \"page\"");
  ASSERT_TRUE(t.Lookup("item"));
  EXPECT_FALSE(t.Lookup("nope"));

  // A template that was never parsed cannot run.
  Template empty("x");
  auto r = empty.ExecuteToString({});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "template: x: \"x\" is an incomplete or empty template");
}

// The stream keeps what was written before the failing action, and nothing is rolled back. The
// data is an int, so .X has no field to find.
TEST(TemplateTest, OutputBeforeAnErrorIsWritten) {
  Template t("t");
  ASSERT_TRUE(t.Parse("before {{.X}} after"));
  std::ostringstream out;
  reflect::Int n = 1;
  auto r = t.Execute(out, reflect::ValueOf(n));
  ASSERT_FALSE(r);
  EXPECT_EQ(out.str(), "before ");
  EXPECT_EQ(r.error().message(),
            "template: t:1:9: executing \"t\" at <.X>: can't evaluate field X in type int");
}

// r calls itself without end. Execution stops at a depth of 1000, with the error placed at the
// inner template action.
TEST(TemplateTest, DeepTemplateRecursionFailsCleanly) {
  Template t("t");
  ASSERT_TRUE(t.Parse("{{define \"r\"}}{{template \"r\" .}}{{end}}{{template \"r\"}}"));
  auto r = t.ExecuteToString({});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "template: t:1:25: executing \"r\" at <{{template \"r\" .}}>: exceeded maximum "
            "template depth (1000)");
}

// Nesting at parse time is limited to 1000 as well, for parentheses, if blocks, else-if chains and
// block definitions; each case goes far past that limit.
TEST(TemplateTest, DeepNestingFailsToParseCleanly) {
  auto nest = [](int n, const std::string& open, const std::string& middle,
                 const std::string& close) {
    std::string text;
    for (int i = 0; i < n; ++i) text += open;
    text += middle;
    for (int i = 0; i < n; ++i) text += close;
    return text;
  };
  struct Case {
    const char* label;
    std::string text;
  };
  const Case cases[] = {
      {"parentheses", "{{" + nest(3000, "(", "1", ")") + "}}"},
      {"blocks", nest(5000, "{{if true}}", "x", "{{end}}")},
      {"else if chain", "{{if false}}" + nest(5000, "{{else if false}}", "", "") + "{{end}}"},
      {"nested block definitions", nest(5000, "{{block \"b\" .}}", "x", "{{end}}")},
  };
  for (const Case& c : cases) {
    Template t("t");
    auto r = t.Parse(c.text);
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error().message(), "template: t:1: exceeded maximum template depth (1000)")
        << c.label;
  }
  // Nesting that stays below the limit still parses and runs.
  Template ok("t");
  ASSERT_TRUE(
      ok.Parse("{{" + nest(400, "(", "1", ")") + "}}" + nest(400, "{{if true}}", "x", "{{end}}")));
  EXPECT_EQ(ok.ExecuteToString({}).value(), "1x");
}

}  // namespace
}  // namespace tmpl
