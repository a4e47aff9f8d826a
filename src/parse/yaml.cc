#include "parse/yaml.h"

#include <yaml.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "gofmt/format.h"

namespace parse {
namespace {

// An event kept for the replay of an alias.
struct Kept {
  YamlEventType type;
  std::string value;
  std::string tag;
  bool plain;
};

struct Anchor {
  std::size_t begin = 0;  // its events in Reader::kept_
  std::size_t end = 0;
  bool open = true;  // still being read: an alias of it is a cycle
};

// The scalar keys of one mapping and the lines they stand on. A small
// mapping is searched in place; past kIndexed keys they are hashed. Frames
// are reused from one collection to the next, so the storage is too.
class Keys {
 public:
  static constexpr std::size_t kIndexed = 16;

  void Clear() {
    few_.clear();
    // Clearing a hash table costs its buckets, even when it holds nothing.
    if (!many_.empty()) many_.clear();
  }

  // Adds `key` at `line`; when it is already there, returns false and the
  // line it was first seen on in `first`.
  bool Add(std::string_view key, int line, int& first) {
    if (!many_.empty()) {
      auto [it, added] = many_.try_emplace(std::string(key), line);
      first = it->second;
      return added;
    }
    for (const auto& [name, at] : few_) {
      if (name == key) {
        first = at;
        return false;
      }
    }
    if (few_.size() < kIndexed) {
      few_.emplace_back(std::string(key), line);
      return true;
    }
    many_.reserve(2 * kIndexed);
    for (auto& [name, at] : few_) many_.try_emplace(std::move(name), at);
    few_.clear();
    many_.try_emplace(std::string(key), line);
    return true;
  }

 private:
  std::vector<std::pair<std::string, int>> few_;
  std::unordered_map<std::string, int> many_;
};

// An open collection.
struct Frame {
  bool mapping = false;
  bool at_key = true;            // a mapping's next node is a key
  std::string anchor;            // the anchor it defines, if any
  std::size_t anchor_begin = 0;  // where its events start in Reader::kept_
  Keys keys;                     // a mapping's scalar keys
};

YamlMark MarkOf(const yaml_mark_t& mark) {
  return {static_cast<int>(mark.line) + 1, static_cast<int>(mark.column) + 1};
}

// The position just after the text's last byte. The parser places the end of
// a text without a final line break on a line after it.
YamlMark EndOf(std::string_view text) {
  const std::size_t last_break = text.rfind('\n');
  int line = 1;
  for (const char c : text) line += c == '\n';
  const std::size_t column =
      last_break == std::string_view::npos ? text.size() + 1 : text.size() - last_break;
  return {line, static_cast<int>(column)};
}

std::string_view View(const yaml_char_t* text) {
  return text == nullptr ? std::string_view() : reinterpret_cast<const char*>(text);
}

class Reader {
 public:
  Reader(std::string_view text, std::string_view source, YamlHandler& handler)
      : text_(text),
        source_(source),
        handler_(handler),
        budget_(kYamlExpansionFactor * text.size() + kYamlExpansionFloor) {}

  base::Result<> Run() {
    yaml_parser_t parser;
    if (yaml_parser_initialize(&parser) == 0) return base::Error("yaml: out of memory");
    std::unique_ptr<yaml_parser_t, void (*)(yaml_parser_t*)> owned(&parser, yaml_parser_delete);
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text_.data()),
                                 text_.size());
    for (;;) {
      yaml_event_t event;
      if (yaml_parser_parse(&parser, &event) == 0) {
        YamlMark at = MarkOf(parser.problem_mark);
        if (parser.problem_mark.index >= text_.size()) at = EndOf(text_);
        return gofmt::Errorf("yaml: line %d, column %d: %s", at.line, at.column,
                             parser.problem != nullptr ? parser.problem : "syntax error");
      }
      std::unique_ptr<yaml_event_t, void (*)(yaml_event_t*)> held(&event, yaml_event_delete);
      if (event.type == YAML_STREAM_END_EVENT) return {};
      CVX_TRY(Take(event));
      if (done_) return {};
    }
  }

 private:
  base::Error Limit(YamlMark at, const std::string& what) const {
    if (source_.empty())
      return gofmt::Errorf("yaml: line %d, column %d: %s", at.line, at.column, what);
    return gofmt::Errorf("yaml: %s: line %d, column %d: %s", source_, at.line, at.column, what);
  }

