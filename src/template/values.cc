// Value helpers of the executor and the built-ins that work on its values
// (index, slice, call).
#include <algorithm>

#include "base/work_context.h"
#include "gofmt/format.h"
#include "template/exec.h"

namespace tmpl::exec {

// Helpers that the template executor applies to values, plus the built-ins index, slice and call.
// A Val pairs a reflect::Value view with keep, a shared owner that keeps the viewed storage alive.
// Own boxes function results and charges their size, estimated by HeldBytes, to the HeldBudget in
// effect for the run; the bytes are given back when the last owner goes, and ListStore charges its
// items the same way. A SharedList lets appends to the newest view of a list grow one store
// instead of copying it. HeldBudget and RunEnvironment install themselves on construction and
// restore the previous one on destruction, so they must nest.
reflect::Value Indirect(reflect::Value v, bool* is_nil) {
  *is_nil = false;
  // Follows a chain of pointers and interfaces, such as a reference to a dynamic value that holds
  // a record. At the first nil it sets *is_nil and returns that nil value itself, not an invalid
  // one.
  while (v.kind() == reflect::Kind::kPtr || v.kind() == reflect::Kind::kInterface) {
    if (v.IsNil()) {
      *is_nil = true;
      return v;
    }
    v = v.Elem();
  }
  return v;
}

// Unlike Indirect, pointers are kept.
reflect::Value IndirectInterface(reflect::Value v) {
  while (v.kind() == reflect::Kind::kInterface) v = v.Elem();  // a nil one gives invalid
  return v;
}

bool AssignableTo(const reflect::Type* from, const reflect::Type* to) {
  // Types are the same when they are; the two C++ forms of text read alike.
  return from == to || (from->kind == reflect::Kind::kString &&
                        to->kind == reflect::Kind::kString && from->name == to->name);
}

// A null type stands for a parameter of any type, which accepts nil.
bool CanBeNil(const reflect::Type* t) {
  if (!t) return true;
  switch (t->kind) {
    case reflect::Kind::kFunc:
    case reflect::Kind::kInterface:
    case reflect::Kind::kMap:
    case reflect::Kind::kPtr:
    case reflect::Kind::kSlice:
      return true;
    default:
      return false;
  }
}

// Creates a new value of type t through its create hook. The shared owner destroys it through
// destroy once the last Val holding it is gone.
Val Zero(const reflect::Type* t) {
  std::shared_ptr<void> p(t->create(), t->destroy);
  return Val{reflect::Value{t, p.get()}, std::move(p)};
}

namespace {

// A function result while values of the run refer to it; its bytes count
// against the run's budget until the last reference goes. Only the run's
// own values refer to it, and what outlives the run (a shared list element
// stored into the data) keeps the count alive itself.
struct Held {
  // bytes is the amount charged to count, and count stays null when nothing was charged.
  reflect::Any value;
  std::size_t bytes = 0;
  HeldBudget::Count* count = nullptr;
  ~Held() {
    if (count) count->Adjust(-static_cast<std::ptrdiff_t>(bytes));
  }
};

// Fixed-size kinds, whose values own no further storage.
bool IsScalar(const reflect::Type* t) {
  reflect::Kind k = t->kind;
  return k == reflect::Kind::kBool || reflect::IsSignedInt(k) || reflect::IsUnsignedInt(k) ||
         reflect::IsFloat(k);
}

}  // namespace

// Saves the budget in effect and installs a new zero count for this run; the destructor puts the
// saved one back.
HeldBudget::HeldBudget() : count_(std::make_shared<Count>()), previous_(std::move(current_)) {
  current_ = count_;
  current_raw_ = current_.get();
}

HeldBudget::~HeldBudget() {
  current_ = std::move(previous_);
  current_raw_ = current_.get();
}

// Decreases never take the total below zero: with held at 10, a delta of -25 gives 0. exceeded is
// only ever set, so it stays true after the total drops again.
void HeldBudget::Count::Adjust(std::ptrdiff_t delta) {
  held = delta < 0 && static_cast<std::size_t>(-delta) > held ? 0 : held + delta;
  if (held > kMaxHeldBytes) exceeded = true;
}

// A null pointer or an empty function leaves the enclosing environment in effect.
RunEnvironment::RunEnvironment(const base::Getenv* getenv) : previous_(current_) {
  if (getenv != nullptr && *getenv) current_ = getenv;
}

RunEnvironment::~RunEnvironment() {
  current_ = previous_;
}

// With no environment installed, every name reads as unset.
std::optional<std::string> RunEnvironment::Get(std::string_view name) {
  if (current_ == nullptr) return std::nullopt;
  return (*current_)(name);
}

// Outside any budget this does nothing.
void AdjustHeld(std::ptrdiff_t delta) {
  if (HeldBudget::Count* count = HeldBudget::Current()) count->Adjust(delta);
}

// Estimates the bytes a value owns: a 16-byte slot per value plus what it contains. A std::string
// costs 32 plus its length, and a slice of scalars costs 32 plus 16 per element, so three ints
// give 80. A Dict entry costs 64 plus its key length plus its element, so {ab: 1.0} gives 32 + 64
// + 2 + 16 = 114.
std::size_t HeldBytes(reflect::Value v) {
  constexpr std::size_t kSlot = 16;
  if (!v.IsValid()) return kSlot;
  const reflect::Type* t = v.type;
  switch (t->kind) {
    case reflect::Kind::kString:
      // Only a std::string's length is read; other string types count their slots alone.
      return kSlot * 2 + (t == reflect::TypeOf<std::string>()
                              ? static_cast<const std::string*>(v.ptr)->size()
                              : 0);
    case reflect::Kind::kSlice: {
      if (t == reflect::TypeOf<SharedList>()) return kSlot * 2;  // its store counts itself
      std::size_t n = v.Len();
      if (IsScalar(t->elem)) return kSlot * (n + 2);
      std::size_t total = kSlot * 2;
      for (std::size_t i = 0; i < n; i++) total += HeldBytes(v.Index(i));
      return total;
    }
    case reflect::Kind::kMap: {
      std::size_t total = kSlot * 2;
      if (t == reflect::TypeOf<reflect::Dict>()) {
        for (const auto& [key, elem] : *static_cast<const reflect::Dict*>(v.ptr)) {
          total += 4 * kSlot + key.size() + HeldBytes(elem.value());
        }
        return total;
      }
      // Maps other than Dict are walked through their generic keys.
      for (const std::string& key : v.MapKeys()) {
        total += 4 * kSlot + key.size() + HeldBytes(v.MapIndex(key));
      }
      return total;
    }
    case reflect::Kind::kInterface:
      // A dynamic value of the data or of a function result holds what it
      // contains; other dynamic values refer to holders counted on their own.
      if (t != reflect::TypeOf<reflect::Any>()) return kSlot;
      return kSlot + (v.IsNil() ? 0 : HeldBytes(v.Elem()));
    case reflect::Kind::kPtr:
      return kSlot + (v.IsNil() ? 0 : HeldBytes(v.Elem()));
    case reflect::Kind::kStruct: {
      std::size_t total = kSlot * 2;
      for (std::size_t i = 0; i < v.NumField(); i++) total += HeldBytes(v.Field(i));
      return total;
    }
    default:
      return kSlot;
  }
}

// Gives back everything that was charged for its items.
ListStore::~ListStore() {
  if (count) count->Adjust(-static_cast<std::ptrdiff_t>(bytes));
}

// Each item's estimate is charged to the store's count, if it has one.
void ListStore::Add(reflect::Any item) {
  std::size_t n = HeldBytes(item.value());
  bytes += n;
  if (count) count->Adjust(static_cast<std::ptrdiff_t>(n));
  items.push_back(std::move(item));
}

// When list is a SharedList view that covers its whole store, the item is added to that store and
// a view one longer is returned; the older view keeps its length and does not see the item. Any
// other list, or a view shorter than its store, is copied into a new store. For example, appending
// twice to the same 3-item view first grows the store to 4 items, then finds 4 items against a
// length of 3 and copies.
SharedList Appended(reflect::Value list, reflect::Any item) {
  if (list.type == reflect::TypeOf<SharedList>()) {
    const auto& s = *static_cast<const SharedList*>(list.ptr);
    if (s.store && s.len == s.store->items.size()) {
      s.store->Add(std::move(item));
      return SharedList{s.store, s.len + 1};
    }
  }
  auto store = std::make_shared<ListStore>();
  for (std::size_t i = 0, n = list.Len(); i < n; i++) {
    // Once the command's context ended the copy stops short; the run ends
    // with the context's error at its next step.
    if (base::CheckWork()) break;
    reflect::Value e = list.Index(i);
    // Elements already held as Any are taken as they are, and other elements are wrapped.
    store->Add(e.type == reflect::TypeOf<reflect::Any>() ? *static_cast<const reflect::Any*>(e.ptr)
                                                         : reflect::Any(e));
  }
  store->Add(std::move(item));
  std::size_t len = store->items.size();
  return SharedList{std::move(store), len};
}

// Boxes a function result so the returned Val owns it. Its size is charged only while a budget is
// active, and only for non-empty, non-scalar values. A std::string is charged 32 plus its length,
// so abc costs 35.
Val Own(reflect::Any a) {
  auto p = std::make_shared<Held>();
  p->value = std::move(a);
  // Scalars are left out: only a bounded number of them can be held.
  HeldBudget::Count* count = HeldBudget::Current();
  if (count && p->value.type() && !IsScalar(p->value.type())) {
    reflect::Value v = p->value.value();
    p->bytes = v.type == reflect::TypeOf<std::string>()
                   ? 32 + static_cast<const std::string*>(v.ptr)->size()
                   : HeldBytes(v);
    p->count = count;
    count->Adjust(static_cast<std::ptrdiff_t>(p->bytes));
  }
  reflect::Value v = p->value.value();
  return Val{v, std::move(p)};
}

namespace {

bool IntLike(reflect::Kind k) {
  return reflect::IsSignedInt(k) || reflect::IsUnsignedInt(k);
}

// Accepts any signed or unsigned integer kind. The bound is inclusive because slicing needs x
// equal to cap, and Index rejects that case itself.
base::Result<std::size_t> IndexArg(reflect::Value index, std::size_t cap) {
  long long x;
  if (reflect::IsSignedInt(index.kind())) {
    x = index.Int();
  } else if (reflect::IsUnsignedInt(index.kind())) {
    x = static_cast<long long>(index.Uint());
  } else if (!index.IsValid()) {
    return gofmt::Errorf("cannot index slice/array with nil");
  } else {
    return gofmt::Errorf("cannot index slice/array with type %s", index.type->name);
  }
  // With cap 2, an index of 3 gives index out of range: 3, while 2 passes.
  if (x < 0 || static_cast<std::size_t>(x) > cap) return gofmt::Errorf("index out of range: %d", x);
  return static_cast<std::size_t>(x);
}

// The argument as a value of the parameter type (nullptr: any), with the
// conversions between integer kinds that `call` and `index` allow.
base::Result<Val> PrepareArg(const Val& value, const reflect::Type* arg_type) {
  // Nil fits only a type that can be nil, and becomes that type's zero value, or an invalid Val
  // when the parameter takes any type.
  if (!value.v.IsValid()) {
    if (!CanBeNil(arg_type))
      return gofmt::Errorf("value is nil; should be of type %s", arg_type->name);
    return arg_type ? Zero(arg_type) : Val{};
  }
  if (!arg_type || AssignableTo(value.v.type, arg_type)) return value;
  // Between integer kinds the value is converted, for instance an int32 argument to an int
  // parameter. From signed to unsigned the 64-bit conversion wraps, so -1 becomes 2^64 - 1 before
  // SetUint.
  if (IntLike(value.v.kind()) && IntLike(arg_type->kind)) {
    Val v = Zero(arg_type);
    if (reflect::IsSignedInt(arg_type->kind)) {
      v.v.SetInt(reflect::IsSignedInt(value.v.kind()) ? value.v.Int()
                                                      : static_cast<std::int64_t>(value.v.Uint()));
    } else {
      v.v.SetUint(reflect::IsSignedInt(value.v.kind()) ? static_cast<std::uint64_t>(value.v.Int())
                                                       : value.v.Uint());
    }
    return v;
  }
  return gofmt::Errorf("value has type %s; should be %s", value.v.type->name, arg_type->name);
}

}  // namespace

// Applies each index to the result of the previous one, so index m key 1 picks element 1 of the
// list stored under key. The first argument's owner is carried along, which keeps element views
// valid.
base::Result<Val> Index(std::span<const Val> args) {
  Val item{IndirectInterface(args[0].v), args[0].keep};
  if (!item.v.IsValid()) return gofmt::Errorf("index of untyped nil");
  for (const Val& arg : args.subspan(1)) {
    reflect::Value index = IndirectInterface(arg.v);
    bool is_nil;
    item.v = Indirect(item.v, &is_nil);
    if (is_nil) return gofmt::Errorf("index of nil pointer");
    switch (item.v.kind()) {
      case reflect::Kind::kSlice:
      case reflect::Kind::kString: {
        bool is_string = item.v.kind() == reflect::Kind::kString;
        std::size_t len = item.v.Len();
        CVX_ASSIGN(x, IndexArg(index, len));
        // IndexArg lets the length through for slicing, but for an element it is out of range.
        if (x == len)
          return gofmt::Errorf("reflect: %s index out of range", is_string ? "string" : "slice");
        if (is_string) {
          // A byte of a string has no storage of its own, so it is copied into a new shared byte:
          // index ab 1 gives the byte 98.
          auto byte =
              std::make_shared<unsigned char>(static_cast<unsigned char>(item.v.String()[x]));
          item = Val{reflect::ValueOf(*byte), byte};
        } else {
          item.v = item.v.Index(x);
        }
        break;
      }
      case reflect::Kind::kMap: {
        // Map keys must be text, and a nil key fails with value is nil; should be of type string.
        CVX_ASSIGN(key, PrepareArg(Val{index, nullptr}, reflect::TypeOf<std::string>()));
        reflect::Value found = item.v.MapIndex(key.v.String());
        if (found.IsValid()) {
          item.v = found;
        } else {
          // A missing key gives the zero value of the element type, not an error.
          item = Zero(item.v.type->elem);
        }
        break;
      }
      default:
        return gofmt::Errorf("can't index item of type %s", item.v.type->name);
    }
  }
  return item;
}

// Takes up to three indexes, defaulting to 0, len and len, each at most len. Only the first two
// bound the result; the third is only checked to be no smaller than the second. On a 2-item list,
// slice with 1 keeps item 1 alone.
base::Result<Val> Slice(std::span<const Val> args) {
  reflect::Value item = IndirectInterface(args[0].v);
  auto indexes = args.subspan(1);
  if (!item.IsValid()) return gofmt::Errorf("slice of untyped nil");
  if (indexes.size() > 3)
    return gofmt::Errorf("too many slice indexes: %d", static_cast<int>(indexes.size()));
  bool is_string = item.kind() == reflect::Kind::kString;
  if (is_string) {
    if (indexes.size() == 3) return gofmt::Errorf("cannot 3-index slice a string");
  } else if (item.kind() != reflect::Kind::kSlice) {
    return gofmt::Errorf("can't slice item of type %s", item.type->name);
  }
  std::size_t len = item.Len();
  std::size_t idx[3] = {0, len, len};
  for (std::size_t i = 0; i < indexes.size(); i++) {
    CVX_ASSIGN(x, IndexArg(indexes[i].v, len));
    idx[i] = x;
  }
  if (idx[0] > idx[1])
    return gofmt::Errorf("invalid slice index: %d > %d", static_cast<int>(idx[0]),
                         static_cast<int>(idx[1]));
  if (indexes.size() == 3 && idx[1] > idx[2]) {
    return gofmt::Errorf("invalid slice index: %d > %d", static_cast<int>(idx[1]),
                         static_cast<int>(idx[2]));
  }
  // The substring is a new result and is charged through Own.
  if (is_string) return Own(reflect::Any::Of(item.String().substr(idx[0], idx[1] - idx[0])));
  // Other slices copy the chosen elements into a new value of the same type, so the result shares
  // no store with its source.
  Val out = Zero(item.type);
  out.v.Resize(idx[1] - idx[0]);
  for (std::size_t i = idx[0]; i < idx[1]; i++) out.v.Index(i - idx[0]).Assign(item.Index(i));
  return out;
}

// Runs a function value with the remaining arguments. The count must match, or for a variadic
// function must reach the fixed parameters; arguments past those all take the last parameter's
// type.
base::Result<Val> Call(std::span<const Val> args) {
  reflect::Value fn = IndirectInterface(args[0].v);
  if (!fn.IsValid()) return gofmt::Errorf("call of nil");
  if (fn.kind() != reflect::Kind::kFunc)
    return gofmt::Errorf("non-function of type %s", fn.type->name);
  const auto* f = static_cast<const Func*>(fn.ptr);
  if (!f->call) return gofmt::Errorf("call of nil");
  std::size_t num_in = f->params.size();
  std::size_t n = args.size() - 1;
  if (f->variadic) {
    if (n < num_in - 1) {
      return gofmt::Errorf("wrong number of args: got %d want at least %d", static_cast<int>(n),
                           static_cast<int>(num_in - 1));
    }
  } else if (n != num_in) {
    return gofmt::Errorf("wrong number of args: got %d want %d", static_cast<int>(n),
                         static_cast<int>(num_in));
  }
  std::vector<Val> argv;
  std::vector<reflect::Value> values;
  for (std::size_t i = 0; i < n; i++) {
    const reflect::Type* arg_type =
        f->variadic && i >= num_in - 1 ? f->params.back() : f->params[i];
    auto prepared = PrepareArg(Val{IndirectInterface(args[i + 1].v), args[i + 1].keep}, arg_type);
    // The error names the argument, as in arg 0: value has type string; should be int.
    if (!prepared) return gofmt::Errorf("arg %d: %w", static_cast<int>(i), prepared.error());
    values.push_back(prepared->v);
    argv.push_back(std::move(*prepared));
  }
  auto r = f->call(values);
  if (!r) return r.error();
  // A function that returns one of its arguments hands back that argument's Val, with its owner,
  // instead of boxing a copy.
  if (f->returns_arg >= 0 && static_cast<std::size_t>(f->returns_arg) < argv.size()) {
    return std::move(argv[static_cast<std::size_t>(f->returns_arg)]);
  }
  return Own(std::move(*r));
}

}  // namespace tmpl::exec

namespace reflect {
const Type* TypeBuilder<tmpl::exec::SharedList>::Build() {
  using tmpl::exec::ListStore;
  using tmpl::exec::SharedList;
  // A SharedList shows as a slice of dynamic values. Its length comes from the view and its
  // elements are addressed in the shared store, so views of one store see the same elements.
  auto* t = new Type{.kind = Kind::kSlice, .name = "[]interface {}"};
  detail::FillLifecycle<SharedList>(t);
  t->elem = TypeOf<Any>();
  t->len = [](const void* p) { return static_cast<const SharedList*>(p)->len; };
  t->index = [](void* p, std::size_t i) -> void* {
    return &static_cast<SharedList*>(p)->store->items[i];
  };
  // A view that changes length takes a store of its own.
  t->resize = [](void* p, std::size_t n) {
    auto* s = static_cast<SharedList*>(p);
    auto store = std::make_shared<ListStore>();
    for (std::size_t i = 0; i < n; i++) {
      // Positions past the view's length get empty values, so a 2-item view resized to 4 holds its
      // two items and two nils.
      store->Add(i < s->len ? s->store->items[i] : Any());
    }
    s->store = std::move(store);
    s->len = n;
  };
  return t;
}
}  // namespace reflect
