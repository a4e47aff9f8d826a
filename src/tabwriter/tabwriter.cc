/*
 * Implements the elastic-tab Writer. Write scans the input bytes, appends cell text to buf_, and
 * records each cell's byte size and character width in lines_. While a section is open, end_char_
 * holds its closing character, so tabs and line feeds inside an escape or HTML section are kept as
 * text. When a line with a single cell ends, a form feed arrives, or Flush is called,
 * FlushBuffered closes the open cell and Format recursively works out block widths into widths_.
 * WriteLines then renders text and padding into out_, which Emit copies to the output stream. Buf
 * routes ostream writes into Write and records failures in failed_ for the next Flush.
 */
#include "tabwriter/tabwriter.h"

#include <algorithm>

#include "codec/utf8.h"
#include "gofmt/format.h"

namespace tabwriter {

Settings HelpSettings() {
  return Settings{.minwidth = 4, .tabwidth = 0, .padding = 4, .padchar = ' '};
}

Settings TableSettings() {
  return Settings{.minwidth = 0, .tabwidth = 4, .padding = 2, .padchar = ' '};
}

Writer::Writer(std::ostream& output, Settings settings) : output_(output), settings_(settings) {
  // Negative values are clamped here, so the padding arithmetic in WritePadding and Format never
  // sees them.
  settings_.minwidth = std::max(settings_.minwidth, 0);
  settings_.tabwidth = std::max(settings_.tabwidth, 0);
  settings_.padding = std::max(settings_.padding, 0);
  // Tabs cannot pad on the left of a cell's content.
  if (settings_.padchar == '\t') settings_.flags &= ~static_cast<unsigned>(kAlignRight);
  // Reset leaves one empty line in lines_, which TerminateCell and WriteLines reach through
  // lines_.back().
  Reset();
}

void Writer::Reset() {
  buf_.clear();
  pos_ = 0;
  cell_ = Cell{};
  end_char_ = 0;
  lines_.clear();
  widths_.clear();
  AddLine(true);
}

void Writer::AddLine(bool flushed) {
  lines_.emplace_back();
  // Most lines have as many cells as the one before.
  if (!flushed && lines_.size() >= 2) lines_.back().reserve(lines_[lines_.size() - 2].size());
}

void Writer::Append(std::string_view text) {
  buf_.append(text);
  // cell_.size counts bytes in buf_, while the width is counted separately by UpdateWidth, so the
  // two differ for multi-byte characters and escapes.
  cell_.size += static_cast<int>(text.size());
}

void Writer::UpdateWidth() {
  // Only the bytes since the last count are counted, and counting waits for cell ends and escape
  // boundaries. So a multi-byte character split across two Write calls is counted once, as a
  // whole.
  cell_.width += static_cast<int>(codec::RuneCount(std::string_view(buf_).substr(pos_)));
  pos_ = buf_.size();
}

void Writer::StartEscape(char ch) {
  switch (ch) {
    case kEscape:
      end_char_ = kEscape;
      break;
    case '<':
      end_char_ = '>';
      break;
    case '&':
      end_char_ = ';';
      break;
  }
}

void Writer::EndEscape() {
  switch (end_char_) {
    case kEscape:
      // Counts the escaped text together with its two escape bytes when they are kept, then
      // removes those two. For example, "\xffab\xff" in a cell gives width 4 - 2 = 2. With
      // kStripEscape the escape bytes never reach buf_, so nothing is subtracted.
      UpdateWidth();
      // The escape bytes themselves take no width.
      if (!(settings_.flags & kStripEscape)) cell_.width -= 2;
      break;
    case '>':  // a tag takes no width
      break;
    case ';':  // an entity counts as one character
      cell_.width++;
      break;
  }
  // Moving pos_ past the section keeps UpdateWidth from counting its bytes again, which is how a
  // tag ends up with no width.
  pos_ = buf_.size();
  end_char_ = 0;
}

// Returns the number of cells on the line after the push. Write uses it to spot a line of one
// cell, that is, a line with no tab.
int Writer::TerminateCell(bool htab) {
  cell_.htab = htab;
  auto& line = lines_.back();
  line.push_back(cell_);
  cell_ = Cell{};
  return static_cast<int>(line.size());
}

void Writer::WriteN(char ch, int n) {
  if (n > 0) out_.append(static_cast<std::size_t>(n), ch);
}

// With tabs, the column width is rounded up to a tab stop and enough tabs are written to reach it.
// For example, with tabwidth 8, text width 3 and column width 10: cellw becomes 16, n is 13, and
// (13+7)/8 gives 2 tabs.
void Writer::WritePadding(int textw, int cellw, bool use_tabs) {
  if (settings_.padchar == '\t' || use_tabs) {
    // Tabs of no width cannot pad anything.
    if (settings_.tabwidth == 0) return;
    int tw = settings_.tabwidth;
    cellw = (cellw + tw - 1) / tw * tw;
    int n = cellw - textw;
    WriteN('\t', (n + tw - 1) / tw);
    return;
  }
  WriteN(settings_.padchar, cellw - textw);
}

// pos is the buf_ offset of line0's first cell. Cells are read back in order using their sizes,
// and the returned offset is where the next unwritten text begins.
std::size_t Writer::WriteLines(std::size_t pos, std::size_t line0, std::size_t line1) {
  for (std::size_t i = line0; i < line1; i++) {
    const auto& line = lines_[i];
    // Leading empty cells are indented with tabs when asked.
    bool use_tabs = settings_.flags & kTabIndent;
    for (std::size_t j = 0; j < line.size(); j++) {
      const Cell& c = line[j];
      if (j > 0 && (settings_.flags & kDebug)) out_ += '|';
      // Format gives a width only to tab-ended cells inside a block. The last cell of a line never
      // has one, so it is written with no padding.
      bool has_width = j < widths_.size();
      if (c.size == 0) {
        if (has_width) WritePadding(c.width, widths_[j], use_tabs);
        continue;
      }
      use_tabs = false;
      std::string_view text = std::string_view(buf_).substr(pos, static_cast<std::size_t>(c.size));
      if (!(settings_.flags & kAlignRight)) {
        out_.append(text);
        if (has_width) WritePadding(c.width, widths_[j], false);
      } else {
        if (has_width) WritePadding(c.width, widths_[j], false);
        out_.append(text);
      }
      pos += static_cast<std::size_t>(c.size);
    }
    if (i + 1 == lines_.size()) {
      // The last buffered line holds the unfinished cell's text.
      out_.append(std::string_view(buf_).substr(pos, static_cast<std::size_t>(cell_.size)));
      pos += static_cast<std::size_t>(cell_.size);
    } else {
      out_ += '\n';
    }
  }
  return pos;
}

// Lays out column widths_.size() over lines [line0, line1): each run of lines
// that have a cell in this column is one block with one width.
std::size_t Writer::Format(std::size_t pos, std::size_t line0, std::size_t line1) {
  std::size_t column = widths_.size();
  for (std::size_t current = line0; current < line1; current++) {
    // A line without a tab-ended cell in this column is not part of a block; it is written with
    // the enclosing widths only.
    if (column + 1 >= lines_[current].size()) continue;
    // A block starts here: write the lines before it, then find its end.
    pos = WriteLines(pos, line0, current);
    line0 = current;
    int width = settings_.minwidth;
    bool discardable = true;
    for (; current < line1; current++) {
      const auto& line = lines_[current];
      if (column + 1 >= line.size()) break;
      const Cell& c = line[column];
      // The column width is the largest of minwidth and each cell's width plus the padding. For
      // example, cells of 1 and 6 characters with TableSettings (padding 2) give 8, as in the
      // test's "a       b".
      width = std::max(width, c.width + settings_.padding);
      // A column can be discarded only if every cell in the block has zero width and was ended by
      // a vertical tab.
      if (c.width > 0 || c.htab) discardable = false;
    }
    if (discardable && (settings_.flags & kDiscardEmptyColumns)) width = 0;
    widths_.push_back(width);
    // Recursing with this width pushed lays out the next column inside the block. Popping it
    // afterwards restores widths_ for the enclosing level.
    pos = Format(pos, line0, current);
    widths_.pop_back();
    line0 = current;
  }
  // Writes the lines left after the last block, or all the lines when no block was found.
  return WriteLines(pos, line0, line1);
}

base::Result<> Writer::Emit() {
  if (out_.empty()) return {};
  output_.write(out_.data(), static_cast<std::streamsize>(out_.size()));
  out_.clear();
  // out_ is already cleared at this point, so text whose write failed is dropped, not retried.
  if (!output_) return gofmt::Errorf("tabwriter: %s", "write error");
  return {};
}

void Writer::FlushBuffered() {
  // An unfinished cell is closed as it is, and an open escape section is ended first so that its
  // width gets counted.
  if (cell_.size > 0) {
    if (end_char_ != 0) EndEscape();
    TerminateCell(false);
  }
  Format(0, 0, lines_.size());
  // Reset drops all buffered text and lines, so nothing is formatted twice.
  Reset();
}

base::Result<> Writer::Flush() {
  FlushBuffered();
  auto r = Emit();
  out_.clear();
  // failed_ is read and cleared, so a failure during a stream() write is reported by exactly one
  // Flush.
  bool failed = failed_;
  failed_ = false;
  if (!r) return r;
  if (failed) return gofmt::Errorf("tabwriter: %s", "write error");
  return {};
}

// n marks the start of input not yet appended to buf_. Delimiter bytes are skipped by moving n
// past them, so they never enter buf_.
base::Result<> Writer::Write(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); i++) {
    char ch = text[i];
    if (end_char_ == 0) {
      switch (ch) {
        case '\t':
        case '\v':
        case '\n':
        case '\f': {
          Append(text.substr(n, i - n));
          UpdateWidth();
          n = i + 1;
          // Only a horizontal tab marks the cell htab. A vertical tab ends a cell the same way but
          // leaves the column open to kDiscardEmptyColumns.
          int ncells = TerminateCell(ch == '\t');
          if (ch == '\n' || ch == '\f') {
            AddLine(ch == '\f');
            // A line without tabs ends every column: what came before can
            // be laid out now.
            if (ch == '\f' || ncells == 1) {
              FlushBuffered();
              if (ch == '\f' && (settings_.flags & kDebug)) out_ += "---\n";
            }
          }
          break;
        }
        case kEscape:
          Append(text.substr(n, i - n));
          UpdateWidth();
          // Setting n = i keeps the escape byte in buf_, unless kStripEscape moves n past it.
          n = i;
          if (settings_.flags & kStripEscape) n++;
          StartEscape(kEscape);
          break;
        case '<':
        case '&':
          // Without kFilterHTML, '<' and '&' are ordinary text.
          if (settings_.flags & kFilterHTML) {
            Append(text.substr(n, i - n));
            UpdateWidth();
            n = i;
            StartEscape(ch);
          }
          break;
        default:
          break;
      }
    } else if (ch == end_char_) {
      std::size_t j = i + 1;
      // With kStripEscape the closing escape byte is left out of the appended text.
      if (ch == kEscape && (settings_.flags & kStripEscape)) j = i;
      Append(text.substr(n, j - n));
      n = i + 1;
      EndEscape();
    }
  }
  // The remainder is buffered without counting its width; that waits for the next delimiter,
  // escape end or flush.
  Append(text.substr(n));
  return Emit();
}

// Always reports all n bytes as consumed, so the ostream never sets its own error state; a Write
// failure is kept in failed_ for Flush instead.
std::streamsize Writer::Buf::xsputn(const char* s, std::streamsize n) {
  if (!w_->Write(std::string_view(s, static_cast<std::size_t>(n)))) w_->failed_ = true;
  return n;
}

Writer::Buf::int_type Writer::Buf::overflow(int_type c) {
  // eof is not a character. Returning not_eof signals success without writing anything.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  char ch = traits_type::to_char_type(c);
  xsputn(&ch, 1);
  return c;
}

}  // namespace tabwriter
