// Evaluation of pipelines, commands, fields, function calls and arguments.
#include <vector>

#include "gofmt/format.h"
#include "reflect/empty.h"
#include "template/state.h"

namespace tmpl::exec::internal {
namespace {

// True for text such as "0x1F": a 0x or 0X prefix, at least one more character, and no p or P
// exponent. Hex digits can include e or E, so without this "0x1E" would match the exponent check
// in IdealConstant and be taken as a float.
bool IsHexInt(std::string_view s) {
  return s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') &&
         s.find_first_of("pP") == std::string_view::npos;
}

}  // namespace

// Commands run left to right, and each one after the first receives the previous result as its
// last argument through final. A null pipeline yields an invalid value. Every declared variable
// then receives the final value: an assignment overwrites the nearest existing variable of that
// name, while a declaration pushes a new entry onto vars_.
Val State::EvalPipeline(const Val& dot, const parse::PipeNode* pipe) {
  if (!pipe) return Val{};
  At(pipe);
  Val value;
  const Val* final = nullptr;
  for (const auto& cmd : pipe->cmds) {
    value = EvalCommand(dot, cmd.get(), final);
    // final points at value, which the next EvalCommand reads before its result overwrites value.
    final = &value;
    // Values of interface type are opened: the pipeline carries the
    // value inside.
    while (value.v.kind() == reflect::Kind::kInterface) value.v = value.v.Elem();
  }
  for (const auto& var : pipe->decl) {
    if (pipe->is_assign) {
      SetVar(var->ident[0], value);
    } else {
      vars_.push_back(Var{var->ident[0], value});
    }
  }
  return value;
}

// Any word after the first, or a piped value, is an error for a command whose first word can't be
// called.
void State::NotAFunction(Args args, const Val* final) {
  if (args.size() > 1 || final) Errorf("can't give argument to non-function " + args[0]->String());
}

// Dispatches on the command's first word. Fields, chains, function names and variables take the
// remaining words and the piped value themselves. A parenthesized pipeline and the constants below
// accept neither. Errorf throws, so the cases that call it need no return.
Val State::EvalCommand(const Val& dot, const parse::CommandNode* cmd, const Val* final) {
  const Node* first = cmd->args[0].get();
  switch (first->type) {
    case NodeType::kField:
      return EvalFieldNode(dot, static_cast<const parse::FieldNode*>(first), cmd->args, final);
    case NodeType::kChain:
      return EvalChainNode(dot, static_cast<const parse::ChainNode*>(first), cmd->args, final);
    case NodeType::kIdentifier:
      return EvalFunction(dot, static_cast<const parse::IdentifierNode*>(first), cmd, cmd->args,
                          final);
    case NodeType::kPipe:
      NotAFunction(cmd->args, final);
      return EvalPipeline(dot, static_cast<const parse::PipeNode*>(first));
    case NodeType::kVariable:
      return EvalVariableNode(dot, static_cast<const parse::VariableNode*>(first), cmd->args,
                              final);
    default:
      break;
  }
  // The position is set first, so an argument error names the constant and not an earlier node.
  At(first);
  NotAFunction(cmd->args, final);
  switch (first->type) {
    case NodeType::kBool:
      return View(static_cast<const parse::BoolNode*>(first)->value);
    case NodeType::kDot:
      return dot;
    case NodeType::kNil:
      Errorf("nil is not a command");
    case NodeType::kNumber:
      return IdealConstant(static_cast<const parse::NumberNode*>(first));
    case NodeType::kString:
      return View(static_cast<const parse::StringNode*>(first)->text);
    default:
      Errorf(gofmt::Sprintf("can't evaluate command %q", first->String()));
  }
}

// An untyped number: float64 when written as one, else int.
Val State::IdealConstant(const parse::NumberNode* n) {
  // A float is chosen only when the text is spelled like one: it has a point or an exponent
  // letter, is not a hex integer, and is not a character literal such as 'a'. So "1e3" gives the
  // float 1000, while "0x1E" and "'a'" fall through to the int. A number that fits only an
  // unsigned type is an error.
  At(n);
  if (n->is_float && !IsHexInt(n->text) && n->text[0] != '\'' &&
      n->text.find_first_of(".eEpP") != std::string::npos) {
    return View(n->float_value);
  }
  if (n->is_int) return View(n->int_value);
  if (n->is_uint) Errorf(n->text + " overflows int");
  return Val{};
}

Val State::EvalFieldNode(const Val& dot, const parse::FieldNode* field, Args args,
                         const Val* final) {
  At(field);
  // The field is looked up on dot itself, so dot is both the receiver and the value used for
  // arguments.
  return EvalFieldChain(dot, field, dot, field->ident, args, final);
}

Val State::EvalChainNode(const Val& dot, const parse::ChainNode* chain, Args args,
                         const Val* final) {
  At(chain);
  if (chain->node->type == NodeType::kNil)
    Errorf("indirection through explicit nil in " + chain->String());
  // The head is evaluated as an untyped argument, because a null type skips the type check. Each
  // field name is then applied to its result.
  Val pipe = EvalArg(dot, nullptr, chain->node.get());
  return EvalFieldChain(dot, chain, pipe, chain->field, args, final);
}

Val State::EvalVariableNode(const Val& dot, const parse::VariableNode* variable, Args args,
                            const Val* final) {
  At(variable);
  // This is a copy, so it stays valid even if vars_ grows while the chain is evaluated.
  Val value = VarValue(variable->ident[0]);
  if (variable->ident.size() == 1) {
    NotAFunction(args, final);
    return value;
  }
  // The variable's own name is skipped: for $x.A.B, the fields A and then B are applied to the
  // value of $x.
  return EvalFieldChain(dot, variable, value,
                        std::span<const std::string>(variable->ident).subspan(1), args, final);
}

Val State::EvalFieldChain(const Val& dot, const Node* node, Val receiver,
                          std::span<const std::string> ident, Args args, const Val* final) {
  // Every name but the last is a plain lookup with no arguments. Only the last name gets the
  // command's words and piped value: for .A.B x, A is read first, and then B is read or called
  // with x.
  std::size_t n = ident.size();
  for (std::size_t i = 0; i + 1 < n; i++) {
    receiver = EvalField(dot, node, ident[i], {}, nullptr, receiver);
  }
  return EvalField(dot, node, ident[n - 1], args, final, receiver);
}

Val State::EvalFunction(const Val& dot, const parse::IdentifierNode* node, const Node* cmd,
                        Args args, const Val* final) {
  At(node);
  const std::string& name = node->ident;
  // A function of the set takes precedence over a builtin of the same name and always runs with
  // Special::kNone.
  if (auto it = set_.funcs.find(name); it != set_.funcs.end()) {
    return EvalCall(dot, it->second, Special::kNone, cmd, name, args, final);
  }
  const Builtin* b = FindBuiltin(name);
  if (!b) Errorf(gofmt::Sprintf("%q is not a defined function", name));
  return EvalCall(dot, b->func, b->special, cmd, name, args, final);
}

// A method of the type, or of a record embedded in it.
const reflect::Method* State::FindMethod(const reflect::Type* t, std::string_view name,
                                         reflect::Value* receiver) {
  if (const reflect::Method* m = t->FindMethod(name)) return m;
  if (t->kind != reflect::Kind::kStruct) return nullptr;
  // After the type's own methods, embedded records are searched depth first in field order, and
  // the first match wins. Through embedding, receiver is replaced by the embedded field, so the
  // method is called on that part of the value.
  for (std::size_t i = 0; i < t->fields.size(); i++) {
    const auto& f = t->fields[i];
    if (!f.embedded || f.type->kind != reflect::Kind::kStruct) continue;
    // When the receiver has no storage, as with the probe in EvalField, the inner value has none
    // either and serves only for the lookup.
    reflect::Value inner{f.type, receiver->ptr ? f.address(receiver->ptr) : nullptr};
    if (const reflect::Method* m = FindMethod(f.type, name, &inner)) {
      *receiver = inner;
      return m;
    }
  }
  return nullptr;
}

Val State::EvalField(const Val& dot, const Node* node, const std::string& name, Args args,
                     const Val* final, Val receiver) {
  // An invalid receiver gives an invalid value instead of an error, so every later name in a chain
  // also yields one.
  if (!receiver.v.IsValid()) return Val{};
  const reflect::Type* typ = receiver.v.type;
  bool is_nil;
  reflect::Value r = Indirect(receiver.v, &is_nil);
  if (r.kind() == reflect::Kind::kInterface && is_nil) {
    Errorf(gofmt::Sprintf("nil pointer evaluating %s.%s", typ->name, name));
  }
  // Methods come before fields and map keys. Most values have none: the
  // check costs field access one comparison.
  if (r.IsValid() && (!r.type->methods.empty() || r.kind() == reflect::Kind::kStruct)) {
    reflect::Value target = r;
    const reflect::Method* m = FindMethod(r.type, name, &target);
    // A method declared on the pointer can be used only when the value was reached through a
    // pointer. The loop walks from the original value through Elem until it meets r's kind, noting
    // any pointer on the way. A record held directly leaves m null, and the name is then tried as
    // a field.
    if (m && m->pointer_receiver) {
      bool addressable = false;
      for (reflect::Value v = receiver.v; v.IsValid() && v.kind() != r.kind(); v = v.Elem()) {
        addressable = addressable || v.kind() == reflect::Kind::kPtr;
      }
      if (!addressable) m = nullptr;
    }
    if (m) return EvalMethod(dot, *m, target, node, args, final);
  }
  bool has_args = args.size() > 1 || final;
  switch (r.kind()) {
    case reflect::Kind::kStruct:
      if (const reflect::Field* f = reflect::FindField(r.type, name)) {
        if (!f->exported)
          Errorf(gofmt::Sprintf("%s is an unexported field of struct type %s", name, typ->name));
        if (has_args) Errorf(name + " has arguments but cannot be invoked as function");
        // The field shares receiver.keep, which keeps the storage holding it alive.
        return Val{r.FieldByName(name), receiver.keep};
      }
      break;
    case reflect::Kind::kMap:
      if (has_args) Errorf(name + " is not a method but has arguments");
      return Val{r.MapIndex(name), receiver.keep};
    case reflect::Kind::kPtr: {
      // This is a pointer that Indirect left in place. If its record type has neither a field nor
      // a method of that name, the general error below applies.
      const reflect::Type* etyp = r.type->elem;
      reflect::Value none;
      if (etyp->kind == reflect::Kind::kStruct && !reflect::FindField(etyp, name) &&
          !FindMethod(etyp, name, &none)) {
        break;
      }
      if (is_nil) Errorf(gofmt::Sprintf("nil pointer evaluating %s.%s", typ->name, name));
      break;
    }
    default:
      break;
  }
  Errorf(gofmt::Sprintf("can't evaluate field %s in type %s", name, typ->name));
}

void State::CheckArgCount(std::size_t num_params, bool variadic, std::string_view name, Args args,
                          const Val* final) {
  // The piped value counts as one more argument. A variadic function needs at least its fixed
  // parameters: with parameters (a, ...b), num_params is 2, so one argument or more passes.
  std::size_t num_in = args.size() + (final ? 1 : 0);
  if (variadic) {
    if (num_in < num_params - 1) {
      Errorf(gofmt::Sprintf("wrong number of args for %s: want at least %d got %d", name,
                            static_cast<int>(num_params - 1), static_cast<int>(args.size())));
    }
  } else if (num_in != num_params) {
    Errorf(gofmt::Sprintf("wrong number of args for %s: want %d got %d", name,
                          static_cast<int>(num_params), static_cast<int>(num_in)));
  }
}

[[gnu::always_inline]] inline std::vector<Val> State::EvalArgs(
    const Val& dot, std::span<const reflect::Type* const> params, bool variadic, Args args,
    const Val* final) {
  std::size_t num_in = args.size() + (final ? 1 : 0);
  // Fixed parameters take their own types, and extra words take params.back(), the variadic type.
  // The piped value always comes last and is checked against the parameter at its position. For a
  // variadic (string, ...T) with no words, the piped value fills position 0 as a string; with one
  // word, it takes T.
  std::size_t num_fixed = variadic ? params.size() - 1 : args.size();
  std::vector<Val> argv(num_in);
  std::size_t i = 0;
  for (; i < num_fixed && i < args.size(); i++) argv[i] = EvalArg(dot, params[i], args[i].get());
  if (variadic) {
    for (; i < args.size(); i++) argv[i] = EvalArg(dot, params.back(), args[i].get());
  }
  if (final) {
    const reflect::Type* t = params.back();
    if (variadic && num_in - 1 < num_fixed) t = params[num_in - 1];
    argv[i] = ValidateType(*final, t);
  }
  return argv;
}

Val State::EvalCall(const Val& dot, const Func& fn, Special special, const Node* node,
                    std::string_view name, Args args, const Val* final) {
  // Drops the function's own name, so args holds only the arguments. Calls from EvalArg pass no
  // words at all.
  if (!args.empty()) args = args.subspan(1);  // the function itself
  CheckArgCount(fn.params.size(), fn.variadic, name, args, final);
  if (special == Special::kAnd || special == Special::kOr) {
    // Stops at the first argument that decides; that argument is the result.
    Val v;
    // Arguments are evaluated untyped and only as far as needed. If nothing decides, the piped
    // value is the result when there is one, with its truth never tested; otherwise the last word
    // is. So "and 1 0" gives 0 and "or 0 """ gives "".
    for (const auto& arg : args) {
      v = EvalArg(dot, nullptr, arg.get());
      if (reflect::Truth(v.v) == (special == Special::kOr)) return v;
    }
    if (final) v = *final;
    return v;
  }
  std::vector<Val> argv = EvalArgs(dot, fn.params, fn.variadic, args, final);
  base::Result<Val> result = CallFunc(fn, special, argv);
  if (!result) {
    At(node);
    Errorf(gofmt::Sprintf("error calling %s: %s", name, result.error().message()), &result.error());
  }
  CheckHeld(node, name);
  // A function marked as returning one of its arguments gives back that evaluated argument, with
  // its own keep, in place of the call's result. An index outside argv falls back to the result.
  if (fn.returns_arg >= 0 && static_cast<std::size_t>(fn.returns_arg) < argv.size()) {
    return std::move(argv[static_cast<std::size_t>(fn.returns_arg)]);
  }
  return std::move(*result);
}

Val State::EvalMethod(const Val& dot, const reflect::Method& m, reflect::Value self,
                      const Node* node, Args args, const Val* final) {
  if (!args.empty()) args = args.subspan(1);  // the field itself
  CheckArgCount(m.params.size(), m.variadic, m.name, args, final);
  if (m.results != 1) {
    Errorf(gofmt::Sprintf("can't call method/function %q with %d results", m.name, m.results));
  }
  std::vector<Val> argv = EvalArgs(dot, m.params, m.variadic, args, final);
  std::vector<reflect::Value> values(argv.size());
  for (std::size_t i = 0; i < argv.size(); i++) {
    values[i] = argv[i].v;
    // A null parameter type accepts any value, and such arguments are opened with
    // IndirectInterface. Positions past the parameter list use the last, variadic type.
    bool any = i < m.params.size() ? m.params[i] == nullptr : m.params.back() == nullptr;
    if (any) values[i] = IndirectInterface(values[i]);
  }
  // self is the target that FindMethod chose, which can be an embedded record instead of the whole
  // receiver.
  base::Result<reflect::Any> result = m.call(self.ptr, values);
  if (!result) {
    At(node);
    Errorf(gofmt::Sprintf("error calling %s: %s", m.name, result.error().message()),
           &result.error());
  }
  Val out = Own(std::move(*result));
  CheckHeld(node, m.name);
  return out;
}

void State::HeldExceeded(const Node* node, std::string_view name) {
  At(node);
  Errorf(gofmt::Sprintf("error calling %s: the values held exceed %d bytes", name,
                        static_cast<std::uint64_t>(kMaxHeldBytes)));
}

base::Result<Val> State::CallFunc(const Func& fn, Special special, std::vector<Val>& argv) {
  // index, slice and call work on the evaluated Vals directly. Every other function receives plain
  // reflect values.
  switch (special) {
    case Special::kIndex:
      return Index(argv);
    case Special::kSlice:
      return Slice(argv);
    case Special::kCall:
      return Call(argv);
    default:
      break;
  }
  std::vector<reflect::Value> values(argv.size());
  for (std::size_t i = 0; i < argv.size(); i++) {
    values[i] = argv[i].v;
    bool any = i < fn.params.size() ? fn.params[i] == nullptr : fn.params.back() == nullptr;
    // A function with raw_args gets its any-typed arguments unopened.
    if (any && !fn.raw_args) values[i] = IndirectInterface(values[i]);
  }
  auto r = fn.call(values);
  if (!r) return r.error();
  return Own(std::move(*r));
}

Val State::ValidateType(const Val& value, const reflect::Type* typ) {
  // An invalid value passes when no type is asked for, and it becomes the zero value of a type
  // that can be nil. In any other case it is an error.
  if (!value.v.IsValid()) {
    if (!typ) return value;
    if (CanBeNil(typ)) return Zero(typ);
    Errorf(gofmt::Sprintf("invalid value; expected %s", typ->name));
  }
  if (!typ || AssignableTo(value.v.type, typ)) return value;
  // This unwrapping serves only the list check below. v is reset to the original value afterwards.
  reflect::Value v = value.v;
  while (v.kind() == reflect::Kind::kInterface && !v.IsNil()) v = v.Elem();
  // A list that append grew, where a plain list is asked for: a copy.
  if (typ == reflect::TypeOf<reflect::List>() && v.type == reflect::TypeOf<SharedList>()) {
    // Each element is copied into a new List that the state owns, so the result does not alias the
    // growable list.
    reflect::List items;
    for (std::size_t i = 0; i < v.Len(); i++) {
      items.push_back(*static_cast<const reflect::Any*>(v.Index(i).ptr));
    }
    return Own(reflect::Any::Of(std::move(items)));
  }
  v = value.v;
  if (v.kind() == reflect::Kind::kInterface && !v.IsNil()) {
    while (v.kind() == reflect::Kind::kInterface && !v.IsNil()) v = v.Elem();
    if (AssignableTo(v.type, typ)) return Val{v, value.keep};
  }
  // When the value is a pointer to an assignable type, its element is passed, and the element
  // keeps the original's keep.
  if (v.kind() == reflect::Kind::kPtr && AssignableTo(v.type->elem, typ)) {
    v = v.Elem();
    if (!v.IsValid()) Errorf(gofmt::Sprintf("dereference of nil pointer of type %s", typ->name));
    return Val{v, value.keep};
  }
  Errorf(gofmt::Sprintf("wrong type for value; expected %s; got %s", typ->name, v.type->name));
}

Val State::EvalArg(const Val& dot, const reflect::Type* typ, const Node* n) {
  // Computed nodes are evaluated without arguments and then checked against typ. Literals fall
  // through and become constants.
  At(n);
  switch (n->type) {
    case NodeType::kDot:
      return ValidateType(dot, typ);
    case NodeType::kNil:
      // Without a type, nil gives an invalid value; a type that can be nil gets its zero value.
      if (CanBeNil(typ)) return typ ? Zero(typ) : Val{};
      Errorf(gofmt::Sprintf("cannot assign nil to %s", typ->name));
    case NodeType::kField:
      return ValidateType(EvalFieldNode(dot, static_cast<const parse::FieldNode*>(n), {}, nullptr),
                          typ);
    case NodeType::kVariable:
      return ValidateType(
          EvalVariableNode(dot, static_cast<const parse::VariableNode*>(n), {}, nullptr), typ);
    case NodeType::kPipe:
      return ValidateType(EvalPipeline(dot, static_cast<const parse::PipeNode*>(n)), typ);
    case NodeType::kIdentifier: {
      auto* id = static_cast<const parse::IdentifierNode*>(n);
      // A bare function name used as an argument is called with no arguments. The identifier
      // itself stands as the command node for error positions.
      return ValidateType(EvalFunction(dot, id, id, {}, nullptr), typ);
    }
    case NodeType::kChain:
      return ValidateType(EvalChainNode(dot, static_cast<const parse::ChainNode*>(n), {}, nullptr),
                          typ);
    default:
      break;
  }
  // With an interface type or no type, a literal gets the same untyped value it would get as a
  // command.
  if (!typ || typ->kind == reflect::Kind::kInterface) return EvalEmptyInterface(n);
  return EvalConstant(typ, n);
}

Val State::EvalEmptyInterface(const Node* n) {
  At(n);
  switch (n->type) {
    case NodeType::kBool:
      return View(static_cast<const parse::BoolNode*>(n)->value);
    case NodeType::kNumber:
      return IdealConstant(static_cast<const parse::NumberNode*>(n));
    case NodeType::kString:
      return View(static_cast<const parse::StringNode*>(n)->text);
    default:
      Errorf(
          gofmt::Sprintf("can't handle assignment of %s to empty interface argument", n->String()));
  }
}

// A constant converted to the parameter's type.
Val State::EvalConstant(const reflect::Type* typ, const Node* n) {
  auto* num = n->type == NodeType::kNumber ? static_cast<const parse::NumberNode*>(n) : nullptr;
  // Each parameter kind needs the matching literal kind. The exact built-in types get a view of
  // the literal. Other types of that kind are built as a zero value and then set, so a named int
  // type receives int_value through SetInt.
  reflect::Kind k = typ->kind;
  if (k == reflect::Kind::kBool) {
    if (n->type != NodeType::kBool) Errorf("expected bool; found " + n->String());
    bool b = static_cast<const parse::BoolNode*>(n)->value;
    if (typ == reflect::TypeOf<bool>()) return View(static_cast<const parse::BoolNode*>(n)->value);
    Val v = Zero(typ);
    v.v.SetBool(b);
    return v;
  }
  if (k == reflect::Kind::kString) {
    if (n->type != NodeType::kString) Errorf("expected string; found " + n->String());
    return View(static_cast<const parse::StringNode*>(n)->text);
  }
  if (reflect::IsSignedInt(k)) {
    if (!num || !num->is_int) Errorf("expected integer; found " + n->String());
    if (typ == reflect::TypeOf<reflect::Int>()) return View(num->int_value);
    Val v = Zero(typ);
    v.v.SetInt(num->int_value);
    return v;
  }
  if (reflect::IsUnsignedInt(k)) {
    if (!num || !num->is_uint) Errorf("expected unsigned integer; found " + n->String());
    Val v = Zero(typ);
    v.v.SetUint(num->uint_value);
    return v;
  }
  if (reflect::IsFloat(k)) {
    if (!num || !num->is_float) Errorf("expected float; found " + n->String());
    if (typ == reflect::TypeOf<double>()) return View(num->float_value);
    Val v = Zero(typ);
    v.v.SetFloat(num->float_value);
    return v;
  }
  Errorf(gofmt::Sprintf("can't handle %s for arg of type %s", n->String(), typ->name));
}

}  // namespace tmpl::exec::internal
