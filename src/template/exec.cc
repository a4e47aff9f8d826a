/*
 * Executes a parsed template tree against a data value. Execute builds the output and a State, and
 * Run binds $ to the data and walks the tree. Walk writes text, and the printed value of each
 * action, into the output buffer. Break and continue travel back up to WalkRange as Flow values,
 * and if, with and range bracket their work with Mark and Pop. Every error is raised by Errorf,
 * which throws ExecError with the template position; Execute catches it, flushes the output and
 * returns the error. A called template runs in a new State that shares the set and output, with
 * its depth one higher.
 */
#include "template/exec.h"

#include <algorithm>

#include "base/work_context.h"
#include "gofmt/format.h"
#include "reflect/empty.h"
#include "template/state.h"

namespace tmpl::exec {
namespace internal {

base::Error Output::WriteError() const {
  return gofmt::Errorf("template: %s: write error", name_);
}

void State::Run(const Val& dot) {
  // $ is pushed first, so it sits at the bottom of this State's variable stack. A called template
  // gets its own State, so its $ is its own dot.
  vars_.push_back(Var{"$", dot});
  Walk(dot, tree_->root.get());
}

void State::Errorf(const std::string& message, const base::Error* cause) {
  std::string text;
  // Without a current node, the message gives only the template name. Otherwise the line is one
  // more than the count of newlines before the node, and the column is its byte offset after the
  // last newline. In "ab\ncd{{x}}" at pos 5, the line is 2 and the column is 5 - 2 - 1 = 2.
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

void State::SetVar(std::string_view name, const Val& value) {
  // Searching from the top finds the innermost variable of that name, so shadowing declarations
  // are respected.
  for (auto it = vars_.rbegin(); it != vars_.rend(); ++it) {
    if (it->name == name) {
      it->value = value;
      return;
    }
  }
  Errorf(gofmt::Sprintf("undefined variable: %s", name));
}

// The returned reference points into vars_, and a later push_back can invalidate it.
const Val& State::VarValue(std::string_view name) {
  for (auto it = vars_.rbegin(); it != vars_.rend(); ++it) {
    if (it->name == name) return it->value;
  }
  Errorf(gofmt::Sprintf("undefined variable: %s", name));
}

// The returned Flow carries break and continue up through lists to the enclosing range.
Flow State::Walk(const Val& dot, const Node* node) {
  // A long rendering ends with the context's error once the caller's context
  // ended (Ctrl-C, the command's deadline).
  if (auto err = base::CheckWork()) throw ExecError{std::move(*err)};
  At(node);
  switch (node->type) {
    case NodeType::kAction: {
      auto* a = static_cast<const parse::ActionNode*>(node);
      Val val = EvalPipeline(dot, a->pipe.get());
      // An action that declares or assigns variables prints nothing.
      if (a->pipe->decl.empty()) PrintValue(node, val);
      return Flow::kNormal;
    }
    case NodeType::kBreak:
      return Flow::kBreak;
    case NodeType::kContinue:
      return Flow::kContinue;
    case NodeType::kComment:
      return Flow::kNormal;
    case NodeType::kIf:
    case NodeType::kWith:
      return WalkIfOrWith(dot, static_cast<const parse::BranchNode*>(node));
    case NodeType::kList:
      for (const auto& child : static_cast<const parse::ListNode*>(node)->nodes) {
        // A list stops at the first break or continue and hands it up.
        Flow f = Walk(dot, child.get());
        if (f != Flow::kNormal) return f;
      }
      return Flow::kNormal;
    case NodeType::kRange:
      return WalkRange(dot, static_cast<const parse::BranchNode*>(node));
    case NodeType::kTemplate:
      WalkTemplate(dot, static_cast<const parse::TemplateNode*>(node));
      return Flow::kNormal;
    case NodeType::kText:
      out_->buf() += static_cast<const parse::TextNode*>(node)->text;
      out_->Wrote();
      return Flow::kNormal;
    default:
      Errorf("unknown node: " + node->String());
  }
}

Flow State::WalkIfOrWith(const Val& dot, const parse::BranchNode* n) {
  // The mark is taken before the pipeline, so variables declared in the condition are visible in
  // both branches. Only with rebinds dot to the value.
  std::size_t mark = Mark();
  Val val = EvalPipeline(dot, n->pipe.get());
  Flow flow = Flow::kNormal;
  if (reflect::Truth(val.v)) {
    flow = Walk(n->type == NodeType::kWith ? val : dot, n->list.get());
  } else if (n->else_list) {
    flow = Walk(dot, n->else_list.get());
  }
  Pop(mark);
  return flow;
}

Flow State::WalkRange(const Val& dot, const parse::BranchNode* r) {
  At(r);
  // outer is marked before the pipeline's declarations and mark after them, so each iteration pops
  // only what the body added. With "range $i, $e", $e is pushed last and gets the element, while
  // $i gets the index. An index value is built only when two variables are declared.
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
        // A slice index is an Int counting from 0.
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
        // The aliasing pointer shares ownership of the whole key vector, so the string this index
        // refers to outlives the loop.
        Val index{reflect::ValueOf(key), std::shared_ptr<const void>(keys, &key)};
        if (!iteration(index, Val{val.v.MapIndex(key), val.keep})) break;
      }
      break;
    }
    case reflect::Kind::kInvalid:
      break;  // nil acts as an empty list
    default:
      Errorf(gofmt::Sprintf("range can't iterate over %v", val.v));
  }
  Flow flow = Flow::kNormal;
  // The else branch runs only when no iteration started, which includes nil and empty values.
  if (!ran && r->else_list) flow = Walk(dot, r->else_list.get());
  Pop(outer);
  // A continue in the else branch goes on with an enclosing range; a break
  // there ends this range statement only.
  return flow == Flow::kBreak ? Flow::kNormal : flow;
}

void State::WalkTemplate(const Val& dot, const parse::TemplateNode* t) {
  At(t);
  auto it = set_.trees.find(t->name);
  if (it == set_.trees.end() || !it->second->root)
    Errorf(gofmt::Sprintf("template %q not defined", t->name));
  // Each nested call adds one to depth_, and the call that reaches kMaxExecDepth errors before its
  // pipeline is evaluated.
  if (depth_ == kMaxExecDepth)
    Errorf(gofmt::Sprintf("exceeded maximum template depth (%v)", kMaxExecDepth));
  Val new_dot = EvalPipeline(dot, t->pipe.get());
  State inner(set_, it->second.get(), out_, depth_ + 1);
  // The inner State starts at the calling node's position.
  inner.node_ = node_;
  inner.Run(new_dot);
}

void State::PrintValue(const Node* n, const Val& val) {
  At(n);
  reflect::Value v = val.v;
  // A pointer is followed by Indirect. Invalid results print "<no value>", functions can't be
  // printed, strings are written raw, and everything else goes through gofmt::ValueText.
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

}  // namespace internal

base::Result<> Execute(const Set& set, const parse::Tree& tree, std::ostream& out,
                       reflect::Value data) {
  internal::Output output(out, tree.name);
  HeldBudget budget;
  RunEnvironment environment(&set.getenv);
  internal::State state(set, &tree, &output, 0);
  try {
    // The data starts with a null keep, so the caller's storage must last for the whole call.
    state.Run(Val{data, nullptr});
  } catch (const internal::ExecError& e) {
    // Output written before the error is still flushed, and the execution error is what gets
    // returned.
    output.Flush();
    return e.error;
  }
  if (!output.Flush()) return output.WriteError();
  return {};
}

}  // namespace tmpl::exec
