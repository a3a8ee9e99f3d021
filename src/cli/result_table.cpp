/*
 * Holds results as blocks of cells and renders the whole table as dat, csv or json text. A block
 * is added first, which fixes its row width from the table's columns, and then its rows are
 * appended to one flat cell array. The dat and json writers go through a block's fields, which
 * point at columns, while csv writes the columns directly. An empty cell adds no text in dat and
 * csv and is null in json.
 */
#include "cli/result_table.hpp"

#include <charconv>
#include <nlohmann/json.hpp>
#include <utility>

#include "cli/number_text.hpp"
#include "cli/output.hpp"

namespace ratiolab::cli {

namespace {

using Json = nlohmann::ordered_json;

// Bytes reserved per cell of a row, enough for most numbers and a separator.
constexpr std::size_t kCellBytes = 24;

// The longest 64-bit value takes 20 characters with its sign, so the conversion always fits.
// to_chars writes no terminating zero, hence the explicit end.
void append_integer(std::string& out, long long value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

// A cell as the dat file shows it: the stream's default text of a number.
void append_dat(std::string& out, const Cell& cell) {
  if (const double* number = std::get_if<double>(&cell)) {
    append_general(out, *number);
  } else if (const long long* whole = std::get_if<long long>(&cell)) {
    append_integer(out, *whole);
  } else if (const std::string* text = std::get_if<std::string>(&cell)) {
    out += *text;
  }
}

// A cell as a csv field: numbers in their shortest exact text.
void append_csv(std::string& out, const Cell& cell) {
  if (const double* number = std::get_if<double>(&cell)) {
    append_shortest(out, *number);
  } else if (const long long* whole = std::get_if<long long>(&cell)) {
    append_integer(out, *whole);
  } else if (const std::string* text = std::get_if<std::string>(&cell)) {
    // Only text goes through the quoting, since the digits, signs and letters of a number never
    // need it.
    out += csv_field(*text);
  }
}

// The library prints a NaN or an infinity as null, so in the json text these look the same as an
// empty cell.
Json to_json(const Cell& cell) {
  if (const double* number = std::get_if<double>(&cell)) return *number;
  if (const long long* whole = std::get_if<long long>(&cell)) return *whole;
  if (const std::string* text = std::get_if<std::string>(&cell)) return *text;
  return nullptr;
}

// A field of one row: a cell, or for a nested field the list of its cells up
// to the last one present.
Json field_json(const Block& block, std::size_t row, const Field& field) {
  if (!field.nested) return to_json(block.at(row, field.column));
  // A field at column 2 with width 4 starts with end at 6. If columns 4 and 5 are empty, end falls
  // to 4 and the list holds columns 2 and 3. An empty cell before the last present one stays as
  // null, which keeps positions; a field with no cell present gives [].
  std::size_t end = field.column + field.width;
  while (end > field.column &&
         std::holds_alternative<std::monostate>(block.at(row, end - 1))) {
    --end;
  }
  Json list = Json::array();
  for (std::size_t c = field.column; c < end; ++c) list.push_back(to_json(block.at(row, c)));
  return list;
}

// The block needs at least one field, as the first is read whatever the shape. Without rows a
// value becomes null, a columns block an object of empty lists, and the other shapes an empty
// list. A value or a pair reads row 0 alone.
Json block_json(const Block& block) {
  const std::size_t rows = block.row_count();
  const Field& first = block.fields.front();
  switch (block.shape) {
    case Shape::value:
      return rows == 0 ? Json(nullptr) : field_json(block, 0, first);
    case Shape::list: {
      Json list = Json::array();
      for (std::size_t r = 0; r < rows; ++r) list.push_back(field_json(block, r, first));
      return list;
    }
    case Shape::pair: {
      Json list = Json::array();
      if (rows > 0) {
        for (const Field& f : block.fields) list.push_back(field_json(block, 0, f));
      }
      return list;
    }
    case Shape::rows: {
      Json list = Json::array();
      for (std::size_t r = 0; r < rows; ++r) {
        Json row = Json::array();
        for (const Field& f : block.fields) row.push_back(field_json(block, r, f));
        list.push_back(std::move(row));
      }
      return list;
    }
    case Shape::records: {
      Json list = Json::array();
      for (std::size_t r = 0; r < rows; ++r) {
        Json record = Json::object();
        for (const Field& f : block.fields) record[f.name] = field_json(block, r, f);
        list.push_back(std::move(record));
      }
      return list;
    }
    case Shape::columns: {
      Json object = Json::object();
      for (const Field& f : block.fields) {
        Json list = Json::array();
        for (std::size_t r = 0; r < rows; ++r) list.push_back(field_json(block, r, f));
        object[f.name] = std::move(list);
      }
      return object;
    }
  }
  return nullptr;
}

// parse_format() and write_table() both search this table, so a format's name and its writer stay
// together.
struct Writer {
  Format format;
  const char* name;
  std::string (*write)(const ResultTable&);
};

// One entry per format: a new format is a writer function and a line here.
constexpr Writer kWriters[] = {
    {Format::dat, "dat", write_dat},
    {Format::csv, "csv", write_csv},
    {Format::json, "json", write_json},
};

}  // namespace

// The row may hold at most `width` cells, as the copy does not check the bound. A shorter row
// leaves its last cells as add_empty_row() made them.
void Block::add_row(std::initializer_list<Cell> row) {
  Cell* cell = add_empty_row();
  for (const Cell& value : row) *cell++ = value;
}

// The pointer holds for `width` cells and only until the next row is added, since growing the
// array may move it.
Cell* Block::add_empty_row() {
  const std::size_t start = cells.size();
  cells.resize(start + width);
  return cells.data() + start;
}

ResultTable::ResultTable(std::string key_column_name, std::vector<std::string> value_columns)
    : key_column(std::move(key_column_name)), columns(std::move(value_columns)) {}

Block& ResultTable::add_block(std::string key, Shape shape, std::vector<Field> fields,
                              DatLayout dat) {
  Block& block = blocks.emplace_back();
  block.key = std::move(key);
  block.shape = shape;
  block.fields = std::move(fields);
  block.dat = std::move(dat);
  // Taken from the table's columns at this moment; columns added later would not widen the block.
  block.width = columns.size();
  return block;
}

std::string write_dat(const ResultTable& table) {
  std::size_t cells = 0;
  for (const Block& block : table.blocks) cells += block.cells.size();
  std::string out;
  out.reserve(cells * kCellBytes);
  const auto write_block = [&out](const Block& block) {
    if (!block.dat.shown) return;
    const DatLayout& dat = block.dat;
    if (dat.headed) {
      // The previous block ended its last line, so two more newlines make two blank lines, the
      // mark by which gnuplot separates data sets. The first block written gets none.
      if (!out.empty()) out += "\n\n";
      out += "# ";
      out += block.key;
      out += '\n';
    }
    const std::size_t rows = block.row_count();
    // All rows share one line, showing the first field alone: rows 1, 2, 3 with the separator ", "
    // give 1, 2, 3 between prefix and suffix. Without rows the line still appears.
    if (dat.single_line) {
      out += dat.prefix;
      for (std::size_t r = 0; r < rows; ++r) {
        if (r > 0) out += dat.separator;
        append_dat(out, block.at(r, block.fields.front().column));
      }
      out += dat.suffix;
      out += '\n';
      return;
    }
    for (std::size_t r = 0; r < rows; ++r) {
      out += dat.prefix;
      // A flag and not the field's index, because a nested field skipped at the front must not
      // leave a leading separator.
      bool first = true;
      for (const Field& f : block.fields) {
        if (f.nested) continue;  // one point per line: lists stay in the other formats
        if (!first) out += dat.separator;
        first = false;
        append_dat(out, block.at(r, f.column));
      }
      out += dat.suffix;
      out += '\n';
    }
  };
  if (table.dat_order.empty()) {
    for (const Block& block : table.blocks) write_block(block);
  } else {
    // A block missing from the order is left out, and an index past the last block throws.
    for (std::size_t i : table.dat_order) write_block(table.blocks.at(i));
  }
  return out;
}

// All blocks share one header line, so the key column is what tells their rows apart. With a key
// column, the key a,b and the cells 1 and empty give the line "a,b",1, whose last comma keeps the
// column count. The dat and json visibility settings have no effect here.
std::string write_csv(const ResultTable& table) {
  std::size_t cells = 0;
  for (const Block& block : table.blocks) cells += block.cells.size() + block.row_count();
  std::string out;
  out.reserve(cells * kCellBytes);
  const bool keyed = !table.key_column.empty();
  if (keyed) out += csv_field(table.key_column);
  for (std::size_t c = 0; c < table.columns.size(); ++c) {
    if (c > 0 || keyed) out += ',';
    out += csv_field(table.columns[c]);
  }
  out += '\n';
  for (const Block& block : table.blocks) {
    const std::string key = keyed ? csv_field(block.key) : std::string();
    const std::size_t rows = block.row_count();
    for (std::size_t r = 0; r < rows; ++r) {
      out += key;
      for (std::size_t c = 0; c < block.width; ++c) {
        if (c > 0 || keyed) out += ',';
        append_csv(out, block.at(r, c));
      }
      out += '\n';
    }
  }
  return out;
}

std::string write_json(const ResultTable& table) {
  Json out = Json::object();
  for (const Block& block : table.blocks) {
    if (!block.in_json) continue;
    // Two blocks with the same name share one member, and the later block's value replaces the
    // earlier one.
    out[block.json_key.empty() ? block.key : block.json_key] = block_json(block);
  }
  return out.dump(2) + "\n";
}

// An unknown name gives dat without an error, so a caller that wants to reject it must check
// beforehand.
Format parse_format(const std::string& name) {
  for (const Writer& writer : kWriters) {
    if (name == writer.name) return writer.format;
  }
  return Format::dat;
}

std::string write_table(const ResultTable& table, Format format) {
  for (const Writer& writer : kWriters) {
    if (writer.format == format) return writer.write(table);
  }
  return write_dat(table);
}

}  // namespace ratiolab::cli
