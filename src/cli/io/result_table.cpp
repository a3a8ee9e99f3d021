#include "cli/io/result_table.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <string_view>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

#include "numerics/number_format.hpp"
#include "cli/io/output.hpp"

namespace ratiolab::cli {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kRowTooWideMessage = "a row has more cells than the table has columns";

// Text built in place: room is made before a cell is written, and the numbers
// are written straight into it. The storage is left uninitialised (a string
// would first fill it with zeros) and copied once into the result.
class TextBuffer {
 public:
  explicit TextBuffer(std::size_t expected)
      : text_(std::make_unique_for_overwrite<char[]>(expected)), capacity_(expected) {}

  // At least `size` more characters can be written at the returned position.
  char* room(std::size_t size) {
    if (used_ + size > capacity_) grow(used_ + size);
    return text_.get() + used_;
  }
  void advance_to(const char* end) { used_ = static_cast<std::size_t>(end - text_.get()); }
  void append(std::string_view text) {
    if (text.empty()) return;
    std::memcpy(room(text.size()), text.data(), text.size());
    used_ += text.size();
  }
  void push(char c) {
    *room(1) = c;
    ++used_;
  }
  bool empty() const { return used_ == 0; }
  std::string text() const { return std::string(text_.get(), used_); }

 private:
  void grow(std::size_t needed) {
    const std::size_t capacity = std::max(2 * capacity_, needed);
    auto text = std::make_unique_for_overwrite<char[]>(capacity);
    std::memcpy(text.get(), text_.get(), used_);
    text_ = std::move(text);
    capacity_ = capacity;
  }

