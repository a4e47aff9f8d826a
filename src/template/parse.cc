/*
 * Parses template text into named trees. Parse first lexes the whole text into items, then one
 * Parser per tree (the top-level text, each {{define}} and each {{block}}) reads those items in
 * order from a shared Source. A definition or block parser starts from the shared position and
 * returns at its {{end}}, and the enclosing parser then reads on. Each finished tree enters the
 * shared TreeSet through Add. Errors are thrown as ParseError from anywhere in the recursion and
 * returned as a value by Parse.
 */
#include "template/parse.h"

#include <cmath>
#include <vector>

#include "gofmt/format.h"
#include "template/lex.h"
#include "template/literal.h"

namespace tmpl::parse {

// The name is written with gofmt::Quote, so a name given as a raw `...` literal comes back
// double-quoted.
void TemplateNode::WriteTo(std::string& out) const {
  out += "{{template ";
  out += gofmt::Quote(name);
  if (pipe) {
    out += ' ';
    pipe->WriteTo(out);
  }
  out += "}}";
}

// Null counts as empty, and a list is empty when every child is. Anything other than comments and
// white-space text, such as an action, makes the tree non-empty.
bool IsEmptyTree(const Node* n) {
  if (!n) return true;
  switch (n->type) {
    case NodeType::kComment:
      return true;
    case NodeType::kList:
      for (const auto& child : static_cast<const ListNode*>(n)->nodes) {
        if (!IsEmptyTree(child.get())) return false;
      }
      return true;
    case NodeType::kText:
      return static_cast<const TextNode*>(n)->text.find_first_not_of(" \t\n\v\f\r") ==
             std::string::npos;
    default:
      return false;
  }
}

namespace {

// Parse errors unwind to Parse, which returns them as values.
struct ParseError {
  // The full message, already prefixed with the parse name and line.
  std::string message;
};

// What the parsers of one text share: the items and where reading stands,
// and the set of trees being defined.
struct Source {
  // Every item of the text, lexed up front; the parsers share them and advance next.
  std::vector<Item> items;
  std::size_t next = 0;
  std::shared_ptr<const std::string> text;
  std::string parse_name;
  // Points at Parse's argument and is valid only during that call. Term asks it whether an
  // identifier names a function.
  const std::function<bool(std::string_view)>* has_function;
  // Where Add stores finished trees; the set belongs to Parse.
  TreeSet* trees;
  int depth = 0;  // of the lists and pipelines being parsed, across parsers

