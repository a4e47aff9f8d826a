/*
 * Writes the values of a parsed node tree into a reflected record. Fill checks the root and passes
 * it to Filler::FillValue, which dispatches on the kind of each field. Scalars parse Node::Value,
 * records match children to fields by FieldName, maps and lists of records build each entry from a
 * fresh zero value, and references are created on demand. A record reached through a new
 * reference, or built fresh, gets SetDefaults before its children are applied, so given values
 * override defaults. The first error stops the fill and leaves whatever was already written.
 */
#include "config/parser/filler.h"

#include <memory>
#include <string_view>

#include "config/parser/strconv.h"
#include "config/parser/text.h"
#include "gofmt/format.h"
#include "reflect/duration.h"

namespace config::parser {
namespace {

using reflect::Kind;

// A fresh zero value of a described type, owned until it is copied out.
class Fresh {
 public:
  // Holds the value from the type's create until the Fresh is destroyed. Copying is disabled, so
  // destroy runs only once per created value.
  explicit Fresh(const reflect::Type* type) : type_(type), ptr_(type->create()) {}
  ~Fresh() { type_->destroy(ptr_); }
  Fresh(const Fresh&) = delete;
  Fresh& operator=(const Fresh&) = delete;
  reflect::Value value() const { return reflect::Value{type_, ptr_}; }

