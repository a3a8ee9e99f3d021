#include "ratiolab/separated_front.hpp"

#include <unistd.h>

#include <cmath>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>

#include "numerics/number_text.hpp"
#include "numerics/parallel.hpp"
#include "ratiolab/bidding_functions.hpp"
#include "ratiolab/smooth_sequence.hpp"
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
constexpr const char* kOptionsRefused = "separated front: ";
constexpr const char* kGridStep =
    "separated_grid: the step must be positive and large enough to move r at every value of "
    "the range";
constexpr const char* kGridTooLarge = "separated_grid: the step gives more than 10000000 values";
constexpr const char* kCancelled = "separated front: cancelled";
constexpr const char* kBelowTheSmallestBound =
    "separated_point: log_R = ln R must be at least 1 (R at least e), got ";
constexpr const char* kBoundBelowE = "separated_point_at: R must be at least e, got ";

// The upper end of every search range.
constexpr double kSearchBoxUpper = 5;
// Bytes held per interval of a tight separated sequence and its copies
// during one search: the interval, its range entry, its running costs and
// the parameter lists, with room for the containers' growth.
constexpr std::size_t kBytesPerInterval = 1024;
// The construction adds five intervals to the k separated ones.
constexpr std::size_t kFixedIntervals = 5;

std::size_t physical_memory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) {
    return 0;  // unknown: no memory limit is applied
  }
  return static_cast<std::size_t>(pages) * static_cast<std::size_t>(page_size);
}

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

std::pair<std::vector<double>, double> separated_consistency(double R, int k, int sweeps,
                                                              double precision,
                                                              double value_epsilon,
                                                              double width_epsilon,
                                                              std::ostream& progress) {
  constexpr double kUpper = 5;       // upper end of every search range
  constexpr double kPrefixLower = 1;  // lower end of the prefix width's range
  Box box{{kPrefixLower, kUpper}, {precision, kUpper}};
  for (int i = 0; i < k; ++i) {
    box.emplace_back(precision, kUpper);
  }
  const auto functional = tight_separated_sequence_functional(R, precision);
  // The functional takes its list by value: hand it a copy of every probe.
  const ListObjective objective = [functional](const std::vector<double>& point) {
    return functional(point);
  };
  std::vector<double> best = multidimensional_ternary_search(objective, std::move(box), sweeps,
                                                             value_epsilon, width_epsilon,
                                                             progress);
  const double consistency = functional(best);
  return {std::move(best), consistency};
}

SeparatedPoint separated_point(double log_R, const SeparatedOptions& options,
                               std::ostream& search_log) {
  options.validate();
  const double R = std::exp(log_R);
  // The construction starts from ytop(R), which is defined from R = e (log_R = 1) up.
  if (!is_robustness_bound(R) && !std::isnan(R)) {
    throw DomainError(kBelowTheSmallestBound + shortest_text(log_R));
  }
  return separated_point_at(R, options, search_log);
}

SeparatedPoint separated_point_at(double R, const SeparatedOptions& options,
                                  std::ostream& search_log) {
  options.validate();
  if (!is_robustness_bound(R) && !std::isnan(R)) {
    throw DomainError(kBoundBelowE + shortest_text(R));
  }
  auto [parameters, consistency] =
      separated_consistency(R, options.k, options.sweeps, options.precision,
                            options.value_epsilon, options.width_epsilon, search_log);
  return {R, consistency, std::move(parameters)};
}

SeparatedFrontCancelled::SeparatedFrontCancelled() : std::runtime_error(kCancelled) {}

std::vector<SeparatedPoint> separated_front(const std::vector<double>& grid,
                                            const SeparatedOptions& options,
                                            const SeparatedFrontCallbacks& callbacks,
                                            std::size_t jobs) {
  options.validate();
  return separated_front(
      grid.size(),
      [&](std::size_t i, std::ostream& log) { return separated_point(grid[i], options, log); },
      callbacks, jobs);
}

std::vector<SeparatedPoint> separated_front(
    std::size_t count,
    const std::function<SeparatedPoint(std::size_t index, std::ostream& search_log)>& point,
    const SeparatedFrontCallbacks& callbacks, std::size_t jobs) {
  // Each value is computed on its own and stored by index, so the results
  // are the same whatever the number of workers and their order.
  std::vector<SeparatedPoint> results(count);
  std::mutex lock;
  const bool keep_lines = jobs > 1 && count > 1 && callbacks.search_lines;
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
      results[i] = point(i, log);
    } else {
      // A worker's lines are kept and handed over in one piece with its value.
      std::vector<std::string> kept;
      {
        LineStream log([&kept](std::string_view line) { kept.emplace_back(line); });
        results[i] = point(i, log);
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
