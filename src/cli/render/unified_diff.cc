#include "cli/render/unified_diff.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace cli::render {
namespace {

// A text cut into lines, each with its line feed when it has one.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::size_t size = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(0, size));
    text.remove_prefix(size);
  }
  return lines;
}

// Marks the lines of `a` that the shortest edit removes and the lines of `b`
// it adds. Lines are compared as numbers: equal lines have equal numbers.
class Differ {
 public:
  Differ(const std::vector<int>& a, const std::vector<int>& b)
      : a_(a), b_(b), removed_(a.size(), false), added_(b.size(), false) {}

  void Run() { Compare(0, a_.size(), 0, b_.size()); }
  const std::vector<bool>& removed() const { return removed_; }
  const std::vector<bool>& added() const { return added_; }

 private:
  using Index = std::ptrdiff_t;

  void Compare(std::size_t a_lo, std::size_t a_hi, std::size_t b_lo, std::size_t b_hi) {
    while (a_lo < a_hi && b_lo < b_hi && a_[a_lo] == b_[b_lo]) a_lo++, b_lo++;
    while (a_lo < a_hi && b_lo < b_hi && a_[a_hi - 1] == b_[b_hi - 1]) a_hi--, b_hi--;
    if (a_lo == a_hi) {
      std::fill(added_.begin() + Index(b_lo), added_.begin() + Index(b_hi), true);
      return;
    }
    if (b_lo == b_hi) {
      std::fill(removed_.begin() + Index(a_lo), removed_.begin() + Index(a_hi), true);
      return;
    }
    const auto split = MiddleSnake(a_lo, a_hi, b_lo, b_hi);
    if (!split) {
      std::fill(removed_.begin() + Index(a_lo), removed_.begin() + Index(a_hi), true);
      std::fill(added_.begin() + Index(b_lo), added_.begin() + Index(b_hi), true);
      return;
    }
    Compare(a_lo, split->first, b_lo, split->second);
    Compare(split->first, a_hi, split->second, b_hi);
  }

  // A point on a shortest edit path from (a_lo, b_lo) to (a_hi, b_hi) that
  // splits it into two shorter problems: the end of the forward snake where
  // the searches from both ends meet. Both ranges are non-empty and differ
  // in their first and last lines. Nullopt when they share no line at all
  // (the searches would meet only after every line).
  std::optional<std::pair<std::size_t, std::size_t>> MiddleSnake(std::size_t a_lo, std::size_t a_hi,
                                                                 std::size_t b_lo,
                                                                 std::size_t b_hi) {
    const Index n = Index(a_hi - a_lo), m = Index(b_hi - b_lo);
    const Index max_d = (n + m + 1) / 2;
    const Index offset = max_d + 1;
    const std::size_t size = std::size_t(2 * max_d + 3);
    // forward[k]: furthest x on diagonal k = x - y from the start; backward[k]:
    // furthest distance walked back on diagonal k from the end.
    std::vector<Index> forward(size, -1), backward(size, -1);
    forward[std::size_t(offset + 1)] = 0;
    backward[std::size_t(offset + 1)] = 0;
    const Index delta = n - m;
    const bool odd = (delta & 1) != 0;
    auto a = [&](Index i) { return a_[a_lo + std::size_t(i)]; };
    auto b = [&](Index j) { return b_[b_lo + std::size_t(j)]; };
    // Diagonals that ran off the grid are not extended again.
    Index forward_start = 0, forward_end = 0, backward_start = 0, backward_end = 0;
    for (Index d = 0; d < max_d; d++) {
      for (Index k = -d + forward_start; k <= d - forward_end; k += 2) {
        const std::size_t at = std::size_t(offset + k);
        Index x = (k == -d || (k != d && forward[at - 1] < forward[at + 1])) ? forward[at + 1]
                                                                             : forward[at - 1] + 1;
        Index y = x - k;
        while (x < n && y < m && a(x) == b(y)) x++, y++;
        forward[at] = x;
        if (x > n) {
          forward_end += 2;
        } else if (y > m) {
          forward_start += 2;
        } else if (odd) {
          const Index back = offset + delta - k;
          if (back >= 0 && back < Index(size) && backward[std::size_t(back)] != -1 &&
              x >= n - backward[std::size_t(back)]) {
            return std::pair{a_lo + std::size_t(x), b_lo + std::size_t(y)};
          }
        }
      }
      for (Index k = -d + backward_start; k <= d - backward_end; k += 2) {
        const std::size_t at = std::size_t(offset + k);
        Index x = (k == -d || (k != d && backward[at - 1] < backward[at + 1]))
                      ? backward[at + 1]
                      : backward[at - 1] + 1;
        Index y = x - k;
        while (x < n && y < m && a(n - x - 1) == b(m - y - 1)) x++, y++;
        backward[at] = x;
        if (x > n) {
          backward_end += 2;
        } else if (y > m) {
          backward_start += 2;
        } else if (!odd) {
          const Index front = offset + delta - k;
          if (front >= 0 && front < Index(size) && forward[std::size_t(front)] != -1) {
            const Index fx = forward[std::size_t(front)];
            const Index fy = fx - (delta - k);
            if (fx >= n - x) return std::pair{a_lo + std::size_t(fx), b_lo + std::size_t(fy)};
          }
        }
      }
    }
    return std::nullopt;
  }