  base::Result<> Take(const yaml_event_t& event) {
    const YamlMark at = MarkOf(event.start_mark);
    switch (event.type) {
      case YAML_MAPPING_START_EVENT:
      case YAML_SEQUENCE_START_EVENT: {
        const bool mapping = event.type == YAML_MAPPING_START_EVENT;
        const yaml_char_t* anchor =
            mapping ? event.data.mapping_start.anchor : event.data.sequence_start.anchor;
        const yaml_char_t* tag =
            mapping ? event.data.mapping_start.tag : event.data.sequence_start.tag;
        YamlEvent e{.type = mapping ? YamlEventType::kMappingStart : YamlEventType::kSequenceStart,
                    .mark = at,
                    .tag = View(tag)};
        const std::size_t begin = kept_.size();
        if (anchor != nullptr) {
          anchors_[std::string(View(anchor))] = Anchor{};
          ++recording_;
        }
        CVX_TRY(Emit(e));
        if (anchor != nullptr) {
          Top().anchor = std::string(View(anchor));
          Top().anchor_begin = begin;
        }
        return {};
      }
      case YAML_MAPPING_END_EVENT:
      case YAML_SEQUENCE_END_EVENT: {
        const std::string anchor = std::move(Top().anchor);
        const std::size_t begin = Top().anchor_begin;
        YamlEvent e{.type = event.type == YAML_MAPPING_END_EVENT ? YamlEventType::kMappingEnd
                                                                 : YamlEventType::kSequenceEnd,
                    .mark = at};
        CVX_TRY(Emit(e));
        if (!anchor.empty()) {
          anchors_[anchor] = Anchor{.begin = begin, .end = kept_.size(), .open = false};
          --recording_;
        }
        return {};
      }
      case YAML_SCALAR_EVENT: {
        const auto& s = event.data.scalar;
        YamlEvent e{.type = YamlEventType::kScalar,
                    .mark = at,
                    .value = std::string_view(reinterpret_cast<const char*>(s.value), s.length),
                    .tag = View(s.tag),
                    .plain = s.style == YAML_PLAIN_SCALAR_STYLE};
        if (s.anchor != nullptr) ++recording_;
        const std::size_t begin = kept_.size();
        auto emitted = Emit(e);
        if (s.anchor != nullptr) {
          --recording_;
          anchors_[std::string(View(s.anchor))] =
              Anchor{.begin = begin, .end = begin + 1, .open = false};
        }
        return emitted;
      }
      case YAML_ALIAS_EVENT: {
        const std::string name(View(event.data.alias.anchor));
        const auto found = anchors_.find(name);
        if (found == anchors_.end())
          return Limit(at, gofmt::Sprintf("unknown anchor %q referenced", name));
        if (found->second.open) {
          return Limit(at, gofmt::Sprintf("anchor %q is used inside the node it names", name));
        }
        // Replaying appends to kept_ while an outer anchor records: by index.
        const std::size_t begin = found->second.begin;
        const std::size_t end = found->second.end;
        for (std::size_t i = begin; i < end; i++) {
          // A copy: kept_ grows while an outer anchor records.
          const Kept k = kept_[i];
          // At the alias: that is where the operator sees the node used.
          CVX_TRY(Emit(YamlEvent{
              .type = k.type, .mark = at, .value = k.value, .tag = k.tag, .plain = k.plain}));
        }
        return {};
      }
      default:
        return {};
    }
  }

  // Checks an event against the limits, keeps it while an anchor records,
  // and hands it on.
  base::Result<> Emit(const YamlEvent& e) {
    spent_ += 1 + e.value.size();
    if (spent_ > budget_) {
      return Limit(e.mark, gofmt::Sprintf("the document expands past %d bytes through its aliases",
                                          static_cast<std::uint64_t>(budget_)));
    }
    const bool start =
        e.type == YamlEventType::kMappingStart || e.type == YamlEventType::kSequenceStart;
    const bool end = e.type == YamlEventType::kMappingEnd || e.type == YamlEventType::kSequenceEnd;
    if (!end && depth_ > 0 && Top().mapping && Top().at_key && e.type == YamlEventType::kScalar) {
      int first = 0;
      if (!Top().keys.Add(e.value, e.mark.line, first)) {
        return Limit(e.mark,
                     gofmt::Sprintf("mapping key %q already defined at line %d", e.value, first));
      }
    }
    if (start) {
      if (static_cast<int>(depth_) >= kMaxDepth) {
        return Limit(e.mark, gofmt::Sprintf("nested deeper than %d levels", kMaxDepth));
      }
      Push(e.type == YamlEventType::kMappingStart);
    }
    if (recording_ > 0) {
      kept_.push_back(Kept{e.type, std::string(e.value), std::string(e.tag), e.plain});
    }
    CVX_TRY(handler_.OnEvent(e));
    if (end) --depth_;
    if (!start) NodeDone();
    return {};
  }

  Frame& Top() { return stack_[depth_ - 1]; }

  // Opens a collection in the frame of the last one closed at this depth.
  void Push(bool mapping) {
    if (depth_ == stack_.size()) stack_.emplace_back();
    Frame& frame = stack_[depth_++];
    frame.mapping = mapping;
    frame.at_key = true;
    frame.anchor.clear();
    frame.anchor_begin = 0;
    frame.keys.Clear();
  }

  // A node is complete: the next node of a mapping switches between key and value.
  void NodeDone() {
    if (depth_ == 0) {
      done_ = true;
      return;
    }
    if (Top().mapping) Top().at_key = !Top().at_key;
  }

  std::string_view text_;
  std::string_view source_;
  YamlHandler& handler_;
  const std::size_t budget_;
  std::size_t spent_ = 0;
  std::vector<Frame> stack_;  // the open collections are its first depth_ frames
  std::size_t depth_ = 0;
  std::vector<Kept> kept_;
  std::unordered_map<std::string, Anchor> anchors_;
  int recording_ = 0;
  bool done_ = false;
};

class NoHandler : public YamlHandler {
 public:
  base::Result<> OnEvent(const YamlEvent&) override { return {}; }
};

}  // namespace

bool YamlEvent::IsNull() const {
  return type == YamlEventType::kScalar && plain && tag.empty() &&
         (value.empty() || value == "~" || value == "null" || value == "Null" || value == "NULL");
}

base::Result<> ReadYaml(std::string_view text, std::string_view source, YamlHandler& handler) {
  return Reader(text, source, handler).Run();
}

base::Result<> CheckYaml(std::string_view text, std::string_view source) {
  NoHandler none;
  return ReadYaml(text, source, none);
}

}  // namespace parse