 private:
  const reflect::Type* type_;
  void* ptr_;
};

// Only ASCII whitespace is trimmed, and an all-blank string becomes empty.
std::string_view TrimSpace(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const std::size_t begin = s.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return {};
  // For " a ", begin is 1 and the last non-space is at 1, so the length is 1 - 1 + 1 = 1.
  return s.substr(begin, s.find_last_not_of(kSpace) - begin + 1);
}

base::Result<> SetBool(reflect::Value field, std::string_view text) {
  CVX_ASSIGN(v, ParseBool(text));
  field.SetBool(v);
  return {};
}

// A bare integer is a count of `unit`, so "90" for a duration counted in seconds becomes 90 ×
// 1'000'000'000. Any other text goes through ParseDuration, for example "1.5s".
base::Result<> SetDuration(reflect::Value field, std::string_view text, int bits,
                           std::int64_t unit) {
  if (auto n = ParseInt(text, bits)) {
    // Wraps like the platform's own integer arithmetic instead of trapping.
    field.SetInt(static_cast<std::int64_t>(static_cast<std::uint64_t>(*n) *
                                           static_cast<std::uint64_t>(unit)));
    return {};
  }
  CVX_ASSIGN(d, reflect::ParseDuration(text));
  field.SetInt(d);
  return {};
}

base::Result<> SetInt(reflect::Value field, std::string_view text, int bits) {
  // The two duration types are signed integers underneath. They differ only in what a bare number
  // means.
  switch (field.type->special) {
    case reflect::Special::kProxyDuration:
      return SetDuration(field, text, bits, 1'000'000'000);
    case reflect::Special::kStdDuration:
      return SetDuration(field, text, bits, 1);
    default:
      break;
  }
  CVX_ASSIGN(v, ParseInt(text, bits));
  field.SetInt(v);
  return {};
}

base::Result<> SetUint(reflect::Value field, std::string_view text, int bits) {
  CVX_ASSIGN(v, ParseUint(text, bits));
  field.SetUint(v);
  return {};
}

base::Result<> SetFloat(reflect::Value field, std::string_view text, int bits) {
  CVX_ASSIGN(v, ParseFloat(text, bits));
  field.SetFloat(v);
  return {};
}

class Filler {
 public:
  explicit Filler(const FillerOptions& opts) : opts_(opts) {}

  base::Result<> FillValue(reflect::Value field, const Node& node) {
    // A disabled node leaves the field untouched. For numbers, the bit width taken from the kind
    // is passed to the parser.
    if (node.Disabled) return {};
    const Kind k = field.kind();
    if (k == Kind::kBool) return SetBool(field, node.Value);
    if (reflect::IsSignedInt(k)) return SetInt(field, node.Value, reflect::BitSize(k));
    if (reflect::IsUnsignedInt(k)) return SetUint(field, node.Value, reflect::BitSize(k));
    if (reflect::IsFloat(k)) return SetFloat(field, node.Value, reflect::BitSize(k));
    switch (k) {
      case Kind::kString:
        field.SetString(node.Value);
        return {};
      case Kind::kMap:
        return SetMap(field, node);
      case Kind::kPtr:
        return SetPtr(field, node);
      case Kind::kSlice:
        return SetSlice(field, node);
      case Kind::kStruct:
        return SetStruct(field, node);
      // Other kinds are skipped without an error.
      default:
        return {};
    }
  }

 private:
  // Creates the referenced value when the reference is empty (with its
  // defaults), then fills it.
  base::Result<> SetPtr(reflect::Value field, const Node& node) {
    // Defaults run only on a newly created value. An existing value keeps its contents, and the
    // node is filled over them.
    if (field.IsNil()) field.PtrNew().SetDefaults();
    return FillValue(field.Elem(), node);
  }

  // Fills a fresh value of `type` from `node` as if it were reached through
  // a new reference, so records get their defaults first.
  base::Result<> FillFresh(const Fresh& fresh, const Node& node) {
    if (fresh.value().kind() == Kind::kStruct) fresh.value().SetDefaults();
    return FillValue(fresh.value(), node);
  }

  base::Result<> SetStruct(reflect::Value record, const Node& node) {
    for (const auto& child : node.Children) {
      // Children are looked up by FieldName. Their label spelling in Name is used only in the
      // error.
      reflect::Value field = record.FieldByName(child.FieldName);
      if (!field.IsValid()) {
        return gofmt::Errorf("field not found, node: %s (%s)", child.Name, child.FieldName);
      }
      CVX_TRY(FillValue(field, child));
    }
    return {};
  }

  base::Result<> SetSlice(reflect::Value list, const Node& node) {
    const reflect::Type* elem = list.type->elem;
    if (elem->kind == Kind::kStruct ||
        (elem->kind == Kind::kPtr && elem->elem->kind == Kind::kStruct)) {
      return SetSliceStruct(list, node);
    }
    // An empty value leaves the existing list unchanged rather than clearing it.
    if (node.Value.empty()) return {};

    std::vector<std::string_view> pieces;
    std::string_view rest = node.Value;
    // Splits on every comma and keeps empty pieces: "a,,b" gives three pieces, the middle one
    // empty.
    for (;;) {
      const std::size_t comma = rest.find(',');
      pieces.push_back(rest.substr(0, comma));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    // Resizing to zero first drops the old elements, so every slot starts at its zero value.
    list.Resize(0);
    list.Resize(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); i++) {
      const std::string_view text = TrimSpace(pieces[i]);
      const reflect::Value item = list.Index(i);
      const Kind k = elem->kind;
      if (k == Kind::kBool) {
        CVX_TRY(SetBool(item, text));
      } else if (k == Kind::kInt) {
        CVX_ASSIGN(v, ParseInt(text, 64));
        item.SetInt(v);
      } else if (reflect::IsSignedInt(k)) {
        CVX_TRY(SetInt(item, text, reflect::BitSize(k)));
      } else if (k == Kind::kUint) {
        CVX_ASSIGN(v, ParseUint(text, 64));
        item.SetUint(v);
      } else if (reflect::IsUnsignedInt(k)) {
        CVX_TRY(SetUint(item, text, reflect::BitSize(k)));
      } else if (reflect::IsFloat(k)) {
        CVX_TRY(SetFloat(item, text, reflect::BitSize(k)));
      } else if (k == Kind::kString) {
        // Each piece has been trimmed, so "a, b" gives "a" and "b".
        item.SetString(std::string(text));
      } else {
        return gofmt::Errorf("unsupported type: %s", elem->name);
      }
    }
    return {};
  }

  base::Result<> SetSliceStruct(reflect::Value list, const Node& node) {
    // Both the option and the slice-as-struct tag of the field are needed. Otherwise each child
    // node becomes one element, in order.
    if (opts_.allow_slice_as_struct && !TagValue(node.Tag, kTagLabelSliceAsStruct).empty()) {
      return SetSliceAsStruct(list, node);
    }
    list.Resize(0);
    list.Resize(node.Children.size());
    for (std::size_t i = 0; i < node.Children.size(); i++) {
      // A new Fresh is made for each element and destroyed at the end of the iteration, after its
      // value has been assigned into the list.
      Fresh fresh(list.type->elem);
      CVX_TRY(FillFresh(fresh, node.Children[i]));
      list.Index(i).Assign(fresh.value());
    }
    return {};
  }

  base::Result<> SetSliceAsStruct(reflect::Value list, const Node& node) {
    // Here the node itself, not each of its children, is the single element. A node with no
    // children is rejected.
    if (node.Children.empty()) return gofmt::Errorf("invalid slice: node %s", node.Name);
    Fresh fresh(list.type->elem);
    // The element is filled before the list is touched, so a failure leaves the list as it was.
    CVX_TRY(FillFresh(fresh, node));
    list.Resize(0);
    list.Resize(1);
    list.Index(0).Assign(fresh.value());
    return {};
  }

  // Keys come from each child's Name. An entry with the same key is replaced by the freshly built
  // one, and entries the node does not name remain.
  base::Result<> SetMap(reflect::Value map, const Node& node) {
    for (const auto& child : node.Children) {
      Fresh fresh(map.type->elem);
      CVX_TRY(FillFresh(fresh, child));
      map.MapInsert(child.Name).Assign(fresh.value());
    }
    return {};
  }

  // The options are held by reference, so a Filler must not outlive them; Fill builds one only as
  // a temporary.
  const FillerOptions& opts_;
};

}  // namespace

base::Result<> Fill(reflect::Value element, const Node* root, const FillerOptions& opts) {
  // No record or no tree is not an error; nothing is filled.
  if (!element.IsValid() || root == nullptr) return {};
  // A root whose Kind was never set is refused.
  if (root->Kind == Kind::kInvalid) return gofmt::Errorf("missing node type: %s", root->Name);
  // The root stands for the reference to the record: fill the record itself.
  return Filler(opts).FillValue(element, *root);
}

}  // namespace config::parser
