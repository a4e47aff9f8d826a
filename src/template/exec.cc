#include "template/exec.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "gofmt/format.h"

namespace tmpl::exec {
namespace {

using parse::Node;
using parse::NodePtr;
using parse::NodeType;
using Args = std::span<const NodePtr>;

// How deep {{template}} calls may nest. Each level takes a few native stack
// frames, so the limit is lower than the reference implementation's.
constexpr int kMaxExecDepth = 1000;
constexpr std::size_t kFlushSize = 16 * 1024;

// Execution errors unwind to Execute, which returns them as values.
struct ExecError {
  base::Error error;
};

// What a walk tells the enclosing range.
enum class Flow { kNormal, kBreak, kContinue };

template <class T>
Val View(const T& x) {
  return Val{reflect::ValueOf(x), nullptr};
}

class Output {
 public:
  explicit Output(std::ostream& out) : out_(out) {}
  std::string& buf() { return buf_; }
  void Wrote() {
    if (buf_.size() >= kFlushSize) Flush();
  }
  bool Flush() {
    if (!buf_.empty()) {
      out_.write(buf_.data(), static_cast<std::streamsize>(buf_.size()));
      buf_.clear();
    }
    return static_cast<bool>(out_);
  }

 private:
  std::ostream& out_;
  std::string buf_;
};

struct Var {
  std::string_view name;
  Val value;
};

bool IsHexInt(std::string_view s) {
  return s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && s.find_first_of("pP") == std::string_view::npos;
}

class State {
 public:
  State(const Set& set, const parse::Tree* tree, Output* out, int depth)
      : set_(set), tree_(tree), out_(out), depth_(depth) {}

  void Run(const Val& dot) {
    vars_.push_back(Var{"$", dot});
    Walk(dot, tree_->root.get());
  }

 private:
  void At(const Node* n) { node_ = n; }

  [[noreturn]] void Errorf(const std::string& message, const base::Error* cause = nullptr) {
    std::string text;
    if (!node_) {
      text = gofmt::Sprintf("template: %s: %s", tree_->name, message);
    } else {
      std::string_view before = std::string_view(*tree_->text).substr(0, node_->pos);
      std::size_t nl = before.rfind('\n');
      std::size_t column = nl == std::string_view::npos ? node_->pos : node_->pos - nl - 1;
      int line = 1 + static_cast<int>(std::count(before.begin(), before.end(), '\n'));
      text = gofmt::Sprintf("template: %s:%d:%d: executing %q at <%s>: %s", tree_->parse_name, line,
                            static_cast<int>(column), tree_->name, node_->String(), message);
    }
    throw ExecError{cause ? base::Error::Wrap(text, *cause) : base::Error(text)};
  }

  // Variables -----------------------------------------------------------

  std::size_t Mark() const { return vars_.size(); }
  void Pop(std::size_t mark) { vars_.resize(mark); }

  void SetVar(std::string_view name, const Val& value) {
    for (auto it = vars_.rbegin(); it != vars_.rend(); ++it) {
      if (it->name == name) {
        it->value = value;
        return;
      }
    }
    Errorf(gofmt::Sprintf("undefined variable: %s", name));
  }

  const Val& VarValue(std::string_view name) {
    for (auto it = vars_.rbegin(); it != vars_.rend(); ++it) {
      if (it->name == name) return it->value;
    }
    Errorf(gofmt::Sprintf("undefined variable: %s", name));
  }

  // Walking ---------------------------------------------------------------

  Flow Walk(const Val& dot, const Node* node) {
    At(node);
    switch (node->type) {
      case NodeType::kAction: {
        auto* a = static_cast<const parse::ActionNode*>(node);
        Val val = EvalPipeline(dot, a->pipe.get());
        if (a->pipe->decl.empty()) PrintValue(node, val);
        return Flow::kNormal;
      }
      case NodeType::kBreak: return Flow::kBreak;
      case NodeType::kContinue: return Flow::kContinue;
      case NodeType::kComment: return Flow::kNormal;
      case NodeType::kIf:
      case NodeType::kWith: return WalkIfOrWith(dot, static_cast<const parse::BranchNode*>(node));
      case NodeType::kList:
        for (const auto& child : static_cast<const parse::ListNode*>(node)->nodes) {
          Flow f = Walk(dot, child.get());
          if (f != Flow::kNormal) return f;
        }
        return Flow::kNormal;
      case NodeType::kRange: return WalkRange(dot, static_cast<const parse::BranchNode*>(node));
      case NodeType::kTemplate: WalkTemplate(dot, static_cast<const parse::TemplateNode*>(node)); return Flow::kNormal;
      case NodeType::kText:
        out_->buf() += static_cast<const parse::TextNode*>(node)->text;
        out_->Wrote();
        return Flow::kNormal;
      default: Errorf("unknown node: " + node->String());
    }
  }

