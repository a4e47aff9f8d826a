// The parse tree of a template. Internal to the template engine.
//
// A tree is built once by the parser and never changed afterwards, so any
// number of executions may read it at the same time. Each node owns its
// children. Constants keep their values in C++ form so that the executor can
// hand out views of them without copying. String() gives the node back as
// template source, as execution errors quote it ("at <.X.Y>").
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tmpl::parse {

enum class NodeType {
  kText,
  kAction,
  kBool,
  kChain,
  kCommand,
  kDot,
  kField,
  kIdentifier,
  kIf,
  kList,
  kNil,
  kNumber,
  kPipe,
  kRange,
  kString,
  kTemplate,
  kVariable,
  kWith,
  kComment,
  kBreak,
  kContinue,
  kElse,  // only while parsing
  kEnd,   // only while parsing
};

struct Node {
  Node(NodeType t, std::size_t p) : type(t), pos(p) {}
  virtual ~Node() = default;
  virtual void WriteTo(std::string& out) const = 0;
  std::string String() const {
    std::string out;
    WriteTo(out);
    return out;
  }

  NodeType type;
  std::size_t pos;  // byte offset in the template text
};

using NodePtr = std::unique_ptr<Node>;

struct ListNode : Node {
  explicit ListNode(std::size_t p) : Node(NodeType::kList, p) {}
  void WriteTo(std::string& out) const override {
    for (const auto& n : nodes) n->WriteTo(out);
  }
  std::vector<NodePtr> nodes;
};

struct TextNode : Node {
  TextNode(std::size_t p, std::string t) : Node(NodeType::kText, p), text(std::move(t)) {}
  void WriteTo(std::string& out) const override { out += text; }
  std::string text;
};

struct CommentNode : Node {
  CommentNode(std::size_t p, std::string t) : Node(NodeType::kComment, p), text(std::move(t)) {}
  void WriteTo(std::string& out) const override { out += "{{" + text + "}}"; }
  std::string text;
};

struct IdentifierNode : Node {
  IdentifierNode(std::size_t p, std::string i)
      : Node(NodeType::kIdentifier, p), ident(std::move(i)) {}
  void WriteTo(std::string& out) const override { out += ident; }
  std::string ident;
};

// $ or $name, possibly followed by fields: $x.A.B is {"$x", "A", "B"}.
struct VariableNode : Node {
  VariableNode(std::size_t p, std::vector<std::string> i)
      : Node(NodeType::kVariable, p), ident(std::move(i)) {}
  void WriteTo(std::string& out) const override {
    for (std::size_t i = 0; i < ident.size(); i++) {
      if (i > 0) out += '.';
      out += ident[i];
    }
  }
  std::vector<std::string> ident;
};

struct DotNode : Node {
  explicit DotNode(std::size_t p) : Node(NodeType::kDot, p) {}
  void WriteTo(std::string& out) const override { out += '.'; }
};

struct NilNode : Node {
  explicit NilNode(std::size_t p) : Node(NodeType::kNil, p) {}
  void WriteTo(std::string& out) const override { out += "nil"; }
};

// .A.B is {"A", "B"}.
struct FieldNode : Node {
  FieldNode(std::size_t p, std::vector<std::string> i)
      : Node(NodeType::kField, p), ident(std::move(i)) {}
  void WriteTo(std::string& out) const override {
    for (const auto& id : ident) out += "." + id;
  }
  std::vector<std::string> ident;
};

struct BoolNode : Node {
  BoolNode(std::size_t p, bool v) : Node(NodeType::kBool, p), value(v) {}
  void WriteTo(std::string& out) const override { out += value ? "true" : "false"; }
  bool value;
};

// A numeric constant with every reading of it that is exact.
struct NumberNode : Node {
  NumberNode(std::size_t p, std::string t) : Node(NodeType::kNumber, p), text(std::move(t)) {}
  void WriteTo(std::string& out) const override { out += text; }
  bool is_int = false;
  bool is_uint = false;
  bool is_float = false;
  long long int_value = 0;  // the language's int is 64 bits wide
  unsigned long long uint_value = 0;
  double float_value = 0;
  std::string text;
};

struct StringNode : Node {
  StringNode(std::size_t p, std::string q, std::string t)
      : Node(NodeType::kString, p), quoted(std::move(q)), text(std::move(t)) {}
  void WriteTo(std::string& out) const override { out += quoted; }
  std::string quoted;  // as written, quotes included
  std::string text;    // the value
};

struct CommandNode;
struct PipeNode : Node {
  // Both defined once CommandNode is complete, which its list needs.
  PipeNode(std::size_t p, int l);
  ~PipeNode() override;
  void WriteTo(std::string& out) const override;
  int line;
  bool is_assign = false;  // "=" rather than ":="
  std::vector<std::unique_ptr<VariableNode>> decl;
  std::vector<std::unique_ptr<CommandNode>> cmds;
};

struct CommandNode : Node {
  explicit CommandNode(std::size_t p) : Node(NodeType::kCommand, p) {}
  void WriteTo(std::string& out) const override {
    for (std::size_t i = 0; i < args.size(); i++) {
      if (i > 0) out += ' ';
      if (args[i]->type == NodeType::kPipe) {
        out += '(';
        args[i]->WriteTo(out);
        out += ')';
      } else {
        args[i]->WriteTo(out);
      }
    }
  }
  std::vector<NodePtr> args;  // the function or operand first
};

inline PipeNode::PipeNode(std::size_t p, int l) : Node(NodeType::kPipe, p), line(l) {}
inline PipeNode::~PipeNode() = default;

inline void PipeNode::WriteTo(std::string& out) const {
  if (!decl.empty()) {
    for (std::size_t i = 0; i < decl.size(); i++) {
      if (i > 0) out += ", ";
      decl[i]->WriteTo(out);
    }
    out += " := ";
  }
  for (std::size_t i = 0; i < cmds.size(); i++) {
    if (i > 0) out += " | ";
    cmds[i]->WriteTo(out);
  }
}

// A term followed by fields: (pipeline).A.B.
struct ChainNode : Node {
  ChainNode(std::size_t p, NodePtr n) : Node(NodeType::kChain, p), node(std::move(n)) {}
  void WriteTo(std::string& out) const override {
    if (node->type == NodeType::kPipe) {
      out += '(';
      node->WriteTo(out);
      out += ')';
    } else {
      node->WriteTo(out);
    }
    for (const auto& f : field) out += "." + f;
  }
  NodePtr node;
  std::vector<std::string> field;
};

struct ActionNode : Node {
  ActionNode(std::size_t p, int l, std::unique_ptr<PipeNode> pi)
      : Node(NodeType::kAction, p), line(l), pipe(std::move(pi)) {}
  void WriteTo(std::string& out) const override {
    out += "{{";
    pipe->WriteTo(out);
    out += "}}";
  }
  int line;
  std::unique_ptr<PipeNode> pipe;
};

// if, range and with.
struct BranchNode : Node {
  BranchNode(NodeType t, std::size_t p, int l) : Node(t, p), line(l) {}
  void WriteTo(std::string& out) const override {
    out += type == NodeType::kIf ? "{{if " : type == NodeType::kRange ? "{{range " : "{{with ";
    pipe->WriteTo(out);
    out += "}}";
    list->WriteTo(out);
    if (else_list) {
      out += "{{else}}";
      else_list->WriteTo(out);
    }
    out += "{{end}}";
  }
  int line;
  std::unique_ptr<PipeNode> pipe;
  std::unique_ptr<ListNode> list;
  std::unique_ptr<ListNode> else_list;  // null when absent
};

struct TemplateNode : Node {
  TemplateNode(std::size_t p, int l, std::string n, std::unique_ptr<PipeNode> pi)
      : Node(NodeType::kTemplate, p), line(l), name(std::move(n)), pipe(std::move(pi)) {}
  void WriteTo(std::string& out) const override;
  int line;
  std::string name;
  std::unique_ptr<PipeNode> pipe;  // null when absent
};

// break, continue, and the else and end markers the parser hands around.
struct MarkerNode : Node {
  MarkerNode(NodeType t, std::size_t p, int l) : Node(t, p), line(l) {}
  void WriteTo(std::string& out) const override {
    switch (type) {
      case NodeType::kBreak:
        out += "{{break}}";
        break;
      case NodeType::kContinue:
        out += "{{continue}}";
        break;
      case NodeType::kElse:
        out += "{{else}}";
        break;
      default:
        out += "{{end}}";
        break;
    }
  }
  int line;
};

// One template: its name and body. Trees parsed from one text share the
// text and the top-level name, which error messages use.
struct Tree {
  std::string name;
  std::shared_ptr<const std::string> text;
  std::string parse_name;
  std::unique_ptr<ListNode> root;
};

// Whether the tree holds nothing but white space and comments (a definition
// that may be replaced).
bool IsEmptyTree(const Node* n);

}  // namespace tmpl::parse