  // Past the end it keeps returning the last item, so repeated reads at the end see it again. The
  // list must not be empty.
  const Item& NextItem() {
    if (next < items.size()) return items[next++];
    return items.back();
  }
};

// Splits at every dot: "$x.A.B" gives {"$x", "A", "B"}, and a text without dots gives a single
// element.
std::vector<std::string> Split(std::string_view s) {
  std::vector<std::string> out;
  while (true) {
    std::size_t dot = s.find('.');
    out.emplace_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return out;
    s.remove_prefix(dot + 1);
  }
}

// A number constant with every exact reading of its text, or an error text.
std::unique_ptr<NumberNode> NewNumber(std::size_t pos, const std::string& text, ItemType type,
                                      std::string* error) {
  auto n = std::make_unique<NumberNode>(pos, text);
  // A character constant such as 'a' is unquoted from just after its opening quote, and what
  // remains must be exactly the closing quote, so 'ab' is malformed. Its code point is valid as an
  // int, a uint and a float alike.
  if (type == ItemType::kCharConstant) {
    auto ch = UnquoteChar(std::string_view(text).substr(1), text[0]);
    if (!ch) {
      *error = "invalid syntax";
      return nullptr;
    }
    if (ch->tail != "'") {
      *error = gofmt::Sprintf("malformed character constant: %s", text);
      return nullptr;
    }
    n->is_int = n->is_uint = n->is_float = true;
    n->int_value = static_cast<long long>(ch->value);
    n->uint_value = ch->value;
    n->float_value = static_cast<double>(ch->value);
    return n;
  }
  // Imaginary numbers are refused, whether lexed as complex or as a float followed by 'i', such as
  // "1i".
  if (type == ItemType::kComplex ||
      (text.back() == 'i' && ParseFloat(text.substr(0, text.size() - 1)))) {
    *error = gofmt::Sprintf("complex constants are not supported: %q", text);
    return nullptr;
  }
  auto u = ParseUint(text);
  if (u) {
    n->is_uint = true;
    n->uint_value = *u;
  }
  if (auto i = ParseInt(text)) {
    n->is_int = true;
    n->int_value = *i;
    // "-0" fails ParseUint because of its sign, so it is marked unsigned here.
    if (*i == 0) {  // -0 is unsigned too
      n->is_uint = true;
      n->uint_value = 0;
    }
  }
  // Every exact integer also gets a float reading.
  if (n->is_int) {
    n->is_float = true;
    n->float_value = static_cast<double>(n->int_value);
  } else if (n->is_uint) {
    n->is_float = true;
    n->float_value = static_cast<double>(n->uint_value);
  } else if (auto f = ParseFloat(text)) {
    // A text that parses only as a float but has no fraction point or exponent letter is an
    // integer too big for 64 bits, such as 18446744073709551616 (2^64).
    if (text.find_first_of(".eEpP") == std::string::npos) {
      *error = gofmt::Sprintf("integer overflow: %q", text);
      return nullptr;
    }
    n->is_float = true;
    n->float_value = *f;
    // An integral float also gets the integer readings that fit. "1e3" is int and uint 1000. The
    // bounds are -2^63 up to 2^63 for int and 0 up to 2^64 for uint, upper ends excluded.
    if (std::trunc(*f) == *f) {
      if (*f >= -9223372036854775808.0 && *f < 9223372036854775808.0) {
        n->is_int = true;
        n->int_value = static_cast<long long>(*f);
      }
      if (*f >= 0 && *f < 18446744073709551616.0) {
        n->is_uint = true;
        n->uint_value = static_cast<unsigned long long>(*f);
      }
    }
  }
  // A text that none of the parsers accepts is a syntax error.
  if (!n->is_int && !n->is_uint && !n->is_float) {
    *error = gofmt::Sprintf("illegal number syntax: %q", text);
    return nullptr;
  }
  return n;
}

// Parses one tree (the top-level template, or one definition) from the
// shared items, with its own three-item lookahead.
class Parser {
 public:
  // Every tree shares the source text and the parse name, which error messages quote.
  Parser(Source& src, std::string name) : src_(src), tree_(std::make_unique<Tree>()) {
    tree_->name = std::move(name);
    tree_->text = src.text;
    tree_->parse_name = src.parse_name;
  }

  // Reads text and actions until EOF into the root list, hands each {{define}} to a separate
  // parser, and adds the top-level tree last.
  void ParseTop() {
    tree_->root = std::make_unique<ListNode>(Peek().pos);
    while (Peek().type != ItemType::kEOF) {
      if (Peek().type == ItemType::kLeftDelim) {
        Item delim = Next();
        // The delimiter has been consumed and nothing is held in lookahead, so the definition
        // parser reads straight on from the item after define.
        if (NextNonSpace().type == ItemType::kDefine) {
          Parser def(src_, "definition");
          def.ParseDefinition();
          continue;
        }
        // Not a definition: the delimiter and the item after it go back into lookahead, where
        // TextOrAction reads them again.
        Backup2(delim);
      }
      NodePtr n = TextOrAction();
      // An {{end}} or {{else}} at top level has nothing to close.
      if (n->type == NodeType::kEnd || n->type == NodeType::kElse)
        Errorf("unexpected " + n->String());
      tree_->root->nodes.push_back(std::move(n));
    }
    Add();
  }

 private:
  [[noreturn]] void Errorf(const std::string& message) {
    // The line is that of the item last read into token_[0].
    throw ParseError{
        gofmt::Sprintf("template: %s:%d: %s", src_.parse_name, token_[0].line, message)};
  }