  Flow WalkIfOrWith(const Val& dot, const parse::BranchNode* n) {
    std::size_t mark = Mark();
    Val val = EvalPipeline(dot, n->pipe.get());
    Flow flow = Flow::kNormal;
    if (Truth(IndirectInterface(val.v))) {
      flow = Walk(n->type == NodeType::kWith ? val : dot, n->list.get());
    } else if (n->else_list) {
      flow = Walk(dot, n->else_list.get());
    }
    Pop(mark);
    return flow;
  }

  Flow WalkRange(const Val& dot, const parse::BranchNode* r) {
    At(r);
    std::size_t outer = Mark();
    Val val = EvalPipeline(dot, r->pipe.get());
    bool is_nil;
    val.v = Indirect(val.v, &is_nil);
    std::size_t mark = Mark();
    std::size_t decls = r->pipe->decl.size();
    // Runs the body once; false when a break ends the loop.
    auto iteration = [&](const Val& index, const Val& elem) {
      if (decls > 0) vars_[vars_.size() - 1].value = elem;
      if (decls > 1) vars_[vars_.size() - 2].value = index;
      Flow f = Walk(elem, r->list.get());
      Pop(mark);
      return f != Flow::kBreak;
    };
    bool ran = false;
    switch (val.v.kind()) {
      case reflect::Kind::kSlice: {
        std::size_t n = val.v.Len();
        for (std::size_t i = 0; i < n; i++) {
          ran = true;
          Val index;
          if (decls > 1) index = Own(reflect::Any::Of(static_cast<reflect::Int>(i)));
          if (!iteration(index, Val{val.v.Index(i), val.keep})) break;
        }
        break;
      }
      case reflect::Kind::kMap: {
        if (val.v.type == reflect::TypeOf<reflect::Dict>()) {
          // Decoded documents: walk the map itself, already in key order.
          for (const auto& [key, elem] : *static_cast<const reflect::Dict*>(val.v.ptr)) {
            ran = true;
            Val index{reflect::ValueOf(key), val.keep};
            if (!iteration(index, Val{reflect::ValueOf(elem), val.keep})) break;
          }
          break;
        }
        auto keys = std::make_shared<const std::vector<std::string>>(val.v.MapKeys());
        for (const std::string& key : *keys) {
          ran = true;
          Val index{reflect::ValueOf(key), std::shared_ptr<const void>(keys, &key)};
          if (!iteration(index, Val{val.v.MapIndex(key), val.keep})) break;
        }
        break;
      }
      case reflect::Kind::kInvalid: break;  // nil acts as an empty list
      default: Errorf(gofmt::Sprintf("range can't iterate over %v", val.v));
    }
    Flow flow = Flow::kNormal;
    if (!ran && r->else_list) flow = Walk(dot, r->else_list.get());
    Pop(outer);
    // A continue in the else branch goes on with an enclosing range; a break
    // there ends this range statement only, as in the reference.
    return flow == Flow::kBreak ? Flow::kNormal : flow;
  }

  void WalkTemplate(const Val& dot, const parse::TemplateNode* t) {
    At(t);
    auto it = set_.trees.find(t->name);
    if (it == set_.trees.end() || !it->second->root) Errorf(gofmt::Sprintf("template %q not defined", t->name));
    if (depth_ == kMaxExecDepth) Errorf(gofmt::Sprintf("exceeded maximum template depth (%v)", kMaxExecDepth));
    Val new_dot = EvalPipeline(dot, t->pipe.get());
    State inner(set_, it->second.get(), out_, depth_ + 1);
    inner.node_ = node_;
    inner.Run(new_dot);
  }

  // Evaluation ------------------------------------------------------------

