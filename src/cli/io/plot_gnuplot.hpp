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

// A gnuplot string literal of any text: single-quoted (inside which gnuplot
// expands nothing: no backquote command, no macro), a quote written as two,
// and every control character written out as printable() escapes it ("\n"),
// so that no text can end the literal or the line.
std::string gnuplot_quote(const std::string& text);

// The gnuplot script that draws `chart` as an image of `kind` on gnuplot's
// standard output; the data travels inside the script as datablocks. The
// only text of the chart in it is the labels and titles, each one literal.
std::string gnuplot_script(const Chart& chart, ImageKind kind);

// Runs gnuplot (found on PATH, started with an argument vector) on the script
// fed to its standard input, its standard output the descriptor `image`.
// Throws GnuplotMissing when it cannot be started or does not end within
// 60 s (RATIOLAB_GNUPLOT_TIMEOUT seconds when set), std::runtime_error with
// its first error line when it fails.
void run_gnuplot(const std::string& script, int image);

// The figure asked for by --plot: its path is checked before any computation
// (also against the data's file); draw() renders it and puts it in place.
class Figure {
 public:
  Figure(const std::string& path, const DataDestination& data);
  void draw(const Chart& chart);

 private:
  ImageKind kind_;
  OutputFile file_;
};

}  // namespace ratiolab::cli