  // Pushed-back items come out from the highest index down, token_[0] last. With no lookahead, a
  // fresh item overwrites token_[0].
  const Item& Next() {
    if (peek_count_ > 0) {
      peek_count_--;
    } else {
      token_[0] = src_.NextItem();
    }
    return token_[peek_count_];
  }
  // Backup re-serves whatever is in token_[0], so only the last item read can be backed up this
  // way.
  void Backup() { peek_count_++; }
  // The next two reads give t1, then the item in token_[0].
  void Backup2(const Item& t1) {
    token_[1] = t1;
    peek_count_ = 2;
  }
  // The reads after it give t2, then t1, then the item in token_[0].
  void Backup3(const Item& t2, const Item& t1) {  // pushed back in reverse order
    token_[1] = t1;
    token_[2] = t2;
    peek_count_ = 3;
  }
  const Item& Peek() {
    if (peek_count_ > 0) return token_[peek_count_ - 1];
    peek_count_ = 1;
    token_[0] = src_.NextItem();
    return token_[0];
  }
  Item NextNonSpace() {
    while (true) {
      const Item& token = Next();
      if (token.type != ItemType::kSpace) return token;
    }
  }
  // Spaces before the item are consumed; the item itself stays in lookahead.
  Item PeekNonSpace() {
    Item token = NextNonSpace();
    Backup();
    return token;
  }

  Item Expect(ItemType expected, const std::string& context) {
    Item token = NextNonSpace();
    if (token.type != expected) Unexpected(token, context);
    return token;
  }

  // A lexer error item carries its own message, and the start of the action is added when it began
  // on another line. The extra text " in action started at NAME:LINE" is cut to " started at
  // NAME:LINE" when the message already ends in " action".
  [[noreturn]] void Unexpected(const Item& token, const std::string& context) {
    if (token.type == ItemType::kError) {
      std::string extra;
      if (action_line_ != 0 && action_line_ != token.line) {
        extra = gofmt::Sprintf(" in action started at %s:%d", src_.parse_name, action_line_);
        // Avoid "unclosed action in action started at".
        if (token.value.ends_with(" action"))
          extra = extra.substr(std::string_view(" in action").size());
      }
      Errorf(ItemString(token) + extra);
    }
    Errorf("unexpected " + ItemString(token) + " in " + context);
  }

  // A tree is stored when its name is new or the stored tree is empty. A second non-empty tree
  // under one name is an error, and a new empty tree is dropped in favour of the stored one. tree_
  // is moved out, so Add must be the parser's last step.
  void Add() {
    auto it = src_.trees->find(tree_->name);
    if (it == src_.trees->end() || IsEmptyTree(it->second->root.get())) {
      std::string name = tree_->name;
      (*src_.trees)[name] = std::move(tree_);
      return;
    }
    if (!IsEmptyTree(tree_->root.get())) {
      Errorf(gofmt::Sprintf("template: multiple definition of template %q", tree_->name));
    }
  }

  void ParseDefinition() {
    const std::string context = "define clause";
    Item name = NextNonSpace();
    // The name must be a string literal, as in {{define "x"}}.
    if (name.type != ItemType::kString && name.type != ItemType::kRawString)
      Unexpected(name, context);
    auto unquoted = Unquote(name.value);
    if (!unquoted) Errorf("invalid syntax");
    tree_->name = *unquoted;
    Expect(ItemType::kRightDelim, context);
    NodePtr end;
    tree_->root = ItemList(&end);
    // The body must end with {{end}}; an {{else}} there is an error.
    if (end->type != NodeType::kEnd) Errorf("unexpected " + end->String() + " in " + context);
    Add();
  }

  // Collects nodes until an {{end}} or {{else}}, which goes to *next for the caller to check.
  // Running out of items is an error, so every list must be closed.
  std::unique_ptr<ListNode> ItemList(NodePtr* next) {
    Nesting nesting(*this);
    auto list = std::make_unique<ListNode>(PeekNonSpace().pos);
    while (PeekNonSpace().type != ItemType::kEOF) {
      NodePtr n = TextOrAction();
      if (n->type == NodeType::kEnd || n->type == NodeType::kElse) {
        *next = std::move(n);
        return list;
      }
      list->nodes.push_back(std::move(n));
    }
    Errorf("unexpected EOF");
  }

