#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace ratiolab {

// An ordered series of (x, y) points: a ratio curve or a Pareto front.
class Plot {
 public:
  std::vector<std::pair<double, double>> points;
  int count = 0;

  Plot() = default;
  explicit Plot(std::vector<std::pair<double, double>> pts);

  // Point at 0-based position i; std::out_of_range when i is not a position.
  std::pair<double, double> get(int i) const;
  double get_x(int i) const;
  double get_y(int i) const;

  // Appends p at the end.
  void add(std::pair<double, double> p);

  // No observable effect: draws nothing, writes nothing, changes nothing.
  // Kept for the model's callers (defined in src/legacy/plot_display.cpp).
  void display() const;

  // Writes "x y" lines to the named file; reports an unopenable file on
  // standard error and returns normally.
  void write_in_file(std::string file_name) const;
};

// One "x y" line per point, in the stream's current formatting.
std::ostream& operator<<(std::ostream& os, const Plot& p);

}  // namespace ratiolab
