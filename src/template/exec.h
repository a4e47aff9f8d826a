// The template executor. Internal to the template engine.
//
// Execution walks a parse tree with the data as dot and writes the output.
// Values are views (reflect::Value) into the data, into the tree's constants
// or into results the executor owns; a view of something the executor made
// carries a shared owner, so nothing is copied while a view is passed around
// and nothing it points to is freed while it is in use. Errors read as the
// language's reference implementation words them:
//   template: cfg:1:2: executing "cfg" at <.X.Y>: can't evaluate field Y in type int
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/getenv.h"
#include "reflect/reflect.h"
#include "template/funcs.h"
#include "template/node.h"

namespace tmpl::exec {

// The templates and functions one execution may reach.
struct Set {
  FuncMap funcs;
  std::map<std::string, std::shared_ptr<const parse::Tree>, std::less<>> trees;
  // The variables its runs read (Template::Environment); null: none.
  base::Getenv getenv;
};

// A value during execution: a view, and the owner of what it views when the
// executor created it (empty for data and constants, which outlive the run).
struct Val {
  reflect::Value v;
  std::shared_ptr<const void> keep;
};

// Runs `tree` over `data`, writing to `out` as output is produced.
base::Result<> Execute(const Set& set, const parse::Tree& tree, std::ostream& out,
                       reflect::Value data);

// Helpers shared with the built-in functions -------------------------------

// Follows references and interface values until a value that is neither, or
// a nil one (then *is_nil is set and the nil value is returned).
reflect::Value Indirect(reflect::Value v, bool* is_nil);
// Opens an interface value; a nil one gives the invalid value.
reflect::Value IndirectInterface(reflect::Value v);
// Whether a value of type `from` may be used where `to` is expected.
bool AssignableTo(const reflect::Type* from, const reflect::Type* to);
// Whether nil is a value of the type (references, lists, maps, interfaces, functions).
bool CanBeNil(const reflect::Type* t);
// A fresh zero value of the type, owned by the returned Val.
Val Zero(const reflect::Type* t);
// An owned copy of a function result; its bytes count against the budget
// of the run in progress while it is referred to.
Val Own(reflect::Any a);

// How many bytes of values a run may hold at a time: function results and
// what functions store into dictionaries in place. A run past it ends with
// an error rather than growing memory without bound.
inline constexpr std::size_t kMaxHeldBytes = std::size_t{128} << 20;

// The count of the bytes a run holds; one per Execute, installed for its
// thread while it runs (runs nest). Holders of values share the count, so a
// value that outlives its run (stored into the data) gives its bytes back
// harmlessly.
class HeldBudget {
 public:
  struct Count {
    std::size_t held = 0;
    bool exceeded = false;
    // Adds (or takes back) bytes; past kMaxHeldBytes the run is over budget.
    void Adjust(std::ptrdiff_t delta);
  };
  HeldBudget();
  ~HeldBudget();
  HeldBudget(const HeldBudget&) = delete;
  HeldBudget& operator=(const HeldBudget&) = delete;
  // The count of the run on this thread; null outside a run.
  static Count* Current() { return current_raw_; }
  // The same, for a holder that may outlive the run.
  static std::shared_ptr<Count> Share() { return current_; }

 private:
  static inline thread_local std::shared_ptr<Count> current_;
  static inline thread_local Count* current_raw_ = nullptr;  // current_.get(), cheap to read
  std::shared_ptr<Count> count_;
  std::shared_ptr<Count> previous_;
};

// The variables of the run on this thread, installed for it while it runs
// (runs nest: a run given no variables keeps those of the run around it).
// The functions and methods that read the environment or the local zone ask
// here, so that each run sees the variables its caller gave, never the
// process's.
class RunEnvironment {
 public:
  // `getenv` (null: none of its own) must outlive the scope.
  explicit RunEnvironment(const base::Getenv* getenv);
  ~RunEnvironment();
  RunEnvironment(const RunEnvironment&) = delete;
  RunEnvironment& operator=(const RunEnvironment&) = delete;
  // The variable `name` of the run on this thread; nullopt when it is not
  // set, or outside a run given variables.
  static std::optional<std::string> Get(std::string_view name);

 private:
  static inline thread_local const base::Getenv* current_ = nullptr;
  const base::Getenv* previous_;
};

// Adds bytes to the count of the run on this thread, if any.
void AdjustHeld(std::ptrdiff_t delta);

// An estimate of the memory a value takes, what it refers to included.
std::size_t HeldBytes(reflect::Value v);

// The elements of lists grown by append, shared by the lists grown from one
// another. Elements never move (a deque), so views of them stay valid while
// the store grows; they count against the run's budget while it lives.
struct ListStore {
  std::deque<reflect::Any> items;
  std::size_t bytes = 0;
  std::shared_ptr<HeldBudget::Count> count;
  ListStore() : count(HeldBudget::Share()) {}
  ~ListStore();
  ListStore(const ListStore&) = delete;
  ListStore& operator=(const ListStore&) = delete;
  void Add(reflect::Any item);
};

// A list of the language ("[]interface {}") made by append: a view of the
// first `len` elements of a store, as a slice is a view of an array.
// Appending to the view that ends where the store ends adds to the store in
// place, and the shorter views keep their length; appending to a shorter
// view copies it first. Nothing changes an element of a store in place but
// what changes a dictionary it holds, which every list holding it sees.
struct SharedList {
  std::shared_ptr<ListStore> store;
  std::size_t len = 0;
};

// `list` (of any list type) with `item` added at its end.
SharedList Appended(reflect::Value list, reflect::Any item);

// A built-in function. The special ones are evaluated by the executor:
// and / or stop at the first argument that decides, and the others below.
enum class Special { kNone, kAnd, kOr, kIndex, kSlice, kCall };
struct Builtin {
  Func func;
  Special special = Special::kNone;
};
const Builtin* FindBuiltin(std::string_view name);

// The special built-ins, which work on the executor's values: index and slice
// return views into their first argument, call runs a function value.
base::Result<Val> Index(std::span<const Val> args);
base::Result<Val> Slice(std::span<const Val> args);
base::Result<Val> Call(std::span<const Val> args);

}  // namespace tmpl::exec

namespace reflect {
template <>
struct TypeBuilder<tmpl::exec::SharedList> {
  static const Type* Build();
};
}  // namespace reflect