  NodePtr TextOrAction() {
    Item token = NextNonSpace();
    switch (token.type) {
      case ItemType::kText:
        return std::make_unique<TextNode>(token.pos, token.value);
      case ItemType::kLeftDelim: {
        // Kept while the action is parsed so that lexer errors can name where it started, and
        // cleared afterwards.
        action_line_ = token.line;
        NodePtr n = Action();
        action_line_ = 0;
        return n;
      }
      default:
        Unexpected(token, "input");
    }
  }

  NodePtr Action() {
    Item token = NextNonSpace();
    switch (token.type) {
      case ItemType::kBlock:
        return BlockControl();
      case ItemType::kBreak:
        return LoopControl(token, NodeType::kBreak, "{{break}}");
      case ItemType::kContinue:
        return LoopControl(token, NodeType::kContinue, "{{continue}}");
      case ItemType::kElse:
        return ElseControl();
      case ItemType::kEnd:
        // {{end}} must be followed at once by the right delimiter; its line is not kept.
        return std::make_unique<MarkerNode>(NodeType::kEnd,
                                            Expect(ItemType::kRightDelim, "end").pos, 0);
      case ItemType::kIf:
        return Control(NodeType::kIf, true, "if");
      case ItemType::kRange:
        return Control(NodeType::kRange, false, "range");
      case ItemType::kTemplate:
        return TemplateControl();
      case ItemType::kWith:
        return Control(NodeType::kWith, false, "with");
      default:
        break;
    }
    // Not a keyword: the item goes back and is read as the start of a pipeline, whose position and
    // line the action takes.
    Backup();
    Item first = Peek();
    return std::make_unique<ActionNode>(first.pos, first.line,
                                        Pipeline("command", ItemType::kRightDelim));
  }

  NodePtr LoopControl(const Item& keyword, NodeType type, const std::string& context) {
    Item token = NextNonSpace();
    if (token.type != ItemType::kRightDelim) Unexpected(token, context);
    // range_depth_ belongs to each parser, so a {{block}} body, which gets its own Parser, does
    // not see a range around it.
    if (range_depth_ == 0) Errorf(context + " outside {{range}}");
    return std::make_unique<MarkerNode>(type, keyword.pos, keyword.line);
  }

  // Counts one level of nesting while it lives: lists (the bodies of
  // {{if}}, {{range}}, {{with}}, {{block}}, {{define}}) and pipelines (also
  // parenthesized ones) are where the parser recurses.
  class Nesting {
   public:
    // Depth is counted on the shared Source, so nesting through definitions and blocks adds up.
    // The destructor undoes the count on every exit, throws included.
    explicit Nesting(Parser& p) : p_(p) {
      if (++p_.src_.depth > kMaxParseDepth) {
        p_.Errorf(gofmt::Sprintf("exceeded maximum template depth (%v)", kMaxParseDepth));
      }
    }
    ~Nesting() { --p_.src_.depth; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

   private:
    Parser& p_;
  };