  Val EvalPipeline(const Val& dot, const parse::PipeNode* pipe) {
    if (!pipe) return Val{};
    At(pipe);
    Val value;
    const Val* final = nullptr;
    for (const auto& cmd : pipe->cmds) {
      value = EvalCommand(dot, cmd.get(), final);
      final = &value;
      // Values of interface type are opened: the pipeline carries the
      // value inside.
      if (value.v.kind() == reflect::Kind::kInterface) value.v = value.v.Elem();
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

  void NotAFunction(Args args, const Val* final) {
    if (args.size() > 1 || final) Errorf("can't give argument to non-function " + args[0]->String());
  }

  Val EvalCommand(const Val& dot, const parse::CommandNode* cmd, const Val* final) {
    const Node* first = cmd->args[0].get();
    switch (first->type) {
      case NodeType::kField: return EvalFieldNode(dot, static_cast<const parse::FieldNode*>(first), cmd->args, final);
      case NodeType::kChain: return EvalChainNode(dot, static_cast<const parse::ChainNode*>(first), cmd->args, final);
      case NodeType::kIdentifier:
        return EvalFunction(dot, static_cast<const parse::IdentifierNode*>(first), cmd, cmd->args, final);
      case NodeType::kPipe:
        NotAFunction(cmd->args, final);
        return EvalPipeline(dot, static_cast<const parse::PipeNode*>(first));
      case NodeType::kVariable:
        return EvalVariableNode(static_cast<const parse::VariableNode*>(first), cmd->args, final);
      default: break;
    }
    At(first);
    NotAFunction(cmd->args, final);
    switch (first->type) {
      case NodeType::kBool: return View(static_cast<const parse::BoolNode*>(first)->value);
      case NodeType::kDot: return dot;
      case NodeType::kNil: Errorf("nil is not a command");
      case NodeType::kNumber: return IdealConstant(static_cast<const parse::NumberNode*>(first));
      case NodeType::kString: return View(static_cast<const parse::StringNode*>(first)->text);
      default: Errorf(gofmt::Sprintf("can't evaluate command %q", first->String()));
    }
  }

  // An untyped number: float64 when written as one, else int.
  Val IdealConstant(const parse::NumberNode* n) {
    At(n);
    if (n->is_float && !IsHexInt(n->text) && n->text[0] != '\'' &&
        n->text.find_first_of(".eEpP") != std::string::npos) {
      return View(n->float_value);
    }
    if (n->is_int) return View(n->int_value);
    if (n->is_uint) Errorf(n->text + " overflows int");
    return Val{};
  }

  Val EvalFieldNode(const Val& dot, const parse::FieldNode* field, Args args, const Val* final) {
    At(field);
    return EvalFieldChain(dot, field->ident, args, final);
  }

  Val EvalChainNode(const Val& dot, const parse::ChainNode* chain, Args args, const Val* final) {
    At(chain);
    if (chain->node->type == NodeType::kNil) Errorf("indirection through explicit nil in " + chain->String());
    Val pipe = EvalArg(dot, nullptr, chain->node.get());
    return EvalFieldChain(pipe, chain->field, args, final);
  }

  Val EvalVariableNode(const parse::VariableNode* variable, Args args, const Val* final) {
    At(variable);
    Val value = VarValue(variable->ident[0]);
    if (variable->ident.size() == 1) {
      NotAFunction(args, final);
      return value;
    }
    return EvalFieldChain(value, std::span<const std::string>(variable->ident).subspan(1), args, final);
  }

  Val EvalFieldChain(Val receiver, std::span<const std::string> ident, Args args, const Val* final) {
    std::size_t n = ident.size();
    for (std::size_t i = 0; i + 1 < n; i++) receiver = EvalField(ident[i], {}, nullptr, receiver);
    return EvalField(ident[n - 1], args, final, receiver);
  }

  Val EvalFunction(const Val& dot, const parse::IdentifierNode* node, const Node* cmd, Args args,
                   const Val* final) {
    At(node);
    const std::string& name = node->ident;
    if (auto it = set_.funcs.find(name); it != set_.funcs.end()) {
      return EvalCall(dot, it->second, Special::kNone, cmd, name, args, final);
    }
    const Builtin* b = FindBuiltin(name);
    if (!b) Errorf(gofmt::Sprintf("%q is not a defined function", name));
    return EvalCall(dot, b->func, b->special, cmd, name, args, final);
  }

  // A computed property of a record, or of a record embedded in it.
  static const reflect::Method* FindMethod(const reflect::Type* t, std::string_view name,
                                           reflect::Value* receiver) {
    if (const reflect::Method* m = t->FindMethod(name)) return m;
    for (std::size_t i = 0; i < t->fields.size(); i++) {
      const auto& f = t->fields[i];
      if (!f.embedded || f.type->kind != reflect::Kind::kStruct) continue;
      reflect::Value inner{f.type, receiver->ptr ? f.address(receiver->ptr) : nullptr};
      if (const reflect::Method* m = FindMethod(f.type, name, &inner)) {
        *receiver = inner;
        return m;
      }
    }
    return nullptr;
  }

  Val EvalField(const std::string& name, Args args, const Val* final, Val receiver) {
    if (!receiver.v.IsValid()) return Val{};
    const reflect::Type* typ = receiver.v.type;
    bool is_nil;
    reflect::Value r = Indirect(receiver.v, &is_nil);
    if (r.kind() == reflect::Kind::kInterface && is_nil) {
      Errorf(gofmt::Sprintf("nil pointer evaluating %s.%s", typ->name, name));
    }
    if (r.kind() == reflect::Kind::kStruct) {
      reflect::Value target = r;
      if (const reflect::Method* m = FindMethod(r.type, name, &target)) {
        std::size_t num_in = (args.empty() ? 0 : args.size() - 1) + (final ? 1 : 0);
        if (num_in != 0) Errorf(gofmt::Sprintf("wrong number of args for %s: want 0 got %d", name, static_cast<int>(num_in)));
        return Own(m->call(target.ptr));
      }
    }
    bool has_args = args.size() > 1 || final;
    switch (r.kind()) {
      case reflect::Kind::kStruct:
        if (const reflect::Field* f = reflect::FindField(r.type, name)) {
          if (!f->exported) Errorf(gofmt::Sprintf("%s is an unexported field of struct type %s", name, typ->name));
          if (has_args) Errorf(name + " has arguments but cannot be invoked as function");
          return Val{r.FieldByName(name), receiver.keep};
        }
        break;
      case reflect::Kind::kMap:
        if (has_args) Errorf(name + " is not a method but has arguments");
        return Val{r.MapIndex(name), receiver.keep};
      case reflect::Kind::kPtr: {
        const reflect::Type* etyp = r.type->elem;
        reflect::Value none;
        if (etyp->kind == reflect::Kind::kStruct && !reflect::FindField(etyp, name) &&
            !FindMethod(etyp, name, &none)) {
          break;
        }
        if (is_nil) Errorf(gofmt::Sprintf("nil pointer evaluating %s.%s", typ->name, name));
        break;
      }
      default: break;
    }
    Errorf(gofmt::Sprintf("can't evaluate field %s in type %s", name, typ->name));
  }

  Val EvalCall(const Val& dot, const Func& fn, Special special, const Node* node, std::string_view name,
               Args args, const Val* final) {
    if (!args.empty()) args = args.subspan(1);  // the function itself
    std::size_t num_params = fn.params.size();
    std::size_t num_in = args.size() + (final ? 1 : 0);
    std::size_t num_fixed = args.size();
    if (fn.variadic) {
      num_fixed = num_params - 1;
      if (num_in < num_fixed) {
        Errorf(gofmt::Sprintf("wrong number of args for %s: want at least %d got %d", name,
                              static_cast<int>(num_params - 1), static_cast<int>(args.size())));
      }
    } else if (num_in != num_params) {
      Errorf(gofmt::Sprintf("wrong number of args for %s: want %d got %d", name, static_cast<int>(num_params),
                            static_cast<int>(num_in)));
    }
    if (special == Special::kAnd || special == Special::kOr) {
      // Stops at the first argument that decides; that argument is the result.
      Val v;
      for (const auto& arg : args) {
        v = EvalArg(dot, nullptr, arg.get());
        if (Truth(IndirectInterface(v.v)) == (special == Special::kOr)) return v;
      }
      if (final) v = *final;
      return v;
    }
    std::vector<Val> argv(num_in);
    std::size_t i = 0;
    for (; i < num_fixed && i < args.size(); i++) argv[i] = EvalArg(dot, fn.params[i], args[i].get());
    if (fn.variadic) {
      for (; i < args.size(); i++) argv[i] = EvalArg(dot, fn.params.back(), args[i].get());
    }
    if (final) {
      const reflect::Type* t = fn.params.back();
      if (fn.variadic && num_in - 1 < num_fixed) t = fn.params[num_in - 1];
      argv[i] = ValidateType(*final, t);
    }
    base::Result<Val> result = CallFunc(fn, special, argv);
    if (!result) {
      At(node);
      Errorf(gofmt::Sprintf("error calling %s: %s", name, result.error().message()), &result.error());
    }
    return std::move(*result);
  }

  static base::Result<Val> CallFunc(const Func& fn, Special special, std::vector<Val>& argv) {
    switch (special) {
      case Special::kIndex: return Index(argv);
      case Special::kSlice: return Slice(argv);
      case Special::kCall: return Call(argv);
      default: break;
    }
    std::vector<reflect::Value> values(argv.size());
    for (std::size_t i = 0; i < argv.size(); i++) {
      values[i] = argv[i].v;
      bool any = i < fn.params.size() ? fn.params[i] == nullptr : fn.params.back() == nullptr;
      if (any && !fn.raw_args) values[i] = IndirectInterface(values[i]);
    }
    auto r = fn.call(values);
    if (!r) return r.error();
    return Own(std::move(*r));
  }

  Val ValidateType(const Val& value, const reflect::Type* typ) {
    if (!value.v.IsValid()) {
      if (!typ) return value;
      if (CanBeNil(typ)) return Zero(typ);
      Errorf(gofmt::Sprintf("invalid value; expected %s", typ->name));
    }
    if (!typ || AssignableTo(value.v.type, typ)) return value;
    reflect::Value v = value.v;
    if (v.kind() == reflect::Kind::kInterface && !v.IsNil()) {
      v = v.Elem();
      if (AssignableTo(v.type, typ)) return Val{v, value.keep};
    }
    if (v.kind() == reflect::Kind::kPtr && AssignableTo(v.type->elem, typ)) {
      v = v.Elem();
      if (!v.IsValid()) Errorf(gofmt::Sprintf("dereference of nil pointer of type %s", typ->name));
      return Val{v, value.keep};
    }
    Errorf(gofmt::Sprintf("wrong type for value; expected %s; got %s", typ->name, v.type->name));
  }

  Val EvalArg(const Val& dot, const reflect::Type* typ, const Node* n) {
    At(n);
    switch (n->type) {
      case NodeType::kDot: return ValidateType(dot, typ);
      case NodeType::kNil:
        if (CanBeNil(typ)) return typ ? Zero(typ) : Val{};
        Errorf(gofmt::Sprintf("cannot assign nil to %s", typ->name));
      case NodeType::kField:
        return ValidateType(EvalFieldNode(dot, static_cast<const parse::FieldNode*>(n), {}, nullptr), typ);
      case NodeType::kVariable:
        return ValidateType(EvalVariableNode(static_cast<const parse::VariableNode*>(n), {}, nullptr), typ);
      case NodeType::kPipe: return ValidateType(EvalPipeline(dot, static_cast<const parse::PipeNode*>(n)), typ);
      case NodeType::kIdentifier: {
        auto* id = static_cast<const parse::IdentifierNode*>(n);
        return ValidateType(EvalFunction(dot, id, id, {}, nullptr), typ);
      }
      case NodeType::kChain:
        return ValidateType(EvalChainNode(dot, static_cast<const parse::ChainNode*>(n), {}, nullptr), typ);
      default: break;
    }
    if (!typ || typ->kind == reflect::Kind::kInterface) return EvalEmptyInterface(n);
    return EvalConstant(typ, n);
  }

  Val EvalEmptyInterface(const Node* n) {
    At(n);
    switch (n->type) {
      case NodeType::kBool: return View(static_cast<const parse::BoolNode*>(n)->value);
      case NodeType::kNumber: return IdealConstant(static_cast<const parse::NumberNode*>(n));
      case NodeType::kString: return View(static_cast<const parse::StringNode*>(n)->text);
      default: Errorf(gofmt::Sprintf("can't handle assignment of %s to empty interface argument", n->String()));
    }
  }

  // A constant converted to the parameter's type.
  Val EvalConstant(const reflect::Type* typ, const Node* n) {
    auto* num = n->type == NodeType::kNumber ? static_cast<const parse::NumberNode*>(n) : nullptr;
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

  void PrintValue(const Node* n, const Val& val) {
    At(n);
    reflect::Value v = val.v;
    if (v.kind() == reflect::Kind::kPtr) {
      bool is_nil;
      v = Indirect(v, &is_nil);
    }
    std::string& out = out_->buf();
    if (!v.IsValid()) {
      out += "<no value>";
    } else if (v.kind() == reflect::Kind::kFunc) {
      Errorf(gofmt::Sprintf("can't print %s of type %s", n->String(), v.type->name));
    } else if (v.type == reflect::TypeOf<std::string>()) {
      out += *static_cast<const std::string*>(v.ptr);
    } else {
      out += gofmt::ValueText(v);
    }
    out_->Wrote();
  }

  const Set& set_;
  const parse::Tree* tree_;
  Output* out_;
  int depth_;
  const Node* node_ = nullptr;
  std::vector<Var> vars_;
};

}  // namespace

base::Result<> Execute(const Set& set, const parse::Tree& tree, std::ostream& out, reflect::Value data) {
  Output output(out);
  State state(set, &tree, &output, 0);
  try {
    state.Run(Val{data, nullptr});
  } catch (const ExecError& e) {
    output.Flush();
    return e.error;
  }
  if (!output.Flush()) return gofmt::Errorf("template: %s: write error", tree.name);
  return {};
}

}  // namespace tmpl::exec
