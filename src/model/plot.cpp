#include "ratiolab/plot.hpp"

#include <cstddef>
#include <fstream>
#include <iostream>

namespace ratiolab {

namespace {

constexpr const char* kFileNotOpenMessage = "Le fichier n'est pas ouvert\n";

// A negative index widens to a huge size_t, so at() refuses it and names it so.
std::size_t position(int i) { return static_cast<std::size_t>(i); }

}  // namespace

Plot::Plot(std::vector<std::pair<double, double>> pts)
    : points(std::move(pts)), count(static_cast<int>(points.size())) {}

std::pair<double, double> Plot::get(int i) const { return points.at(position(i)); }

double Plot::get_x(int i) const { return points.at(position(i)).first; }

double Plot::get_y(int i) const { return points.at(position(i)).second; }

void Plot::add(std::pair<double, double> p) {
  points.push_back(p);
  ++count;
}

void Plot::write_in_file(std::string file_name) const {
  std::ofstream out(file_name);
  if (!out) {
    // Reported, not raised: the caller's run goes on, and writes to the failed
    // stream below are no-ops.
    std::cerr << kFileNotOpenMessage;
  }
  out << *this;
}

std::ostream& operator<<(std::ostream& os, const Plot& p) {
  for (const auto& [x, y] : p.points) {
    os << x << " " << y << "\n";
  }
  return os;
}

}  // namespace ratiolab