  std::unique_ptr<PipeNode> Pipeline(const std::string& context, ItemType end) {
    Nesting nesting(*this);
    Item token = PeekNonSpace();
    auto pipe = std::make_unique<PipeNode>(token.pos, token.line);
    // Declarations: $x := ..., $x = ..., and for range also $i, $e := ...
    while (true) {
      Item v = PeekNonSpace();
      if (v.type != ItemType::kVariable) break;
      Next();
      // after_variable is the item right after the variable, which may be a space; next is the
      // first non-space item.
      Item after_variable = Peek();
      Item next = PeekNonSpace();
      // "$x := 1" declares and "=" assigns; either way the name joins vars_ at once.
      if (next.type == ItemType::kAssign || next.type == ItemType::kDeclare) {
        pipe->is_assign = next.type == ItemType::kAssign;
        NextNonSpace();
        pipe->decl.push_back(std::make_unique<VariableNode>(v.pos, Split(v.value)));
        vars_.push_back(v.value);
      } else if (next.type == ItemType::kChar && next.value == ",") {
        NextNonSpace();
        pipe->decl.push_back(std::make_unique<VariableNode>(v.pos, Split(v.value)));
        vars_.push_back(v.value);
        // Only range takes a second variable. "$i, $e := ..." loops again for $e, and the comma
        // must be followed by a variable or a closing item.
        if (context == "range" && pipe->decl.size() < 2) {
          ItemType t = PeekNonSpace().type;
          if (t == ItemType::kVariable || t == ItemType::kRightDelim || t == ItemType::kRightParen)
            continue;
          Errorf("range can only initialize variables");
        }
        Errorf("too many declarations in " + context);
      } else if (after_variable.type == ItemType::kSpace) {
        // Not a declaration: the variable goes back together with the space after it, because
        // Command needs that space to separate $x from a following argument, as in "$x 1".
        Backup3(v, after_variable);
      } else {
        Backup2(v);
      }
      // Outside range, a pipeline holds at most one declaration.
      break;
    }
    while (true) {
      Item t = NextNonSpace();
      // The end item, } or the ) of a parenthesized pipeline, is consumed here.
      if (t.type == end) {
        CheckPipeline(*pipe, context);
        return pipe;
      }
      switch (t.type) {
        case ItemType::kBool:
        case ItemType::kCharConstant:
        case ItemType::kComplex:
        case ItemType::kDot:
        case ItemType::kField:
        case ItemType::kIdentifier:
        case ItemType::kNumber:
        case ItemType::kNil:
        case ItemType::kRawString:
        case ItemType::kString:
        case ItemType::kVariable:
        case ItemType::kLeftParen:
          // Every item that can start an operand begins a new command; Command consumes the |
          // between commands.
          Backup();
          pipe->cmds.push_back(Command());
          break;
        default:
          Unexpected(t, context);
      }
    }
  }

  void CheckPipeline(const PipeNode& pipe, const std::string& context) {
    // An empty pipeline such as {{if}} gives "missing value for if".
    if (pipe.cmds.empty()) Errorf("missing value for " + context);
    for (std::size_t i = 1; i < pipe.cmds.size(); i++) {
      // A later stage must start with something callable. In {{ 1 | 2 }} the second stage is the
      // constant 2, which gives "non executable command in pipeline stage 2".
      switch (pipe.cmds[i]->args[0]->type) {
        case NodeType::kBool:
        case NodeType::kDot:
        case NodeType::kNil:
        case NodeType::kNumber:
        case NodeType::kString:
          Errorf(gofmt::Sprintf("non executable command in pipeline stage %d",
                                static_cast<int>(i + 1)));
        default:
          break;
      }
    }
  }

  NodePtr Control(NodeType type, bool allow_else_if, const std::string& context) {
    // Variables declared in the pipeline or in the bodies go out of scope at {{end}}, when vars_
    // is cut back to this size.
    std::size_t vars = vars_.size();
    auto pipe = Pipeline(context, ItemType::kRightDelim);
    // Only the main body counts as inside the range; its {{else}} body does not.
    if (type == NodeType::kRange) range_depth_++;
    NodePtr next;
    auto list = ItemList(&next);
    if (type == NodeType::kRange) range_depth_--;
    std::unique_ptr<ListNode> else_list;
    if (next->type == NodeType::kElse) {
      // The else marker left "if" in lookahead. It is taken here and the nested if is parsed, and
      // that if's {{end}} closes this branch too. The extra list counts one more level of nesting.
      if (allow_else_if && Peek().type == ItemType::kIf) {
        // {{else if ...}} is an if nested in the else branch, sharing its end.
        Next();
        Nesting nesting(*this);
        else_list = std::make_unique<ListNode>(next->pos);
        else_list->nodes.push_back(Control(NodeType::kIf, true, "if"));
      } else {
        else_list = ItemList(&next);
        // The else body must end with {{end}}, so a second {{else}} is refused.
        if (next->type != NodeType::kEnd) Errorf("expected end; found " + next->String());
      }
    }
    vars_.resize(vars);
    auto node = std::make_unique<BranchNode>(type, pipe->pos, pipe->line);
    node->pipe = std::move(pipe);
    node->list = std::move(list);
    node->else_list = std::move(else_list);
    return node;
  }

