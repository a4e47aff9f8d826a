// The list functions of the library: building, taking apart, sorting and
// searching lists, and the integer sequences until and untilStep. Functions
// that build a list return a new one; their argument is never changed.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <unordered_set>

#include "base/work_context.h"
#include "gofmt/format.h"
#include "template/exec.h"
#include "template/lib/library.h"
#include "template/lib/library_util.h"

namespace tmpl::lib {
namespace {

using reflect::List;

// The error of these functions when given nil, in the text the reference
// implementation's runtime gives.
base::Error NilDereference() {
  return gofmt::Errorf("runtime error: invalid memory address or nil pointer dereference");
}

// The list argument of a function, or its error "Cannot find NAME on type KIND".
base::Result<Value> ListArg(Value v, std::string_view verb, std::string_view name) {
  if (!v.IsValid()) return NilDereference();
  if (!IsList(v)) return gofmt::Errorf("Cannot %s %s on type %s", verb, name, KindName(v.kind()));
  return v;
}

// Whether the list holds an element equal to v; nothing is copied.
base::Result<bool> Contains(Value list, Value v) {
  for (std::size_t i = 0, n = list.Len(); i < n; i++) {
    if (auto err = base::CheckWork()) return *err;
    if (DeepEqual(Unwrap(list.Index(i)), v)) return true;
  }
  return false;
}

// The key under which scalars that DeepEqual finds equal meet: the type and
// the value's bytes (texts: the type's name and the text). Lists, maps,
// records and NaN (equal to nothing) have none and are compared in full.
std::optional<std::string> ScalarKey(Value v) {
  if (!v.IsValid()) return std::string("nil");
  Kind k = v.kind();
  std::string key;
  if (k == Kind::kString) {
    key.append(1, 's').append(v.type->name).append(1, '\0').append(v.String());
    return key;
  }
  auto append = [&key](const auto& bytes) {
    key.append(reinterpret_cast<const char*>(&bytes), sizeof bytes);
  };
  key.append(1, 'n');
  append(v.type);
  if (k == Kind::kBool) {
    append(v.Bool());
  } else if (reflect::IsSignedInt(k)) {
    append(v.Int());
  } else if (reflect::IsUnsignedInt(k)) {
    append(v.Uint());
  } else if (reflect::IsFloat(k)) {
    double f = v.Float();
    if (std::isnan(f)) return std::nullopt;
    if (f == 0) f = 0;  // -0 equals 0
    append(f);
  } else {
    return std::nullopt;
  }
  return key;
}

// The integers from start toward stop (excluded) by step. Counted up front,
// so a step that would overflow past stop ends the sequence instead of
// wrapping around.
std::vector<reflect::Int> UntilStep(long long start, long long stop, long long step,
                                    base::Error* err) {
  using U = unsigned long long;
  std::vector<reflect::Int> v;
  U span = 0, stride = 0;
  if (stop < start) {
    if (step >= 0) return v;
    span = static_cast<U>(start) - static_cast<U>(stop);
    stride = U{0} - static_cast<U>(step);
  } else {
    if (step <= 0 || stop == start) return v;
    span = static_cast<U>(stop) - static_cast<U>(start);
    stride = static_cast<U>(step);
  }
  U count = (span - 1) / stride + 1;
  if (count > static_cast<U>(kMaxListLength)) {
    *err = gofmt::Errorf("the sequence would have %d numbers, more than the limit of %d",
                         static_cast<long long>(count), static_cast<long long>(kMaxListLength));
    return v;
  }
  v.reserve(count);
  U i = static_cast<U>(start);
  for (U n = 0; n < count; n++, i += static_cast<U>(step)) v.push_back(static_cast<long long>(i));
  return v;
}

}  // namespace

void AddListFuncs(FuncMap& m) {
  m["list"] = Func::Of([](std::span<const Value> values) {
    List out;
    for (Value v : values) out.emplace_back(v);
    return out;
  });
  m["tuple"] = m["list"];
  m["append"] = Func::Of([](Value list, Value v) -> base::Result<Any> {
    if (!list.IsValid()) return NilDereference();
    if (!IsList(list)) return gofmt::Errorf("Cannot push on type %s", KindName(list.kind()));
    return Any::Of(exec::Appended(list, Shared(v)));
  });
  m["push"] = m["append"];
  m["prepend"] = Func::Of([](Value list, Value v) -> base::Result<List> {
    if (!list.IsValid()) return NilDereference();
    if (!IsList(list)) return gofmt::Errorf("Cannot prepend on type %s", KindName(list.kind()));
    List out;
    out.push_back(Shared(v));
    for (Any& item : ListItems(list)) out.push_back(std::move(item));
    return out;
  });
  m["first"] = Func::Of([](Value list) -> base::Result<Any> {
    CVX_ASSIGN(l, ListArg(list, "find", "first"));
    if (l.Len() == 0) return Any();
    return Any(Unwrap(l.Index(0)));
  });
  m["last"] = Func::Of([](Value list) -> base::Result<Any> {
    CVX_ASSIGN(l, ListArg(list, "find", "last"));
    if (l.Len() == 0) return Any();
    return Any(Unwrap(l.Index(l.Len() - 1)));
  });
  m["rest"] = Func::Of([](Value list) -> base::Result<List> {
    CVX_ASSIGN(l, ListArg(list, "find", "rest"));
    List out = ListItems(l);
    if (!out.empty()) out.erase(out.begin());
    return out;
  });
  m["initial"] = Func::Of([](Value list) -> base::Result<List> {
    CVX_ASSIGN(l, ListArg(list, "find", "initial"));
    List out = ListItems(l);
    if (!out.empty()) out.pop_back();
    return out;
  });
  m["reverse"] = Func::Of([](Value list) -> base::Result<List> {
    CVX_ASSIGN(l, ListArg(list, "find", "reverse"));
    List out = ListItems(l);
    std::reverse(out.begin(), out.end());
    return out;
  });
  m["uniq"] = Func::Of([](Value list) -> base::Result<List> {
    CVX_ASSIGN(l, ListArg(list, "find", "uniq"));
    // Scalars meet in a hash set; only the others are compared one by one.
    List out;
    std::unordered_set<std::string> seen;
    std::vector<std::size_t> compared;
    for (std::size_t i = 0, n = l.Len(); i < n; i++) {
      if (auto err = base::CheckWork()) return *err;
      Value item = Unwrap(l.Index(i));
      if (auto key = ScalarKey(item)) {
        if (!seen.insert(std::move(*key)).second) continue;
      } else {
        bool dup = std::any_of(compared.begin(), compared.end(), [&](std::size_t j) {
          return DeepEqual(Unwrap(out[j].value()), item);
        });
        if (dup) continue;
        compared.push_back(out.size());
      }
      out.emplace_back(item);
    }
    return out;
  });
  m["without"] = Func::Of([](Value list, std::span<const Value> omit) -> base::Result<List> {
    CVX_ASSIGN(l, ListArg(list, "find", "without"));
    List out;
    for (std::size_t i = 0, n = l.Len(); i < n; i++) {
      if (auto err = base::CheckWork()) return *err;
      Value item = Unwrap(l.Index(i));
      bool omitted = std::any_of(omit.begin(), omit.end(),
                                 [&](Value o) { return DeepEqual(item, Unwrap(o)); });
      if (!omitted) out.emplace_back(item);
    }
    return out;
  });
  m["has"] = Func::Of([](Value needle, Value haystack) -> base::Result<bool> {
    if (!haystack.IsValid()) return false;
    if (!IsList(haystack))
      return gofmt::Errorf("Cannot find has on type %s", KindName(haystack.kind()));
    return Contains(haystack, needle);
  });
  m["slice"] = Func::Of([](Value list, std::span<const Value> indexes) -> base::Result<Any> {
    if (!list.IsValid()) return NilDereference();
    if (!IsList(list)) {
      return gofmt::Errorf("list should be type of slice or array but %s", KindName(list.kind()));
    }
    std::size_t len = list.Len();
    if (len == 0) return Any();
    std::int64_t start = indexes.empty() ? 0 : ToInt64(indexes[0]);
    std::int64_t end = indexes.size() < 2 ? static_cast<std::int64_t>(len) : ToInt64(indexes[1]);
    if (start < 0 || end < start || end > static_cast<std::int64_t>(len))
      return gofmt::Errorf("reflect.Value.Slice: slice index out of bounds");
    if (list.type == reflect::TypeOf<exec::SharedList>()) {
      List out;
      for (std::int64_t i = start; i < end; i++) {
        out.push_back(*static_cast<const Any*>(list.Index(static_cast<std::size_t>(i)).ptr));
      }
      return Any::Of(std::move(out));
    }
    // The result keeps the list's own type.
    Any out(list);
    Value o = out.value();
    for (std::int64_t i = start; i < end; i++) o.Index(i - start).Assign(list.Index(i));
    o.Resize(end - start);
    return out;
  });
  m["concat"] = Func::Of([](std::span<const Value> lists) -> base::Result<List> {
    List out;
    for (Value l : lists) {
      if (!l.IsValid()) return NilDereference();
      if (!IsList(l)) return gofmt::Errorf("Cannot concat type %s as list", KindName(l.kind()));
      for (Any& item : ListItems(l)) out.push_back(std::move(item));
    }
    return out;
  });
  m["join"] = Func::Of([](std::string sep, Value list) {
    std::string out;
    auto items = StrSlice(list);
    for (std::size_t i = 0; i < items.size(); i++) {
      if (i > 0) out += sep;
      out += items[i];
    }
    return out;
  });
  m["sortAlpha"] = Func::Of([](Value list) {
    if (!IsList(list)) return std::vector<std::string>{StrVal(list)};
    auto items = StrSlice(list);
    std::sort(items.begin(), items.end());
    return items;
  });
  m["until"] = Func::Of([](long long count) -> base::Result<std::vector<reflect::Int>> {
    base::Error err("");
    auto v = UntilStep(0, count, count < 0 ? -1 : 1, &err);
    if (!err.message().empty()) return err;
    return v;
  });
  m["untilStep"] = Func::Of([](long long start, long long stop,
                               long long step) -> base::Result<std::vector<reflect::Int>> {
    base::Error err("");
    auto v = UntilStep(start, stop, step, &err);
    if (!err.message().empty()) return err;
    return v;
  });
}

}  // namespace tmpl::lib
