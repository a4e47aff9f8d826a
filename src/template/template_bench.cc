// Speed of the template engine on the tool's typical work: a help page, a
// large map printed entry by entry, an operator's provider file, nested
// values built in loops, and a long range over the function library.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/help/help.h"
#include "gofmt/format.h"
#include "tabwriter/tabwriter.h"
#include "template/json_data.h"
#include "template/lib/library.h"
#include "template/template.h"

namespace {

// Benchmarks of the template engine, each timing one kind of work. They cover parsing the root
// help page, executing it into a tab-aligning writer, and ranging over a 10,000-entry dictionary.
// They also render the provider testdata file with and without parsing, build nested values, and
// run a 10,000-step range through the function library. Command and Kind are described to the
// reflection layer so that RootData can give the help page typed records. Setup that is not timed,
// such as function maps, parsing and reading files, runs before each timing loop, and a failed
// step calls SkipWithError.
struct Command {
  std::string Name;
  std::string Description;
  bool Hidden = false;
};
// Fields are listed under their exact names, so a template reads them as .Name, .Description and
// .Hidden.
CVX_REFLECT(Command, "cli.Command") {
  r.Field("Name", &Command::Name);
  r.Field("Description", &Command::Description);
  r.Field("Hidden", &Command::Hidden);
}

struct Kind {
  std::string singular;
  std::vector<std::string> shorts;
};
// singular is registered as private, so templates reach it only through the computed properties:
// for node, .Plural gives nodes.
CVX_REFLECT(Kind, "resource.Kind") {
  r.Private("singular", &Kind::singular);
  r.Method("Plural", [](const Kind& k) { return k.singular + "s"; });
  r.Method("ShortNames", [](const Kind& k) { return k.shorts; });
}

// Data of the root help page: one command record and two lists of records, under the keys Cmd,
// SubCommands and Resources. The subcommand support is the only one marked hidden.
reflect::Dict RootData() {
  std::vector<Command> commands = {
      {"apply", "Apply static and Corvanix Provider configuration to a cluster"},
      {"cluster", "Manage clusters"},
      {"get", "Get resources"},
      {"create", "Create resources"},
      {"delete", "Delete resources"},
      {"recover", "Recovers a cluster that has lost quorum"},
      {"setup", "Setup a cluster to manage"},
      {"support-dump", "Gather data from the cluster to assist in support"},
      {"support", "Support tools", true},
      {"backup", "Backs up the configuration of a running Corvanix cluster"},
      {"restore", "Restore a previously backed up cluster configuration"},
      {"version", "Print version"},
  };
  std::vector<Kind> kinds = {{"acme-cert", {"ac"}},     {"credential", {"c", "cred", "creds"}},
                             {"node", {"n"}},           {"tls-cert", {"tc"}},
                             {"static-config", {"sc"}}, {"corvanix-provider-config", {"cpc"}}};
  reflect::Dict data;
  data["Cmd"] = reflect::Any::Of(
      Command{"cvxctl", "cvxctl is a controller for Corvanix (Enterprise Edition)."});
  data["SubCommands"] = reflect::Any::Of(std::move(commands));
  data["Resources"] = reflect::Any::Of(std::move(kinds));
  return data;
}

// Times parsing alone, with a new template per iteration so each parse starts from an empty set of
// definitions. The functions are added before Parse, which rejects names it does not know.
void BM_ParseHelpPage(benchmark::State& state) {
  tmpl::FuncMap funcs = tmpl::lib::DefaultFuncs();
  for (auto _ : state) {
    tmpl::Template t("flags");
    t.Funcs(funcs);
    auto r = t.Parse(cli::help::kRootTemplate);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ParseHelpPage);

// Times execution only: the template is parsed once, and each iteration gets a fresh stream and
// tab writer so no earlier output is carried over.
void BM_ExecuteHelpPage(benchmark::State& state) {
  tmpl::Template t("flags");
  t.Funcs(tmpl::lib::DefaultFuncs());
  if (!t.Parse(cli::help::kRootTemplate)) state.SkipWithError("parse failed");
  reflect::Dict data = RootData();
  for (auto _ : state) {
    std::ostringstream out;
    tabwriter::Writer w(out, tabwriter::HelpSettings());
    auto r = t.Execute(w.stream(), reflect::ValueOf(data));
    // Both the execution and the writer's Flush must succeed for the iteration to count.
    if (!r || !w.Flush()) state.SkipWithError("execution failed");
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_ExecuteHelpPage);

// Keys run from key-00000 to key-09999, and each entry prints a line such as key-00042=42. No
// functions are added because printf is built in.
void BM_RangeOverLargeMap(benchmark::State& state) {
  reflect::Dict data;
  for (int i = 0; i < 10000; i++)
    data[gofmt::Sprintf("key-%05d", i)] = reflect::Any::Of(static_cast<double>(i));
  tmpl::Template t("map");
  if (!t.Parse(R"({{ range $k, $v := . }}{{ printf "%s=%v\n" $k $v }}{{ end }})"))
    state.SkipWithError("parse failed");
  // Output size of the last iteration, reported as a counter.
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto out = t.ExecuteToString(reflect::ValueOf(data));
    if (!out) state.SkipWithError("execution failed");
    bytes = out->size();
  }
  state.SetItemsProcessed(state.iterations() * 10000);
  state.counters["output_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RangeOverLargeMap)->Unit(benchmark::kMillisecond);

// Reads a testdata file whole from the directory given by CVX_TEMPLATE_TESTDATA. A file that
// cannot be opened reads as an empty text, not as an error.
std::string ReadTestData(const std::string& name) {
  std::ifstream in(std::string(CVX_TEMPLATE_TESTDATA) + "/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The sample provider file of the golden tests: routers from a range over a
// dictionary, with defaults, quoting, hashes, regular expressions, versions.
void BM_RenderProviderFile(benchmark::State& state) {
  // Template and JSON data are prepared once, so the loop times rendering alone.
  tmpl::Template t("cfg");
  t.Funcs(tmpl::lib::DefaultFuncs());
  if (!t.Parse(ReadTestData("provider_routers.tmpl"))) state.SkipWithError("parse failed");
  auto data = tmpl::DecodeJSON(ReadTestData("provider_routers.json"));
  if (!data) state.SkipWithError("data failed");
  for (auto _ : state) {
    auto out = t.ExecuteToString(data->value());
    if (!out) state.SkipWithError("execution failed");
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_RenderProviderFile)->Unit(benchmark::kMicrosecond);

// Parsing included: what a one-off `apply` of that file costs.
void BM_ParseAndRenderProviderFile(benchmark::State& state) {
  // Files are read and the JSON decoded once. Each iteration builds, configures and parses a new
  // template before rendering.
  std::string text = ReadTestData("provider_routers.tmpl");
  auto data = tmpl::DecodeJSON(ReadTestData("provider_routers.json"));
  if (!data) state.SkipWithError("data failed");
  for (auto _ : state) {
    tmpl::Template t("cfg");
    t.Funcs(tmpl::lib::DefaultFuncs());
    if (!t.Parse(text)) state.SkipWithError("parse failed");
    auto out = t.ExecuteToString(data->value());
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_ParseAndRenderProviderFile)->Unit(benchmark::kMicrosecond);

// Nested values built in loops: set into one dictionary 5,000 times, append
// to one list 3,000 times (each set returns the same dictionary; each
// append copies the list, as the language's append does).
void BM_NestedDictAndListBuilding(benchmark::State& state) {
  // The data is an invalid value, so everything printed is built by the template itself.
  tmpl::Template t("cfg");
  t.Funcs(tmpl::lib::DefaultFuncs());
  if (!t.Parse(ReadTestData("nested_values.tmpl"))) state.SkipWithError("parse failed");
  for (auto _ : state) {
    auto out = t.ExecuteToString(reflect::Value{});
    if (!out) state.SkipWithError("execution failed");
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_NestedDictAndListBuilding)->Unit(benchmark::kMillisecond);

// Each of the 10,000 steps prints a quoted name with the index padded to five digits, the first 8
// characters of a hash of the index text, and a text made from constants only.
void BM_RangeWithStringFunctions(benchmark::State& state) {
  tmpl::Template t("cfg");
  t.Funcs(tmpl::lib::DefaultFuncs());
  if (!t.Parse(
          R"({{ range $i := until 10000 }}{{ printf "%s-%05d" (upper (normalize "svc_name.v1")) $i | quote }} {{ trunc 8 (sha256sum (toString $i)) }} {{ replace "-" "_" (lower (default "x" "Node-A")) }}
{{ end }})"))
    state.SkipWithError("parse failed");
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto out = t.ExecuteToString(reflect::Value{});
    if (!out) state.SkipWithError("execution failed");
    bytes = out->size();
  }
  // One item per range step.
  state.SetItemsProcessed(state.iterations() * 10000);
  state.counters["output_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RangeWithStringFunctions)->Unit(benchmark::kMillisecond);

}  // namespace
