#pragma once

#include <cstddef>
#include <functional>
#include <iostream>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ratiolab/searches.hpp"
#include "ratiolab/tight_construction.hpp"

namespace ratiolab {

// The separated front: for each robustness R = e^log_R of a grid, the best
// tight separated parameters found by the coordinate search and their
// consistency.

// The search settings of every value of the front.
//
// Limits, so that a run the machine cannot hold or finish is refused before
// it starts: k at most kMaxSeparatedIntervals (a value's work grows about as
// k^3: k = 16 takes seconds, k = 1000 weeks) and within the memory estimate
// separated_memory_estimate(k) of half the machine's memory; sweeps at most
// kMaxSeparatedSweeps; every tolerance positive (0 or NaN would never stop a
// search), width_epsilon above kSmallestSeparatedWidthEpsilon, and precision
// inside the search box (0, 5).
struct SeparatedOptions {
  int k = 3;                    // number of separated intervals
  int sweeps = 10;              // most sweeps of the coordinate search
  double precision = 1e-4;      // lower end of the parameter ranges, construction tolerance
  double value_epsilon = 1e-6;  // a sweep improving less than this ends the search
  double width_epsilon = 1e-5;  // width tolerance of each one-coordinate search

  // The first setting refused: the member's name ("k", "sweeps", "precision",
  // "value_epsilon", "width_epsilon") and the reason, or nothing.
  struct Problem {
    std::string field;
    std::string reason;
  };
  std::optional<Problem> problem() const;
  // True when every setting is accepted; otherwise "field: reason" in *error
  // (when error is not null).
  bool is_valid(std::string* error) const;
  // std::invalid_argument with "separated front: field: reason" unless valid.
  void validate() const;
};

inline constexpr int kMaxSeparatedIntervals = 1000;
// The spacing of doubles at 5, the upper end of the search box (2^-50): a
// one-coordinate search cannot narrow its bracket below it there, so a
// width_epsilon at or under it could not be met and every search would run
// to its iteration cap.
inline constexpr double kSmallestSeparatedWidthEpsilon = 0x1p-50;
inline constexpr int kMaxSeparatedSweeps = 1'000'000;
// Most robustness values one grid may hold.
inline constexpr std::size_t kMaxSeparatedGridValues = 10'000'000;

// Bytes one search for k separated intervals holds at once (a sequence of
// k + 5 intervals with its range lists and costs, and the parameter lists).
std::size_t separated_memory_estimate(int k);

// What a separated front over `values` robustness values costs at most, from
// its size: every value runs all its sweeps, each sweep a full ternary search
// on each of the k + 2 coordinates, and one evaluation of the objective costs
// about as much as its k + 2 coordinates (so the seconds grow as values x
// sweeps x k^2). The searches usually stop after fewer sweeps.
struct SeparatedCost {
  double evaluations = 0;  // of the objective, at most
  double seconds = 0;      // of computation on one core, roughly
};
SeparatedCost separated_cost(const SeparatedOptions& options, std::size_t values);

// A search asks it before every kEvaluationsPerStopRequest-th evaluation of
// its objective; true stops the search by SeparatedFrontCancelled. Empty:
// never asked. A search that is not stopped gives the same results.
using StopRequest = std::function<bool()>;
inline constexpr unsigned kEvaluationsPerStopRequest = 16;

// The box the search for k widths explores, a range per parameter of
// (a, b, u1..uk): a in [1, 5], b and each u in [precision, 5].
Box separated_search_box(int k, double precision);

// Best tight separated parameters (a, b, U...) for bound R and their
// consistency: the coordinate search over separated_search_box(k, precision)
// of the tight objective of precision.
std::pair<std::vector<double>, double> separated_consistency(double R, int k, int sweeps,
                                                              double precision,
                                                              double value_epsilon,
                                                              double width_epsilon,
                                                              std::ostream& progress = std::cout);

struct SeparatedPoint {
  double robustness;   // R
  double consistency;  // the objective at the parameters found
  std::vector<double> parameters;  // a, b, u1 ... uk
};

// A point's strategy, tight_separated_construction(R, parameters,
// precision), held to R by `hold` (the prover's). When the hold moved it,
// the point's consistency becomes that of the strategy held (get_consistency
// at kTightEvaluationEps, as the objective evaluates it); its parameters stay
// the search's. A strategy that cannot be held leaves the point as it was
// (BoundedTightStrategy::failure says why).
BoundedTightStrategy hold_separated_point(SeparatedPoint& point, double precision,
                                          TightHold hold);

// log_R = from, from + step, ... < to, accumulated by repeated addition
// (empty when from >= to): the natural logarithms of the robustness bounds of
// a front. std::invalid_argument for a step that would leave log_R in place
// somewhere in the range, or that gives more than kMaxSeparatedGridValues
// values.
std::vector<double> separated_grid(double from, double to, double step);

// The best tight separated parameters for R = e^log_R; the coordinate search
// writes its progress lines to `search_log`. The options are validated first;
// log_R below 1 (R below e, where no construction is defined) raises
// DomainError.
SeparatedPoint separated_point(double log_R, const SeparatedOptions& options,
                               std::ostream& search_log, const StopRequest& stop = {});
// The same for the robustness bound R itself.
SeparatedPoint separated_point_at(double R, const SeparatedOptions& options,
                                  std::ostream& search_log, const StopRequest& stop = {});

// What a front reports while it runs. Every callback is called under one
// lock, never two at once, from the calling thread or a worker.
struct SeparatedFrontCallbacks {
  // Each value as it finishes (in finishing order), with its grid index.
  std::function<void(std::size_t index, const SeparatedPoint& point)> on_point;
  // Consulted before each value starts and, inside a value, as its search's
  // StopRequest; true cancels the run: no further value starts, the running
  // ones stop within kEvaluationsPerStopRequest evaluations, and
  // SeparatedFrontCancelled is raised (unless a value failed first, see
  // separated_front). A run that is not cancelled gives the same results.
  std::function<bool()> should_stop;
  // The searches' progress lines. With one job each line as it is written;
  // with more, a value's lines in one piece just before its on_point. Empty:
  // the lines are dropped.
  ProgressLines search_lines;
};

// Raised by separated_front when should_stop asked for the run to end.
class SeparatedFrontCancelled : public std::runtime_error {
 public:
  SeparatedFrontCancelled();
};

// The front over `grid`, result i for grid[i]. The options are validated
// before any work. With jobs > 1, min(jobs, grid size) workers compute the
// values, the largest r first (they take longest); the results are the same
// bits whatever the number of workers. When values fail, no further value
// starts, the running ones finish, and the error of the smallest failing
// index is raised.
std::vector<SeparatedPoint> separated_front(const std::vector<double>& grid,
                                            const SeparatedOptions& options,
                                            const SeparatedFrontCallbacks& callbacks = {},
                                            std::size_t jobs = 1);

// The same loop over `count` values, value i computed by point(i,
// search_log, stop) (separated_point_at of given bounds, say, or a point and
// its check), whose search is to ask `stop`: the workers, the order, the
// callbacks and the errors as above.
std::vector<SeparatedPoint> separated_front(
    std::size_t count,
    const std::function<SeparatedPoint(std::size_t index, std::ostream& search_log,
                                       const StopRequest& stop)>& point,
    const SeparatedFrontCallbacks& callbacks = {}, std::size_t jobs = 1);

}  // namespace ratiolab
