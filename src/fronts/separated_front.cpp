#include "ratiolab/separated_front.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>

#include "numerics/number_text.hpp"
#include "numerics/parallel.hpp"
#include "ratiolab/bidding_functions.hpp"
#include "ratiolab/smooth_sequence.hpp"
#include "ratiolab/tight_construction.hpp"
#include "numerics/steps.hpp"

namespace ratiolab {

namespace {

constexpr const char* kNegativeIntervals = "the number of separated intervals must be at least 0";
constexpr const char* kTooManyIntervals =
    "the number of separated intervals must be at most 1000: a value's work grows about as k^3 "
    "(k = 16 takes seconds, 1000 would take weeks)";
constexpr const char* kIntervalsBeyondMemory =
    "the number of separated intervals needs more memory than half of this machine's";
constexpr const char* kNegativeSweeps = "must be at least 0";
constexpr const char* kTooManySweeps = "must be at most 1000000";
constexpr const char* kPrecisionOutsideBox = "must lie in (0, 5), the search box, got ";
constexpr const char* kNotPositive = "must be positive, got ";
constexpr const char* kWidthBelowResolution =
    "must be above 8.881784197001252e-16, the spacing of doubles at 5 (the upper end of the "
    "search box): no one-coordinate search can narrow its bracket further, got ";
constexpr const char* kOptionsRefused = "separated front: ";
constexpr const char* kGridStep =
    "separated_grid: the step must be positive and large enough to move r at every value of "
    "the range";
constexpr const char* kGridTooLarge = "separated_grid: the step gives more than 10000000 values";
constexpr const char* kCancelled = "separated front: cancelled";
constexpr const char* kBelowTheSmallestBound =
    "separated_point: log_R = ln R must be at least 1 (R at least e), got ";
constexpr const char* kBoundBelowE = "separated_point_at: R must be at least e, got ";

// The upper end of every search range, and the lower end of the prefix
// width's.
constexpr double kSearchBoxUpper = 5;
constexpr double kPrefixLower = 1;
// Seconds of one core per evaluation of the objective and coordinate of the
// search (measured for k = 1 to 80 on a 2020s x86-64 core: 3e-6 to 7e-6).
constexpr double kSecondsPerEvaluatedCoordinate = 6e-6;
// Bytes held per interval of a tight separated sequence and its copies
// during one search: the interval, its range entry, its running costs and
// the parameter lists, with room for the containers' growth.
constexpr std::size_t kBytesPerInterval = 1024;
// The construction adds five intervals to the k separated ones.
constexpr std::size_t kFixedIntervals = 5;

}  // namespace

std::size_t separated_memory_estimate(int k) {
  const std::size_t intervals = static_cast<std::size_t>(k < 0 ? 0 : k) + kFixedIntervals;
  return intervals * kBytesPerInterval;
}

std::optional<SeparatedOptions::Problem> SeparatedOptions::problem() const {
  if (k < 0) {
    return Problem{"k", kNegativeIntervals};
  }
  const std::size_t memory = physical_memory();
  if (memory != 0 && separated_memory_estimate(k) > memory / 2) {
    return Problem{"k", kIntervalsBeyondMemory};
  }
  if (k > kMaxSeparatedIntervals) {
    return Problem{"k", kTooManyIntervals};
  }
  if (sweeps < 0) {
    return Problem{"sweeps", kNegativeSweeps};
  }
  if (sweeps > kMaxSeparatedSweeps) {
    return Problem{"sweeps", kTooManySweeps};
  }
  if (!(precision > 0 && precision < kSearchBoxUpper)) {
    return Problem{"precision", kPrecisionOutsideBox + shortest_text(precision)};
  }
  if (!(value_epsilon > 0)) {
    return Problem{"value_epsilon", kNotPositive + shortest_text(value_epsilon)};
  }
  if (!(width_epsilon > 0)) {
    return Problem{"width_epsilon", kNotPositive + shortest_text(width_epsilon)};
  }
  if (!(width_epsilon > kSmallestSeparatedWidthEpsilon)) {
    return Problem{"width_epsilon", kWidthBelowResolution + shortest_text(width_epsilon)};
  }
  return std::nullopt;
}

bool SeparatedOptions::is_valid(std::string* error) const {
  const auto found = problem();
  if (found && error != nullptr) {
    *error = found->field + ": " + found->reason;
  }
  return !found;
}

void SeparatedOptions::validate() const {
  std::string error;
  if (!is_valid(&error)) {
    throw std::invalid_argument(kOptionsRefused + error);
  }
}

std::vector<double> separated_grid(double from, double to, double step) {
  std::vector<double> values;
  if (!(from < to)) {
    return values;
  }
  if (!step_advances(from, to, step)) {
    throw std::invalid_argument(kGridStep);
  }
  if (!((to - from) / step < static_cast<double>(kMaxSeparatedGridValues))) {
    throw std::invalid_argument(kGridTooLarge);
  }
  for (double log_R = from; log_R < to; log_R = log_R + step) {
    values.push_back(log_R);
  }
  return values;
}

SeparatedCost separated_cost(const SeparatedOptions& options, std::size_t values) {
  // A ternary search keeps two thirds of its bracket (at most) per
  // iteration, from the box's width down to width_epsilon, and evaluates
  // twice per iteration; each coordinate adds one evaluation before and one
  // after, each sweep one at its start and one at its end.
  const double iterations =
      std::ceil(std::log(kSearchBoxUpper / options.width_epsilon) / std::log(1.5));
  const double coordinates = static_cast<double>(options.k) + 2;
  const double per_sweep = coordinates * (2 * std::max(iterations, 1.0) + 2) + 2;
  SeparatedCost cost;
  cost.evaluations = static_cast<double>(values) * static_cast<double>(options.sweeps) * per_sweep;
  cost.seconds = cost.evaluations * coordinates * kSecondsPerEvaluatedCoordinate;
  return cost;
}

Box separated_search_box(int k, double precision) {
  Box box{{kPrefixLower, kSearchBoxUpper}, {precision, kSearchBoxUpper}};
  for (int i = 0; i < k; ++i) {
    box.emplace_back(precision, kSearchBoxUpper);
  }
  return box;
}

namespace {

// The search of separated_consistency, asking `stop` before every
// kEvaluationsPerStopRequest-th evaluation.
std::pair<std::vector<double>, double> search_consistency(double R, int k, int sweeps,
                                                          double precision, double value_epsilon,
                                                          double width_epsilon,
                                                          std::ostream& progress,
                                                          const StopRequest& stop) {
  Box box = separated_search_box(k, precision);
  const auto functional = tight_separated_sequence_functional(R, precision);
  unsigned evaluations = 0;
  // The functional takes its list by value: hand it a copy of every probe.
  const ListObjective objective = [&](const std::vector<double>& point) {
    if (stop && ++evaluations % kEvaluationsPerStopRequest == 0 && stop()) {
      throw SeparatedFrontCancelled();
    }
    return functional(point);
  };
  std::vector<double> best = multidimensional_ternary_search(objective, std::move(box), sweeps,
                                                             value_epsilon, width_epsilon,
                                                             progress);
  const double consistency = functional(best);
  return {std::move(best), consistency};
}

}  // namespace

std::pair<std::vector<double>, double> separated_consistency(double R, int k, int sweeps,
                                                              double precision,
                                                              double value_epsilon,
                                                              double width_epsilon,
                                                              std::ostream& progress) {
  return search_consistency(R, k, sweeps, precision, value_epsilon, width_epsilon, progress, {});
}

SeparatedPoint separated_point(double log_R, const SeparatedOptions& options,
                               std::ostream& search_log, const StopRequest& stop) {
  options.validate();
  const double R = std::exp(log_R);
  // The construction starts from ytop(R), which is defined from R = e (log_R = 1) up.
  if (!is_robustness_bound(R) && !std::isnan(R)) {
    throw DomainError(kBelowTheSmallestBound + shortest_text(log_R));
  }
  return separated_point_at(R, options, search_log, stop);
}

SeparatedPoint separated_point_at(double R, const SeparatedOptions& options,
                                  std::ostream& search_log, const StopRequest& stop) {
  options.validate();
  if (!is_robustness_bound(R) && !std::isnan(R)) {
    throw DomainError(kBoundBelowE + shortest_text(R));
  }
  auto [parameters, consistency] =
      search_consistency(R, options.k, options.sweeps, options.precision, options.value_epsilon,
                         options.width_epsilon, search_log, stop);
  return {R, consistency, std::move(parameters)};
}

BoundedTightStrategy hold_separated_point(SeparatedPoint& point, double precision,
                                          TightHold hold) {
  BoundedTightStrategy held =
      hold(point.robustness, point.parameters,
           tight_separated_construction(point.robustness, point.parameters, precision));
  if (held.held() && !held.narrowed.empty()) {
    Sequence evaluated = held.sequence;  // get_consistency empties its range list
    point.consistency = evaluated.get_consistency(kTightEvaluationEps);
  }
  return held;
}

SeparatedFrontCancelled::SeparatedFrontCancelled() : std::runtime_error(kCancelled) {}

std::vector<SeparatedPoint> separated_front(const std::vector<double>& grid,
                                            const SeparatedOptions& options,
                                            const SeparatedFrontCallbacks& callbacks,
                                            std::size_t jobs) {
  options.validate();
  return separated_front(
      grid.size(),
      [&](std::size_t i, std::ostream& log, const StopRequest& stop) {
        return separated_point(grid[i], options, log, stop);
      },
      callbacks, jobs);
}

std::vector<SeparatedPoint> separated_front(
    std::size_t count,
    const std::function<SeparatedPoint(std::size_t index, std::ostream& search_log,
                                       const StopRequest& stop)>& point,
    const SeparatedFrontCallbacks& callbacks, std::size_t jobs) {
  // Each value is computed on its own and stored by index, so the results
  // are the same whatever the number of workers and their order.
  std::vector<SeparatedPoint> results(count);
  std::mutex lock;
  const bool keep_lines = jobs > 1 && count > 1 && callbacks.search_lines;
  // Inside the values too, so that a cancel acts within a few evaluations;
  // what one worker learns, the others see at their next question.
  std::atomic<bool> stopped{false};
  StopRequest stop;
  if (callbacks.should_stop) {
    stop = [&] {
      if (!stopped.load()) {
        const std::lock_guard<std::mutex> guard(lock);
        if (callbacks.should_stop()) stopped.store(true);
      }
      return stopped.load();
    };
  }
  for_each_index(count, jobs, [&](std::size_t i) {
    if (callbacks.should_stop) {
      const std::lock_guard<std::mutex> guard(lock);
      if (callbacks.should_stop()) {
        throw SeparatedFrontCancelled();
      }
    }
    if (!keep_lines) {
      // One value at a time: the lines go out as they are written.
      LineStream log(callbacks.search_lines ? ProgressLines([&](std::string_view line) {
        const std::lock_guard<std::mutex> guard(lock);
        callbacks.search_lines(line);
      })
                                            : ProgressLines());
      results[i] = point(i, log, stop);
    } else {
      // A worker's lines are kept and handed over in one piece with its value.
      std::vector<std::string> kept;
      {
        LineStream log([&kept](std::string_view line) { kept.emplace_back(line); });
        results[i] = point(i, log, stop);
      }
      const std::lock_guard<std::mutex> guard(lock);
      for (const auto& line : kept) {
        callbacks.search_lines(line);
      }
      if (callbacks.on_point) {
        callbacks.on_point(i, results[i]);
      }
      return;
    }
    if (callbacks.on_point) {
      const std::lock_guard<std::mutex> guard(lock);
      callbacks.on_point(i, results[i]);
    }
  });
  return results;
}

}  // namespace ratiolab
