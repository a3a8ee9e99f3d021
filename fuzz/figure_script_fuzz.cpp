// The gnuplot script of a figure: labels and curve titles made of any bytes
// (a strategy's file name becomes its curve's title) stay inside their
// string literals. The script's commands, with every literal blanked, are
// those of the same chart with plain texts, and no literal holds a control
// character; the output path never enters the script (gnuplot draws on its
// standard output).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "cli/io/plot_gnuplot.hpp"

namespace {

using ratiolab::cli::Chart;
using ratiolab::cli::Curve;
using ratiolab::cli::ImageKind;

constexpr std::size_t kMostCurves = 9;

void check(bool condition) {
  if (!condition) std::abort();
}

// The script with each single-quoted literal replaced by '': what gnuplot
// runs as commands. A literal must end on its own line and hold no control
// character (a line break would end the command inside it).
std::string commands_of(const std::string& script) {
  std::string commands;
  bool in_literal = false;
  for (std::size_t i = 0; i < script.size(); ++i) {
    const char c = script[i];
    if (!in_literal) {
      commands += c;
      if (c == '\'') in_literal = true;
      continue;
    }
    if (c == '\'') {
      if (i + 1 < script.size() && script[i + 1] == '\'') {
        ++i;  // a quote inside the literal
        continue;
      }
      commands += c;
      in_literal = false;
      continue;
    }
    const auto byte = static_cast<unsigned char>(c);
    check(byte >= 0x20 && byte != 0x7f);
  }
  check(!in_literal);
  return commands;
}

Chart chart_of(std::vector<std::string> texts) {
  Chart chart;
  chart.x_label = texts.size() > 0 ? texts[0] : "";
  chart.y_label = texts.size() > 1 ? texts[1] : "";
  for (std::size_t i = 2; i < texts.size(); ++i) {
    chart.curves.push_back(
        Curve{std::move(texts[i]), {{2.5, 1.5}, {3.0, 1.25}}, i % 2 == 0});
  }
  chart.x_max = 10;
  return chart;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto kind = static_cast<ImageKind>(data[0] % 3);
  // NUL-separated texts: the x label, the y label, then one title per curve.
  std::vector<std::string> texts(1);
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] == 0) {
      if (texts.size() == kMostCurves + 2) break;
      texts.emplace_back();
    } else {
      texts.back() += static_cast<char>(data[i]);
    }
  }
  const std::vector<std::string> plain(texts.size(), "t");
  const std::string script = ratiolab::cli::gnuplot_script(chart_of(texts), kind);
  const std::string expected = ratiolab::cli::gnuplot_script(chart_of(plain), kind);
  check(commands_of(script) == commands_of(expected));
  return 0;
}