  NodePtr ElseControl() {
    // For {{else if}} the if stays unread for Control; a plain {{else}} must close at once.
    Item peek = PeekNonSpace();
    if (peek.type == ItemType::kIf)
      return std::make_unique<MarkerNode>(NodeType::kElse, peek.pos, peek.line);
    Item token = Expect(ItemType::kRightDelim, "else");
    return std::make_unique<MarkerNode>(NodeType::kElse, token.pos, token.line);
  }

  NodePtr BlockControl() {
    const std::string context = "block clause";
    Item token = NextNonSpace();
    std::string name = TemplateName(token, context);
    // The pipeline is required. It becomes the argument of the template call that stands in place
    // of the block.
    auto pipe = Pipeline(context, ItemType::kRightDelim);
    // The body goes into its own tree named after the block and is read from the shared items
    // right after the header.
    Parser block(src_, name);
    NodePtr end;
    block.tree_->root = block.ItemList(&end);
    if (end->type != NodeType::kEnd) Errorf("unexpected " + end->String() + " in " + context);
    block.Add();
    return std::make_unique<TemplateNode>(token.pos, token.line, name, std::move(pipe));
  }

  NodePtr TemplateControl() {
    const std::string context = "template clause";
    Item token = NextNonSpace();
    std::string name = TemplateName(token, context);
    std::unique_ptr<PipeNode> pipe;
    // The pipeline is optional; when there is one, the item read to test for the delimiter goes
    // back.
    if (NextNonSpace().type != ItemType::kRightDelim) {
      Backup();
      pipe = Pipeline(context, ItemType::kRightDelim);
    }
    return std::make_unique<TemplateNode>(token.pos, token.line, name, std::move(pipe));
  }

  std::string TemplateName(const Item& token, const std::string& context) {
    if (token.type != ItemType::kString && token.type != ItemType::kRawString)
      Unexpected(token, context);
    auto s = Unquote(token.value);
    if (!s) Errorf("invalid syntax");
    return *s;
  }

  std::unique_ptr<CommandNode> Command() {
    // Reads operands separated by spaces. A | ends the command and is consumed, while } or ) is
    // pushed back for Pipeline to see.
    auto cmd = std::make_unique<CommandNode>(PeekNonSpace().pos);
    while (true) {
      PeekNonSpace();  // skip leading spaces
      // Operand returns null when the item starts no term; the item then falls to the checks
      // below.
      if (NodePtr operand = Operand()) cmd->args.push_back(std::move(operand));
      Item token = Next();
      if (token.type == ItemType::kSpace) continue;
      if (token.type == ItemType::kRightDelim || token.type == ItemType::kRightParen) {
        Backup();
      } else if (token.type != ItemType::kPipe) {
        Unexpected(token, "operand");
      }
      break;
    }
    if (cmd->args.empty()) Errorf("empty command");
    return cmd;
  }