  std::unique_ptr<char[]> text_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
};

// Room for a number or a separator of one row's cell.
constexpr std::size_t kCellRoom = kNumberTextMax + 8;

char* write_integer(char* out, long long value) {
  return std::to_chars(out, out + kNumberTextMax, value).ptr;
}

// Copies a short text at `at`, a single character without a call.
char* put(char* at, std::string_view text) {
  if (text.size() == 1) {
    *at = text[0];
  } else if (!text.empty()) {
    std::memcpy(at, text.data(), text.size());
  }
  return at + text.size();
}

constexpr std::size_t kLeadBlock = 16;  // a lead this long is copied as one block

// Lines of numbers only, from `row` up to `end` while every cell of a line is
// a number: the lead block, each number followed by the separator, the last
// separator replaced by the line end. Returns the row it stopped at (`end`,
// or the first with another kind of cell, whose partly written line `at` is
// moved back over) with `at` past what it wrote. Plain arguments: the loop
// keeps them in registers across the calls to write_number.
template <class WriteNumber>
[[gnu::noinline]] std::size_t write_number_lines(char*& at, const Cell* cells, std::size_t width,
                                                 std::size_t count, std::size_t row,
                                                 std::size_t end, const char* lead_block,
                                                 std::size_t lead_size, char separator,
                                                 WriteNumber write_number) {
  char* text = at;
  const Cell* line = cells + row * width;
  const Cell* const last_line = cells + end * width;
  for (; line != last_line; line += width) {
    char* const line_start = text;
    std::memcpy(text, lead_block, kLeadBlock);
    text += lead_size;
    const Cell* const stop = line + count;
    for (const Cell* cell = line; cell != stop; ++cell) {
      if (!std::holds_alternative<double>(*cell)) {
        at = line_start;
        return static_cast<std::size_t>(line - cells) / width;
      }
      text = write_number(text, *std::get_if<double>(cell));
      *text++ = separator;
    }
    text[-1] = '\n';
  }
  at = text;
  return end;
}

// Every row of a block as one line: lead, the row's cells at the given
// columns with a separator between them, tail and a line end; with
// `end_at_last_present`, a line stops after its last cell that holds
// something (no separators for the empty cells that end a row). A number, by
// far the most common cell, is written in place by write_number into room
// made once per line; any other cell goes through append_other.
template <class WriteNumber, class AppendOther>
void append_row_lines(TextBuffer& out, const Block& block, const std::vector<std::size_t>& columns,
                      std::string_view lead, std::string_view separator, std::string_view tail,
                      bool end_at_last_present, WriteNumber write_number,
                      AppendOther append_other) {
  const std::size_t line_room = kLeadBlock + lead.size() + tail.size() + 1 +
                                columns.size() * (kNumberTextMax + separator.size());
  // Locals: the characters written could alias any field read through a
  // reference, which the compiler would then read again after every store.
  const std::size_t rows = block.row_count();
  const std::size_t count = columns.size();
  const std::size_t width = block.width;
  const Cell* const cells = block.cells.data();
  const std::size_t* const column = columns.data();
  const auto write_line = [&](std::size_t row) {
    const Cell* const line = cells + row * width;
    std::size_t shown = count;
    while (end_at_last_present && shown > 0 &&
           std::holds_alternative<std::monostate>(line[column[shown - 1]])) {
      --shown;
    }
    char* at = put(out.room(line_room), lead);
    for (std::size_t i = 0; i < shown; ++i) {
      if (i > 0) at = put(at, separator);
      const Cell& cell = line[column[i]];
      if (const double* number = std::get_if<double>(&cell)) {
        at = write_number(at, *number);
      } else {
        out.advance_to(at);
        append_other(out, cell);
        at = out.room(line_room);
      }
    }
    at = put(at, tail);
    *at++ = '\n';
    out.advance_to(at);
  };
  bool contiguous = true;  // the columns first, first + 1, ...: the cells walked in order
  for (std::size_t i = 1; i < count; ++i) contiguous = contiguous && column[i] == column[0] + i;
  if (!(count > 0 && contiguous && separator.size() == 1 && lead.size() <= kLeadBlock &&
        tail.empty())) {
    for (std::size_t row = 0; row < rows; ++row) write_line(row);
    return;
  }
  // The common lines, with what does not change from line to line worked out
  // once, in batches with room made for the whole batch (up to 256 lines,
  // and about 64 KiB of room for wide rows).
  const std::size_t batch_lines = std::clamp<std::size_t>(65536 / line_room, 1, 256);
  char lead_block[kLeadBlock] = {};
  if (!lead.empty()) std::memcpy(lead_block, lead.data(), lead.size());
  for (std::size_t batch = 0; batch < rows; batch += batch_lines) {
    const std::size_t batch_end = std::min(rows, batch + batch_lines);
    std::size_t row = batch;
    while (row < batch_end) {
      char* at = out.room(line_room * (batch_end - row));
      row = write_number_lines(at, cells + column[0], width, count, row, batch_end, lead_block,
                               lead.size(), separator[0], write_number);
      out.advance_to(at);
      if (row < batch_end) write_line(row++);  // a line with another kind of cell
    }
  }
}

// A cell as the dat file shows it: the stream's default text of a number.
void append_dat(TextBuffer& out, const Cell& cell) {
  if (const double* number = std::get_if<double>(&cell)) {
    out.advance_to(write_general(out.room(kNumberTextMax), *number));
  } else if (const long long* whole = std::get_if<long long>(&cell)) {
    out.advance_to(write_integer(out.room(kNumberTextMax), *whole));
  } else if (const std::string* text = std::get_if<std::string>(&cell)) {
    out.append(*text);
  }
}

// A cell as a csv field: numbers in their shortest exact text.
void append_csv(TextBuffer& out, const Cell& cell) {
  if (const double* number = std::get_if<double>(&cell)) {
    out.advance_to(write_shortest(out.room(kNumberTextMax), *number));
  } else if (const long long* whole = std::get_if<long long>(&cell)) {
    out.advance_to(write_integer(out.room(kNumberTextMax), *whole));
  } else if (const std::string* text = std::get_if<std::string>(&cell)) {
    out.append(csv_field(*text));
  }
}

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
  std::size_t end = field.column + field.width;
  while (end > field.column &&
         std::holds_alternative<std::monostate>(block.at(row, end - 1))) {
    --end;
  }
  Json list = Json::array();
  for (std::size_t c = field.column; c < end; ++c) list.push_back(to_json(block.at(row, c)));
  return list;
}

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
    case Shape::record: {
      Json record = Json::object();
      if (rows > 0) {
        for (const Field& f : block.fields) record[f.name] = field_json(block, 0, f);
      }
      return record;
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

void Block::add_row(std::initializer_list<Cell> row) {
  if (row.size() > width) throw std::invalid_argument(kRowTooWideMessage);
  Cell* cell = add_empty_row();
  for (const Cell& value : row) *cell++ = value;
}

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
  block.width = columns.size();
  return block;
}

