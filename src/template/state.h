// The executor's state: one per template being run. Internal to the
// template engine; exec.cc walks the tree, eval.cc evaluates pipelines.
//
// Errors unwind as ExecError to Execute, which returns them as values; a
// walk tells an enclosing range about {{break}} and {{continue}} through
// its Flow result.
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "template/exec.h"

namespace tmpl::exec::internal {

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
  Output(std::ostream& out, std::string_view name) : out_(out), name_(name) {}
  std::string& buf() { return buf_; }
  // A stream that refuses more (a full disk, a size limit) ends the run.
  void Wrote() {
    if (buf_.size() >= kFlushSize && !Flush()) throw ExecError{WriteError()};
  }
  base::Error WriteError() const;
  bool Flush() {
    if (!buf_.empty()) {
      out_.write(buf_.data(), static_cast<std::streamsize>(buf_.size()));
      buf_.clear();
    }
    return static_cast<bool>(out_);
  }

 private:
  std::ostream& out_;
  std::string_view name_;
  std::string buf_;
};

struct Var {
  std::string_view name;
  Val value;
};

class State {
 public:
  State(const Set& set, const parse::Tree* tree, Output* out, int depth)
      : set_(set), tree_(tree), out_(out), depth_(depth) {}

  // Runs the template with `dot` as dot and as $.
  void Run(const Val& dot);

 private:
  // The node errors name; set as evaluation goes.
  void At(const Node* n) { node_ = n; }
  // Ends the run with the message, placed at the current node.
  [[noreturn]] void Errorf(const std::string& message, const base::Error* cause = nullptr);

  // Variables: a stack searched from the top.
  std::size_t Mark() const { return vars_.size(); }
  void Pop(std::size_t mark) { vars_.resize(mark); }
  void SetVar(std::string_view name, const Val& value);
  const Val& VarValue(std::string_view name);

  // Walking (exec.cc).
  Flow Walk(const Val& dot, const Node* node);
  Flow WalkIfOrWith(const Val& dot, const parse::BranchNode* n);
  Flow WalkRange(const Val& dot, const parse::BranchNode* r);
  void WalkTemplate(const Val& dot, const parse::TemplateNode* t);
  void PrintValue(const Node* n, const Val& val);

  // Evaluation (eval.cc). `args` are a command's words, the function or
  // operand first (empty when there are none); `final` is the value piped
  // in from the previous command, or null.
  Val EvalPipeline(const Val& dot, const parse::PipeNode* pipe);
  Val EvalCommand(const Val& dot, const parse::CommandNode* cmd, const Val* final);
  void NotAFunction(Args args, const Val* final);
  // An untyped number: float64 when written as one, else int.
  Val IdealConstant(const parse::NumberNode* n);
  Val EvalFieldNode(const Val& dot, const parse::FieldNode* field, Args args, const Val* final);
  Val EvalChainNode(const Val& dot, const parse::ChainNode* chain, Args args, const Val* final);
  Val EvalVariableNode(const Val& dot, const parse::VariableNode* variable, Args args,
                       const Val* final);
  // `node` is the field, chain or variable the names come from.
  Val EvalFieldChain(const Val& dot, const Node* node, Val receiver,
                     std::span<const std::string> ident, Args args, const Val* final);
  Val EvalField(const Val& dot, const Node* node, const std::string& name, Args args,
                const Val* final, Val receiver);
  // A method of the value's type, or of a record embedded in it; moves
  // `receiver` to the value that answers.
  static const reflect::Method* FindMethod(const reflect::Type* t, std::string_view name,
                                           reflect::Value* receiver);
  Val EvalMethod(const Val& dot, const reflect::Method& m, reflect::Value self, const Node* node,
                 Args args, const Val* final);
  Val EvalFunction(const Val& dot, const parse::IdentifierNode* node, const Node* cmd, Args args,
                   const Val* final);
  Val EvalCall(const Val& dot, const Func& fn, Special special, const Node* node,
               std::string_view name, Args args, const Val* final);
  // The count check of a call to `name`, before anything is evaluated;
  // `args` are the arguments without the function's own word.
  void CheckArgCount(std::size_t num_params, bool variadic, std::string_view name, Args args,
                     const Val* final);
  // Ends the run once a call left it holding more values than its budget.
  void CheckHeld(const Node* node, std::string_view name) {
    if (HeldBudget::Count* count = HeldBudget::Current(); count && count->exceeded) {
      HeldExceeded(node, name);
    }
  }
  [[noreturn]] void HeldExceeded(const Node* node, std::string_view name);
  // The arguments converted to the parameters' types (null: any value).
  std::vector<Val> EvalArgs(const Val& dot, std::span<const reflect::Type* const> params,
                            bool variadic, Args args, const Val* final);
  static base::Result<Val> CallFunc(const Func& fn, Special special, std::vector<Val>& argv);
  // The argument for a parameter of type `typ` (null: any value).
  Val EvalArg(const Val& dot, const reflect::Type* typ, const Node* n);
  Val ValidateType(const Val& value, const reflect::Type* typ);
  Val EvalEmptyInterface(const Node* n);
  // A constant converted to the parameter's type.
  Val EvalConstant(const reflect::Type* typ, const Node* n);

  const Set& set_;
  const parse::Tree* tree_;
  Output* out_;
  int depth_;
  const Node* node_ = nullptr;
  std::vector<Var> vars_;
};

}  // namespace tmpl::exec::internal
