#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cli/io/output.hpp"

namespace ratiolab::cli {

// gnuplot could not be started, or did not finish in time: the data is
// written, exit status 3.
class GnuplotMissing : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class ImageKind { svg, png, pdf };

// The image kind named by the path's extension; refuses any other (option --plot).
ImageKind image_kind(const std::filesystem::path& path);

struct Curve {
  std::string title;
  std::vector<std::pair<double, double>> points;
  bool marks = false;  // draw a mark at every point (for sparse curves)
};

struct Chart {
  std::string x_label;
  std::string y_label;
  std::vector<Curve> curves;
  std::optional<double> x_max;  // the x axis ends here; otherwise at the data
};

// A gnuplot string literal: single-quoted, a quote written as two.
std::string gnuplot_quote(const std::string& text);

// The gnuplot script that draws `chart` into `output` as an image of `kind`;
// the data travels inside the script as datablocks.
std::string gnuplot_script(const Chart& chart, const std::filesystem::path& output, ImageKind kind);

// Runs gnuplot (found on PATH, started with an argument vector) on the script
// fed to its standard input. Throws GnuplotMissing when it cannot be started
// or does not end within 60 s (RATIOLAB_GNUPLOT_TIMEOUT seconds when set),
// std::runtime_error with its first error line when it fails.
void run_gnuplot(const std::string& script);

// The figure asked for by --plot: its path is checked and its temporary file
// made before any computation; draw() renders it and moves it into place.
class Figure {
 public:
  explicit Figure(const std::string& path);
  void draw(const Chart& chart);

 private:
  ImageKind kind_;
  OutputFile file_;
};

}  // namespace ratiolab::cli
