/*
 * Pins the exact text that the dat, CSV and JSON writers produce for result tables. Several tests
 * build the same small table through sample() and compare whole strings, so a change in spacing,
 * quoting, block order or number format fails at once. A longer table is checked against text
 * built line by line beside it. The remaining checks cover a refused row and the choice of writer
 * by format.
 */
#include "cli/io/result_table.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>

namespace {

using namespace ratiolab::cli;

// Two keyed blocks in every shape the commands use, with the cells that need
// care: a text to quote, an empty cell, a whole number, a list per row with
// fewer entries than the columns.
ResultTable sample() {
  ResultTable table("quantity", {"x", "y", "p", "q"});
  DatLayout labelled;
  labelled.prefix = "pair ";
  table.add_block("pair", Shape::pair, {{"x", 0}, {"y", 1}}, labelled).add_row({0.5, 1e-7});
  DatLayout headed;
  headed.headed = true;
  // The params field starts at column 2 and spans 2 columns, so it gathers p and q. JSON turns it
  // into one list per row, CSV writes its cells under p and q, and the expected dat lines leave it
  // out.
  Block& points = table.add_block("a,\"b\"", Shape::columns,
                                  {{"x", 0}, {"y", 1}, {"params", 2, 2, true}}, headed);
  points.add_row({1.0, 2.0, 3.0, 4.0});
  // Three cells for four columns: q stays empty in CSV and this row's params list has one entry.
  // Negative zero must keep its sign, and infinity reads inf in dat and CSV but null in JSON,
  // which has no such number.
  points.add_row({-0.0, std::numeric_limits<double>::infinity(), 5.0});
  DatLayout hidden;
  hidden.shown = false;
  Block& whole = table.add_block("n", Shape::value, {{"x", 0}}, hidden);
  // Replaces the block's name in JSON only; CSV still writes n.
  whole.json_key = "count";
  whole.add_row({-1LL});
  DatLayout line;
  line.prefix = "# list ";
  line.single_line = true;
  table.add_block("list", Shape::list, {{"x", 0}}, line);  // no rows
  return table;
}

TEST(ResultTable, DatFollowsEachBlocksLayout) {
  EXPECT_EQ(write_dat(sample()),
            "pair 0.5 1e-07\n"
            "\n\n# a,\"b\"\n1 2\n-0 inf\n"
            "# list \n");
  ResultTable reordered = sample();
  // Indices count blocks in the order they were added: 3 is list and 0 is pair. Block 1 is not
  // named here, so it is not written.
  reordered.dat_order = {3, 0};
  EXPECT_EQ(write_dat(reordered), "# list \npair 0.5 1e-07\n");
}

TEST(ResultTable, CsvWritesEveryCellUnderTheHeaderWithKeysQuoted) {
  EXPECT_EQ(write_csv(sample()),
            "quantity,x,y,p,q\n"
            "pair,0.5,1e-07,,\n"
            "\"a,\"\"b\"\"\",1,2,3,4\n"
            "\"a,\"\"b\"\"\",-0,inf,5,\n"
            "n,-1,,,\n");
}

TEST(ResultTable, JsonNestsEachBlockByItsShape) {
  EXPECT_EQ(write_json(sample()),
            "{\n"
            "  \"pair\": [\n    0.5,\n    1e-07\n  ],\n"
            "  \"a,\\\"b\\\"\": {\n"
            "    \"x\": [\n      1.0,\n      -0.0\n    ],\n"
            "    \"y\": [\n      2.0,\n      null\n    ],\n"
            "    \"params\": [\n      [\n        3.0,\n        4.0\n      ],\n      [\n        5.0\n      ]\n    ]\n"
            "  },\n"
            "  \"count\": -1,\n"
            "  \"list\": []\n"
            "}\n");
}

// Many lines of numbers, written in batches, with now and then a line that
// holds a text, a whole number or an empty cell: every line as a plain loop
// writes it.
TEST(ResultTable, LongBlocksWithOtherCellsAmongTheNumbersKeepEveryLine) {
  ResultTable table("key", {"x", "y"});
  DatLayout lines;
  lines.prefix = "p ";
  Block& block = table.add_block("k", Shape::rows, {{"x", 0}, {"y", 1}}, lines);
  std::string dat;
  std::string csv = "key,x,y\n";
  for (int i = 0; i < 700; ++i) {
    // Multiples of a quarter are exact in binary, so the expected text can be built from integers:
    // i = 7 gives 1.75, from 7 / 4 = 1 and 7 % 4 = 3.
    const double x = 0.25 * i;
    const char* const quarters[] = {"", ".25", ".5", ".75"};
    const std::string x_text = std::to_string(i / 4) + quarters[i % 4];
    if (i % 97 == 5) {
      block.add_row({x, std::string("t")});
      dat += "p " + x_text + " t\n";
      csv += "k," + x_text + ",t\n";
    } else if (i % 89 == 7) {
      block.add_row({static_cast<long long>(i), x});
      dat += "p " + std::to_string(i) + " " + x_text + "\n";
      csv += "k," + std::to_string(i) + "," + x_text + "\n";
    } else if (i % 131 == 9) {
      block.add_row({x});  // a dat line ends at its last cell present
      dat += "p " + x_text + "\n";
      // Unlike dat, CSV keeps the comma before the empty y cell, so the column count stays the
      // same on every line.
      csv += "k," + x_text + ",\n";
    } else {
      block.add_row({x, -x});
      dat += "p " + x_text + " " + (i == 0 ? "-0" : "-" + x_text) + "\n";
      csv += "k," + x_text + "," + (i == 0 ? "-0" : "-" + x_text) + "\n";
    }
  }
  EXPECT_EQ(write_dat(table), dat);
  EXPECT_EQ(write_csv(table), csv);
}

TEST(ResultTable, ARowWiderThanTheColumnsIsRefused) {
  ResultTable table("key", {"x"});
  Block& block = table.add_block("b", Shape::list, {{"x", 0}});
  EXPECT_THROW(block.add_row({1.0, 2.0}), std::invalid_argument);
  // The width is checked before anything is stored: a refused row leaves the block as it was.
  EXPECT_EQ(block.row_count(), 0u);
}

TEST(ResultTable, FormatsAreNamedAndDispatched) {
  EXPECT_EQ(parse_format("csv"), Format::csv);
  EXPECT_EQ(parse_format("json"), Format::json);
  EXPECT_EQ(parse_format("dat"), Format::dat);
  const ResultTable table = sample();
  for (Format format : {Format::dat, Format::csv, Format::json}) {
    const std::string expected = format == Format::dat   ? write_dat(table)
                                 : format == Format::csv ? write_csv(table)
                                                         : write_json(table);
    EXPECT_EQ(write_table(table, format), expected);
  }
}

}  // namespace
