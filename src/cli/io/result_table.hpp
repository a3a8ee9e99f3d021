#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <variant>
#include <vector>

namespace ratiolab::cli {

// One value of a result: nothing, a number, a whole number or a text.
using Cell = std::variant<std::monostate, double, long long, std::string>;

// How a block reads as a json member (its rows' fields):
enum class Shape {
  value,    // the first field of the one row: "key": v
  list,     // the first field of every row: "key": [v, ...]
  pair,     // the fields of the one row: "key": [v, w]
  rows,     // each row's fields: "key": [[v, w], ...]
  records,  // each row an object: "key": [{"f": v, "g": w}, ...]
  record,   // the one row as an object: "key": {"f": v, "g": w}
  columns,  // each field a list: "key": {"f": [v, ...], "g": [w, ...]}
};

// A named field of a block, read from the value columns [column, column + width).
// A nested field is a list per row (json only); the others are one cell.
// A dat label is written before the field's cell in the data file ("at 0.5").
// A field not in_dat is left out of the data file (csv and json keep it).
struct Field {
  std::string name;
  std::size_t column = 0;
  std::size_t width = 1;
  bool nested = false;
  std::string dat_label = {};
  bool in_dat = true;
};

// How a block reads in the line-oriented data file: each row is one line,
// prefix + fields joined by the separator + suffix; a headed block starts
// with "# key" after two blank lines (gnuplot's index blocks); a single-line
// block puts every row's first field on one line; a block with verbatim text
// shows that text instead of its rows (a strategy in its file form).
struct DatLayout {
  bool shown = true;
  std::string verbatim;
  bool headed = false;
  bool single_line = false;
  std::string prefix;
  std::string separator = " ";
  std::string suffix;
};

// Rows of cells under one key: a front's family, a quantity of eval.
struct Block {
  std::string key;  // the csv key column, the json member and the dat heading
  std::string json_key;  // when the json member is named otherwise
  Shape shape = Shape::records;
  std::vector<Field> fields;
  DatLayout dat;
  bool in_json = true;
  std::size_t width = 0;    // cells per row: the table's value columns
  std::vector<Cell> cells;  // row after row

  std::size_t row_count() const { return width == 0 ? 0 : cells.size() / width; }
  const Cell& at(std::size_t row, std::size_t column) const { return cells[row * width + column]; }
  // Appends a row; missing trailing cells are empty, extra ones refused
  // (std::invalid_argument).
  void add_row(std::initializer_list<Cell> row);
  // Appends a row of empty cells and returns its first cell.
  Cell* add_empty_row();
};

// A command's result, neutral of the output format: named value columns,
// rows grouped in blocks. csv writes every column of every row under a header;
// dat and json follow each block's fields and layouts.
struct ResultTable {
  std::string key_column;            // csv header of the block keys; empty: no key column
  std::vector<std::string> columns;  // the value columns
  std::vector<Block> blocks;
  std::vector<std::size_t> dat_order;  // the blocks' order in dat; empty: as listed

  explicit ResultTable(std::string key_column_name, std::vector<std::string> value_columns);
  Block& add_block(std::string key, Shape shape, std::vector<Field> fields, DatLayout dat = {});
};

// The output formats, each one writer over a ResultTable.
enum class Format { dat, csv, json };

std::string write_dat(const ResultTable& table);
std::string write_csv(const ResultTable& table);
std::string write_json(const ResultTable& table);

// The format named by --format (dat for a name it does not know: the option
// checks the names).
Format parse_format(const std::string& name);
// The writer of `format`.
std::string write_table(const ResultTable& table, Format format);

}  // namespace ratiolab::cli