  const std::vector<int>& a_;
  const std::vector<int>& b_;
  std::vector<bool> removed_;
  std::vector<bool> added_;
};

enum class Op { kEqual, kRemove, kAdd };

struct Edit {
  Op op;
  std::size_t line;  // index in `before` (kEqual, kRemove) or `after` (kAdd)
};

std::string Range(std::size_t start, std::size_t count) {
  // An empty range is named by the line before it.
  std::string text = std::to_string(count == 0 ? start : start + 1);
  if (count != 1) text += "," + std::to_string(count);
  return text;
}

void AppendLine(std::string& out, char mark, std::string_view line) {
  out += mark;
  out += line;
  if (line.empty() || line.back() != '\n') out += "\n\\ No newline at end of file\n";
}

}  // namespace

std::string UnifiedDiff(std::string_view before, std::string_view after,
                        std::string_view before_name, std::string_view after_name, int context) {
  const std::vector<std::string_view> a = Lines(before), b = Lines(after);
  std::unordered_map<std::string_view, int> ids;
  auto number = [&](const std::vector<std::string_view>& lines) {
    std::vector<int> numbers;
    numbers.reserve(lines.size());
    for (std::string_view line : lines) {
      numbers.push_back(ids.emplace(line, int(ids.size())).first->second);
    }
    return numbers;
  };
  const std::vector<int> a_ids = number(a), b_ids = number(b);
  Differ differ(a_ids, b_ids);
  differ.Run();

  // The edit script, removals before additions within each change.
  std::vector<Edit> edits;
  std::size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    if (i < a.size() && j < b.size() && !differ.removed()[i] && !differ.added()[j]) {
      edits.push_back({Op::kEqual, i++});
      j++;
      continue;
    }
    while (i < a.size() && differ.removed()[i]) edits.push_back({Op::kRemove, i++});
    while (j < b.size() && differ.added()[j]) edits.push_back({Op::kAdd, j++});
  }

  const std::size_t ctx = std::size_t(std::max(context, 0));
  std::string out;
  std::size_t e = 0;
  // Lines of `before` and `after` that precede edit `e`.
  std::size_t a_at = 0, b_at = 0;
  std::vector<std::size_t> a_before(edits.size() + 1), b_before(edits.size() + 1);
  for (std::size_t k = 0; k < edits.size(); k++) {
    a_before[k] = a_at;
    b_before[k] = b_at;
    if (edits[k].op != Op::kAdd) a_at++;
    if (edits[k].op != Op::kRemove) b_at++;
  }
  a_before[edits.size()] = a_at;
  b_before[edits.size()] = b_at;

  while (e < edits.size()) {
    if (edits[e].op == Op::kEqual) {
      e++;
      continue;
    }
    // A hunk: from `ctx` lines before this change to `ctx` lines after the
    // last change that follows within 2 * ctx unchanged lines.
    const std::size_t start = e > ctx ? e - ctx : 0;
    std::size_t last = e;  // one past the last changed edit
    for (std::size_t k = e; k < edits.size(); k++) {
      if (edits[k].op != Op::kEqual) {
        last = k + 1;
      } else if (k - last + 1 > 2 * ctx) {
        break;
      }
    }
    const std::size_t end = std::min(edits.size(), last + ctx);
    if (out.empty()) {
      out += "--- " + std::string(before_name) + "\n";
      out += "+++ " + std::string(after_name) + "\n";
    }
    out += "@@ -" + Range(a_before[start], a_before[end] - a_before[start]) + " +" +
           Range(b_before[start], b_before[end] - b_before[start]) + " @@\n";
    for (std::size_t k = start; k < end; k++) {
      switch (edits[k].op) {
        case Op::kEqual:
          AppendLine(out, ' ', a[edits[k].line]);
          break;
        case Op::kRemove:
          AppendLine(out, '-', a[edits[k].line]);
          break;
        case Op::kAdd:
          AppendLine(out, '+', b[edits[k].line]);
          break;
      }
    }
    e = end;
  }
  return out;
}

}  // namespace cli::render