std::string write_dat(const ResultTable& table) {
  std::size_t cells = 0;
  for (const Block& block : table.blocks) cells += block.cells.size();
  TextBuffer out(cells * kCellRoom / 2 + 64);
  const auto write_block = [&out](const Block& block) {
    if (!block.dat.shown) return;
    const DatLayout& dat = block.dat;
    if (!dat.verbatim.empty()) {
      out.append(dat.verbatim);
      return;
    }
    if (dat.headed) {
      if (!out.empty()) out.append("\n\n");
      out.append("# ");
      out.append(block.key);
      out.append("\n");
    }
    const std::size_t rows = block.row_count();
    if (dat.single_line) {
      out.append(dat.prefix);
      for (std::size_t r = 0; r < rows; ++r) {
        if (r > 0) out.append(dat.separator);
        append_dat(out, block.at(r, block.fields.front().column));
      }
      out.append(dat.suffix);
      out.append("\n");
      return;
    }
    // One point per line: nested lists stay in the other formats.
    std::vector<std::size_t> columns;
    std::vector<const Field*> shown;
    bool labelled = false;
    for (const Field& f : block.fields) {
      if (f.nested || !f.in_dat) continue;
      columns.push_back(f.column);
      shown.push_back(&f);
      labelled = labelled || !f.dat_label.empty();
    }
    if (!labelled) {
      append_row_lines(out, block, columns, dat.prefix, dat.separator, dat.suffix, true,
                       [](char* at, double x) { return write_general(at, x); }, append_dat);
      return;
    }
    const std::string_view prefix = dat.prefix;
    const std::string_view separator = dat.separator;
    const std::string_view suffix = dat.suffix;
    for (std::size_t r = 0; r < rows; ++r) {
      // A labelled field's word goes before its value: "at 0.17 attained".
      out.append(prefix);
      for (std::size_t i = 0; i < shown.size(); ++i) {
        if (i > 0) out.append(separator);
        if (!shown[i]->dat_label.empty()) {
          out.append(shown[i]->dat_label);
          out.append(separator);
        }
        append_dat(out, block.at(r, shown[i]->column));
      }
      out.append(suffix);
      out.push('\n');
    }
  };
  if (table.dat_order.empty()) {
    for (const Block& block : table.blocks) write_block(block);
  } else {
    for (std::size_t i : table.dat_order) write_block(table.blocks.at(i));
  }
  return out.text();
}

std::string write_csv(const ResultTable& table) {
  std::size_t cells = 0;
  for (const Block& block : table.blocks) cells += block.cells.size() + block.row_count();
  TextBuffer out(cells * kCellRoom / 2 + 64);
  const bool keyed = !table.key_column.empty();
  if (keyed) out.append(csv_field(table.key_column));
  for (std::size_t c = 0; c < table.columns.size(); ++c) {
    if (c > 0 || keyed) out.append(",");
    out.append(csv_field(table.columns[c]));
  }
  out.append("\n");
  for (const Block& block : table.blocks) {
    // The key and the comma after it start every line of the block.
    std::string lead = keyed ? csv_field(block.key) : std::string();
    if (keyed && block.width > 0) lead += ',';
    std::vector<std::size_t> columns(block.width);
    for (std::size_t c = 0; c < block.width; ++c) columns[c] = c;
    append_row_lines(out, block, columns, lead, ",", "", false,
                     [](char* at, double x) { return write_shortest(at, x); }, append_csv);
  }
  return out.text();
}

std::string write_json(const ResultTable& table) {
  Json out = Json::object();
  for (const Block& block : table.blocks) {
    if (!block.in_json) continue;
    out[block.json_key.empty() ? block.key : block.json_key] = block_json(block);
  }
  return out.dump(2) + "\n";
}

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
