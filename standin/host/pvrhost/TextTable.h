#pragma once
// A table of text as pvrhost prints it on a terminal: columns as wide as their widest cell in
// terminal columns, numbers aligned to the right, and rows that fit the terminal's width.

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

namespace pvrhost {

class TextTable {
 public:
  enum class Align { Left, Right };
  struct Column {
    Align align = Align::Left;
    // A column that gives up width, cutting its cells with "…", when a row is wider than the
    // terminal. The last column is never padded; what passes the terminal's edge is cut off.
    bool shrinks = false;
    // A column left out when the last column would keep fewer than its `keeps` columns: one whose
    // cells another column says too (a channel's number beside its name).
    bool drops = false;
    // For the last column: the columns it keeps before the others give up more than their share;
    // those that drop go first, then those that shrink give up width down to a few columns.
    size_t keeps = 0;
  };

  explicit TextTable(std::vector<Column> columns);

  // A row: one cell per column (missing cells are empty). Cells and lines are shown with their
  // control characters visible (visibleText), as they may hold the server's text.
  void add(std::vector<std::string> cells);
  // A line of its own between rows, e.g. a group's name; cut to the width, never padded.
  void addLine(std::string text);
  bool empty() const { return rows_.empty(); }

  // The rows, each indented by two spaces, separated by two spaces and ended by a newline, and
  // no row wider than `width` columns (no limit by default): the least useful columns give way
  // first, so that the last one keeps what it `keeps`.
  std::string render(size_t width = std::numeric_limits<size_t>::max()) const;

 private:
  struct Row {
    bool isLine = false;
    std::vector<std::string> cells;  // a line's text is its only cell
  };
  std::vector<Column> columns_;
  std::vector<Row> rows_;
};

// Texts joined as a sentence lists them: "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items);
// Texts joined by `separator`: "a; b; c".
std::string joined(const std::vector<std::string>& items, const std::string& separator);

// The width pvrhost's tables fit: the terminal's (COLUMNS first) when there is one, else no
// limit, so that piped output keeps whole lines.
size_t tableWidth();

}  // namespace pvrhost
