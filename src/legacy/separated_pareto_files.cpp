// The model's separated Pareto experiment: its data file beside the working
// directory ("../outputs/separated_pareto_<k>.txt"), its echo lines and its
// progress lines, kept as the model writes them. The program's fronts go
// through separated_front and the command line's writers instead.

#include <cstddef>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ratiolab/pareto.hpp"
#include "ratiolab/separated_front.hpp"

namespace ratiolab {

namespace {

constexpr const char* kNegativeIntervalCount =
    "write_separated_pareto: the number of separated intervals k must be at least 0";
constexpr const char* kFileNotOpen = "Le fichier n'est pas ouvert\n";
constexpr const char* kDataFilePrefix = "../outputs/separated_pareto_";

}  // namespace

void write_separated_pareto(double start, double end, double step, int k, int sweeps,
                            double precision, double value_epsilon, double width_epsilon) {
  write_separated_pareto(kDataFilePrefix + std::to_string(k) + ".txt", std::cout,
                         std::cout, start, end, step, k, sweeps, precision, value_epsilon,
                         width_epsilon);
}

void write_separated_pareto(const std::string& path, std::ostream& echo,
                            std::ostream& progress, double start, double end, double step,
                            int k, int sweeps, double precision, double value_epsilon,
                            double width_epsilon) {
  // Each line holds k + 2 parameters, so k must count at least zero intervals.
  if (k < 0) {
    throw std::invalid_argument(kNegativeIntervalCount);
  }
  const std::vector<double> grid = separated_grid(start, end, step);
  const SeparatedOptions options{.k = k,
                                 .sweeps = sweeps,
                                 .precision = precision,
                                 .value_epsilon = value_epsilon,
                                 .width_epsilon = width_epsilon};
  options.validate();
  std::ofstream file(path);
  if (file.fail()) {
    // Reported, not fatal: the searches and the echo lines still run.
    std::cerr << kFileNotOpen;
  }
  const auto parameter_count = static_cast<std::size_t>(k) + 2;
  SeparatedFrontCallbacks callbacks;
  callbacks.search_lines = [&progress](std::string_view line) { progress << line << "\n"; };
  callbacks.on_point = [&](std::size_t, const SeparatedPoint& point) {
    file << point.robustness << " " << point.consistency << " ";
    for (std::size_t j = 0; j < parameter_count; ++j) {
      file << point.parameters.at(j) << " ";
    }
    file << "\n";
    echo << point.robustness << " " << point.consistency << "\n";
  };
  separated_front(grid, options, callbacks);
}

}  // namespace ratiolab
