// The dictionary functions of the library. Dictionaries are maps from texts
// to any value. `set`, `unset`, `merge` and `mergeOverwrite` change the
// dictionary they are given and return that same dictionary (no copy: a
// loop of `set` costs what its insertions cost); the others build new values.
#include "gofmt/format.h"
#include "reflect/empty.h"
#include "template/exec.h"
#include "template/lib/library.h"
#include "template/lib/library_util.h"

namespace tmpl::lib {
namespace {

using reflect::Dict;
using reflect::List;

bool IsDict(Value v) {
  return v.IsValid() && v.type == reflect::TypeOf<Dict>();
}

// Stores a copy of the value under the key; what the dictionary gains
// counts against the run's budget of held values.
void Store(Dict& d, const std::string& key, Value v) {
  std::ptrdiff_t delta = static_cast<std::ptrdiff_t>(exec::HeldBytes(v));
  auto it = d.find(key);
  if (it != d.end()) {
    delta -= static_cast<std::ptrdiff_t>(exec::HeldBytes(it->second.value()));
    it->second = Any(v);
  } else {
    delta += static_cast<std::ptrdiff_t>(key.size());
    d.emplace(key, Any(v));
  }
  exec::AdjustHeld(delta);
}

// Merges src into dst in place: keys dst lacks (or holds an empty value for)
// are copied, dictionaries on both sides are merged key by key; with
// overwrite, src's values replace dst's (a list replaces whatever dst holds,
// even when it is empty), except that a dictionary in src never replaces a
// non-empty value of dst.
void Merge(Dict& dst, const Dict& src, bool overwrite) {
  for (const auto& [key, src_value] : src) {
    Value s = Unwrap(src_value.value());
    if (!s.IsValid()) continue;
    auto it = dst.find(key);
    Value d = it == dst.end() ? Value{} : Unwrap(it->second.value());
    if (overwrite && s.kind() == Kind::kSlice) {
      Store(dst, key, s);
      continue;
    }
    if (IsDict(s) && IsDict(d)) {
      Merge(*static_cast<Dict*>(d.ptr), *static_cast<const Dict*>(s.ptr), overwrite);
    }
    bool composite = s.kind() == Kind::kMap || s.kind() == Kind::kSlice;
    bool dst_set = it != dst.end() && it->second.value().IsValid();
    if (dst_set && reflect::Truth(d) && composite) continue;
    if (overwrite || !dst_set || !reflect::Truth(d)) Store(dst, key, s);
  }
}

}  // namespace

void AddDictFuncs(FuncMap& m) {
  m["dict"] = Func::Of([](std::span<const Value> values) {
    Dict out;
    for (std::size_t i = 0; i < values.size(); i += 2) {
      std::string key = StrVal(values[i]);
      out[key] = i + 1 < values.size() ? Any(values[i + 1]) : Any::Of(std::string());
    }
    return out;
  });
  m["set"] = Func::Of([](const Dict& d, std::string key, Value v) {
    Store(const_cast<Dict&>(d), key, v);
    return Any();
  });
  m["set"].returns_arg = 0;
  m["unset"] = Func::Of([](const Dict& d, std::string key) {
    Dict& dict = const_cast<Dict&>(d);
    if (auto it = dict.find(key); it != dict.end()) {
      exec::AdjustHeld(-static_cast<std::ptrdiff_t>(exec::HeldBytes(it->second.value())));
      dict.erase(it);
    }
    return Any();
  });
  m["unset"].returns_arg = 0;
  m["hasKey"] = Func::Of([](const Dict& d, std::string key) { return d.contains(key); });
  m["pluck"] = Func::Of([](std::string key, std::span<const Value> dicts) {
    List out;
    for (Value d : dicts) {
      if (!IsDict(d)) continue;
      const Dict& dict = *static_cast<const Dict*>(d.ptr);
      if (auto it = dict.find(key); it != dict.end()) out.push_back(it->second);
    }
    return out;
  });
  m["pluck"].params.back() = reflect::TypeOf<Dict>();
  m["keys"] = Func::Of([](std::span<const Value> dicts) {
    std::vector<std::string> out;
    for (Value d : dicts) {
      if (!IsDict(d)) continue;
      for (const auto& [k, v] : *static_cast<const Dict*>(d.ptr)) out.push_back(k);
    }
    return out;
  });
  m["keys"].params.back() = reflect::TypeOf<Dict>();
  m["pick"] = Func::Of([](const Dict& d, std::span<const Value> keys) {
    Dict out;
    for (Value k : keys) {
      if (auto it = d.find(k.String()); it != d.end()) out.insert(*it);
    }
    return out;
  });
  m["pick"].params.back() = reflect::TypeOf<std::string>();
  m["omit"] = Func::Of([](const Dict& d, std::span<const Value> keys) {
    Dict out = d;
    for (Value k : keys) out.erase(k.String());
    return out;
  });
  m["omit"].params.back() = reflect::TypeOf<std::string>();
  auto merge = [](bool overwrite) {
    Func f = Func::Of([overwrite](const Dict& dst, std::span<const Value> srcs) {
      for (Value s : srcs) {
        if (IsDict(s)) Merge(const_cast<Dict&>(dst), *static_cast<const Dict*>(s.ptr), overwrite);
      }
      return Any();
    });
    f.params.back() = reflect::TypeOf<Dict>();
    f.returns_arg = 0;
    return f;
  };
  m["merge"] = merge(false);
  m["mergeOverwrite"] = merge(true);
  m["values"] = Func::Of([](const Dict& d) {
    List out;
    for (const auto& [k, v] : d) out.push_back(v);
    return out;
  });
}

}  // namespace tmpl::lib
