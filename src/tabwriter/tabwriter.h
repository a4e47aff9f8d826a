// The elastic-tab writer: aligns the tab-separated cells of its input into
// columns.
//
// Text is cut into lines at line feeds (or form feeds) and each line into
// cells at tabs (or vertical tabs). Every cell that a tab ends is a column
// cell; the text after a line's last tab is not part of any column and is
// written unpadded. Consecutive lines that have a cell in column k form a
// block, and within a block the column is as wide as its widest cell plus the
// padding (never less than the minimum width). Blocks nest: column k+1 is laid
// out within the runs of lines of column k's block that have a cell there.
// Widths count UTF-8 characters, each invalid byte counting as one.
//
// The writer buffers what it is given until a line without any tab ends (no
// column can go on past it), a form feed arrives, or Flush is called; Flush
// must be called when the text is complete. A Writer does not own its output
// stream, which must outlive it. Writers are not safe for concurrent use.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tabwriter {

// Formatting flags; combine them with |.
enum Flag : unsigned {
  // Text between '<' and '>' and between '&' and ';' takes no width (a
  // character entity counts as one).
  kFilterHTML = 1,
  // Escape bytes (0xff) around escaped text are dropped instead of written.
  kStripEscape = 2,
  // Cells are padded on the left: their content is right-aligned.
  kAlignRight = 4,
  // Columns whose cells are all empty and ended by vertical tabs get no width.
  kDiscardEmptyColumns = 8,
  // Empty leading cells are padded with tabs, whatever the padding character.
  kTabIndent = 16,
  // A '|' is written between columns.
  kDebug = 32,
};

// Escape brackets text that is written as it is and counted as one cell piece:
// tabs and line feeds inside it do not end cells.
inline constexpr char kEscape = '\xff';

// How the writer lays out columns. Defaults are those of a fresh writer with
// no particular settings.
struct Settings {
  int minwidth = 0;    // minimum column width, padding included
  int tabwidth = 8;    // width of a tab when padding with tabs
  int padding = 1;     // added to the widest cell of a column
  char padchar = ' ';  // padding byte; '\t' pads with tabs and ignores kAlignRight
  unsigned flags = 0;  // Flag values combined
};

// The layout of help pages: minimum width 4, tab width 0, padding 4, spaces.
Settings HelpSettings();
// The layout of text tables: minimum width 0, tab width 4, padding 2, spaces.
Settings TableSettings();

class Writer {
 public:
  // Negative widths or padding are taken as 0.
  Writer(std::ostream& output, Settings settings);
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Takes more text. Formats and writes what is complete; fails when writing
  // to the output fails.
  base::Result<> Write(std::string_view text);

  // Writes everything buffered, completing the last cell and line as they
  // are. The writer is empty afterwards, even after a failure. Fails when the
  // output failed, here or during an earlier Write through stream().
  base::Result<> Flush();

  // A stream whose writes go to Write, for code that prints to an ostream
  // (the template engine, the renderers). Write failures are kept and
  // reported by the next Flush.
  std::ostream& stream() { return stream_; }

 private:
  struct Cell {
    int size = 0;       // bytes
    int width = 0;      // characters
    bool htab = false;  // ended by a tab (not a vertical tab)
  };

  class Buf : public std::streambuf {
   public:
    explicit Buf(Writer* w) : w_(w) {}

   protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int_type overflow(int_type c) override;

   private:
    Writer* w_;
  };

  void Reset();
  void AddLine(bool flushed);
  void Append(std::string_view text);
  void UpdateWidth();
  void StartEscape(char ch);
  void EndEscape();
  int TerminateCell(bool htab);
  void FlushBuffered();
  std::size_t Format(std::size_t pos, std::size_t line0, std::size_t line1);
  std::size_t WriteLines(std::size_t pos, std::size_t line0, std::size_t line1);
  void WritePadding(int textw, int cellw, bool use_tabs);
  void WriteN(char ch, int n);
  base::Result<> Emit();

  std::ostream& output_;
  Settings settings_;
  std::string buf_;      // cell text without tabs and line breaks
  std::size_t pos_ = 0;  // buf_ offset up to which cell_.width is counted
  Cell cell_;            // the cell being filled
  char end_char_ = 0;    // end of the escaped section in progress, or 0
  std::vector<std::vector<Cell>> lines_;
  std::vector<int> widths_;  // column widths of the blocks being formatted
  std::string out_;          // formatted text not yet written to output_
  bool failed_ = false;      // output failed during a write through stream()
  Buf streambuf_{this};
  std::ostream stream_{&streambuf_};
};

}  // namespace tabwriter