  NodePtr Operand() {
    NodePtr node = Term();
    // Field items straight after a term extend a field's or a variable's name list. After an
    // identifier or a parenthesized pipeline they form a ChainNode instead, and the names move to
    // the chain's position.
    if (!node || Peek().type != ItemType::kField) return node;
    auto chain = std::make_unique<ChainNode>(Peek().pos, nullptr);
    while (Peek().type == ItemType::kField) chain->field.push_back(Next().value.substr(1));
    switch (node->type) {
      case NodeType::kField: {
        auto* f = static_cast<FieldNode*>(node.get());
        f->ident.insert(f->ident.end(), chain->field.begin(), chain->field.end());
        f->pos = chain->pos;
        return node;
      }
      case NodeType::kVariable: {
        auto* v = static_cast<VariableNode*>(node.get());
        v->ident.insert(v->ident.end(), chain->field.begin(), chain->field.end());
        v->pos = chain->pos;
        return node;
      }
      case NodeType::kBool:
      case NodeType::kString:
      case NodeType::kNumber:
      case NodeType::kNil:
      case NodeType::kDot:
        // Constants and dot cannot take fields; a string, for example, gives this error with its
        // quoted form.
        Errorf(gofmt::Sprintf("unexpected . after term %q", node->String()));
      default:
        chain->node = std::move(node);
        return chain;
    }
  }

  NodePtr Term() {
    Item token = NextNonSpace();
    switch (token.type) {
      case ItemType::kIdentifier:
        // An identifier must name a known function at parse time.
        if (!(*src_.has_function)(token.value))
          Errorf(gofmt::Sprintf("function %q not defined", token.value));
        return std::make_unique<IdentifierNode>(token.pos, token.value);
      case ItemType::kDot:
        return std::make_unique<DotNode>(token.pos);
      case ItemType::kNil:
        return std::make_unique<NilNode>(token.pos);
      case ItemType::kVariable:
        return UseVar(token.pos, token.value);
      case ItemType::kField:
        return std::make_unique<FieldNode>(token.pos,
                                           Split(std::string_view(token.value).substr(1)));
      case ItemType::kBool:
        return std::make_unique<BoolNode>(token.pos, token.value == "true");
      case ItemType::kCharConstant:
      case ItemType::kComplex:
      case ItemType::kNumber: {
        std::string error;
        auto n = NewNumber(token.pos, token.value, token.type, &error);
        if (!n) Errorf(error);
        return n;
      }
      case ItemType::kLeftParen:
        // A parenthesized pipeline becomes an operand itself, and CommandNode and ChainNode
        // restore the parentheses in String().
        return Pipeline("parenthesized pipeline", ItemType::kRightParen);
      case ItemType::kString:
      case ItemType::kRawString: {
        auto s = Unquote(token.value);
        if (!s) Errorf("invalid syntax");
        return std::make_unique<StringNode>(token.pos, token.value, *s);
      }
      default:
        break;
    }
    // Not a term: the item goes back and null is returned.
    Backup();
    return nullptr;
  }

  NodePtr UseVar(std::size_t pos, const std::string& name) {
    auto v = std::make_unique<VariableNode>(pos, Split(name));
    // Only the variable's own name is checked against those in scope, and "$" is always in scope.
    for (const auto& known : vars_) {
      if (known == v->ident[0]) return v;
    }
    Errorf(gofmt::Sprintf("undefined variable %q", v->ident[0]));
  }

  Source& src_;
  std::unique_ptr<Tree> tree_;
  Item token_[3];
  int peek_count_ = 0;
  // The names in scope, starting with "$"; Control cuts the list back at each {{end}}.
  std::vector<std::string> vars_{"$"};
  int action_line_ = 0;
  int range_depth_ = 0;
};

}  // namespace

base::Result<TreeSet> Parse(std::string_view name, std::string_view text,
                            const std::function<bool(std::string_view)>& has_function) {
  Source src;
  // break and continue are keywords only when no function of that name is defined.
  src.items = Lex(text, !has_function("break"), !has_function("continue"));
  // The text is copied into shared ownership, so the trees keep it after the caller's text is
  // gone.
  src.text = std::make_shared<const std::string>(text);
  src.parse_name = std::string(name);
  src.has_function = &has_function;
  TreeSet trees;
  src.trees = &trees;
  try {
    // Trees from the whole text collect in trees. On an error they are dropped and only the
    // message is returned.
    Parser(src, std::string(name)).ParseTop();
  } catch (const ParseError& e) {
    return gofmt::Errorf("%s", e.message);
  }
  return trees;
}

}  // namespace tmpl::parse
