#include "ratiolab/searches.hpp"

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace ratiolab {

namespace {

constexpr const char* kEpsilonNotPositive = "epsilon doit être strictement positif.";
constexpr const char* kIncreasingOutOfRange =
    "c n'est pas dans l'intervalle [f(a), f(b)] ou [f(b), f(a)].";
constexpr const char* kDecreasingOutOfRange =
    "c n'est pas dans l'intervalle [f(b), f(a)] ou [f(a), f(b)].";
constexpr const char* kTernaryWithoutTolerance =
    "ternary_search: an epsilon that is not positive needs an iteration cap of at most 1000000";
constexpr const char* kWidthToleranceNotPositive =
    "multidimensional_ternary_search: width_epsilon must be positive";
constexpr const char* kSweepsWithoutTolerance =
    "multidimensional_ternary_search: a value_epsilon that is not positive needs at most 10000 "
    "sweeps";

}  // namespace

double ternary_search(const ListObjective& objective, std::vector<double>& point,
                      std::vector<double>& reference, int index, double a, double b,
                      int max_iterations, double epsilon) {
  if (!(epsilon > 0) && max_iterations > kMaxTernaryIterationsWithoutTolerance) {
    throw std::invalid_argument(kTernaryWithoutTolerance);
  }
  double lo = a;
  double hi = b;
  if (max_iterations <= 0) {
    return (lo + hi) * 0.5;
  }
  // An int index widens to size_t: a negative one becomes a huge position.
  const auto position = static_cast<std::size_t>(index);
  double& probe = point.at(position);  // refuses a coordinate the point lacks, before writing

  double d = hi - lo;  // signed: a and b are never reordered
  for (int iteration = 1;; ++iteration) {
    const double t = d / 3;
    const double m1 = lo + t;
    const double m2 = hi - t;
    probe = m1;
    const double f1 = objective(point);
    probe = m2;
    const double f2 = objective(point);
    if (f2 > f1) {
      hi = m2;
    } else if (f1 > f2) {
      lo = m1;
    } else {
      // Equal values, or a NaN: the reference decides which third to keep.
      const double r = reference.at(position);
      if (m1 > r) {
        hi = m1;
      } else if (r > m2) {
        lo = m2;
      } else {
        lo = m1;
        hi = m2;
      }
    }
    d = hi - lo;
    if (epsilon > std::abs(d) || iteration == max_iterations) {
      break;
    }
  }
  return (lo + hi) * 0.5;
}

// ---- Coordinate search over a box ----

namespace {

// Each one-coordinate search may run this many iterations.
constexpr int kCoordinateIterations = 100000;
// Start of coordinate 1 (the other coordinates start at 1).
constexpr double kSecondCoordinateStart = 0.001;

bool keeps_sweeping(double value) {
  return std::isnan(value) || (std::isinf(value) && value > 0);
}

}  // namespace

std::vector<double> coordinate_search_start(std::size_t n) {
  std::vector<double> x(n, 1.0);
  x.at(1) = kSecondCoordinateStart;
  return x;
}

std::vector<double> multidimensional_ternary_search(const ListObjective& objective, Box box,
                                                    int sweeps, double value_epsilon,
                                                    double width_epsilon,
                                                    std::ostream& progress) {
  if (!(width_epsilon > 0)) {
    throw std::invalid_argument(kWidthToleranceNotPositive);
  }
  if (!(value_epsilon > 0) && sweeps > kMaxSweepsWithoutTolerance) {
    throw std::invalid_argument(kSweepsWithoutTolerance);
  }
  // Bounds-checked: a box without a second range is refused here, before any output.
  const double second_lower = box.at(1).first;
  const std::size_t n = box.size();
  std::vector<double> x = coordinate_search_start(n);
  // Tie reference: ties on coordinate 1 lean toward its lower end in the first sweep.
  std::vector<double> y(n, 1.0);
  y[1] = second_lower;

  for (int sweep = 0; sweep < sweeps; ++sweep) {
    const double v_start = objective(x);
    for (std::size_t j = 0; j < n; ++j) {
      const double v_before = objective(x);
      const double old = x[j];
      progress << "   from " << v_before;
      const double u = ternary_search(objective, x, y, static_cast<int>(j), box[j].first,
                                      box[j].second, kCoordinateIterations, width_epsilon);
      x[j] = u;
      y[j] = u;
      const double v_after = objective(x);
      progress << " to " << v_after << " by changing " << old << " by " << x[j] << "\n";
      // Undone after its line: the line shows the rejected attempt. NaN is never worse.
      if (v_after > v_before) {
        x[j] = old;
        y[j] = old;
      }
    }
    const double v_end = objective(x);
    progress << "went from " << v_start << " to " << v_end << "\n";
    if (keeps_sweeping(v_end)) {
      continue;
    }
    if (value_epsilon > std::abs(v_end - v_start)) {
      break;
    }
  }
  return x;
}


// ---- End of coordinate search ----

std::vector<double> multidimensional_ternary_search(const ListObjective& objective, Box box,
                                                    int sweeps, double value_epsilon,
                                                    double width_epsilon,
                                                    const ProgressLines& progress) {
  LineStream stream(progress);
  return multidimensional_ternary_search(objective, std::move(box), sweeps, value_epsilon,
                                         width_epsilon, stream);
}

double dichotomy(const std::function<double(double)>& f, double c, double epsilon, double a,
                 double b, bool increasing) {
  if (epsilon <= 0) {
    throw std::invalid_argument(kEpsilonNotPositive);
  }
  const double fa = f(a);
  const double fb = f(b);
  if ((fa < c && fb < c) || (fa > c && fb > c)) {
    throw std::invalid_argument(increasing ? kIncreasingOutOfRange : kDecreasingOutOfRange);
  }
  if (b - a <= epsilon) {
    return (a + b) * 0.5;
  }
  for (;;) {
    const double m = (a + b) * 0.5;
    // The midpoint leaves the open bracket once no double lies inside it
    // (epsilon below the spacing of doubles there) or when a bound is infinite
    // or not a number: the bracket can no longer shrink, so stop here.
    if (!(a < m && m < b)) {
      return m;
    }
    const double fm = f(m);
    if (std::abs(fm - c) <= epsilon) {
      return m;
    }
    if (increasing ? fm < c : fm > c) {
      a = m;
    } else {
      b = m;
    }
    if (b - a <= epsilon) {
      return (a + b) * 0.5;
    }
  }
}

// ---- Line stream ----

LineStream::LineStream(ProgressLines lines)
    : std::ostream(nullptr), buffer_(std::move(lines)) {
  // Without a receiver the stream stays unattached: nothing is even formatted.
  if (buffer_.has_receiver()) {
    rdbuf(&buffer_);
  }
}

LineStream::~LineStream() { buffer_.flush_partial(); }

void LineStream::Buffer::flush_partial() {
  if (!pending_.empty()) {
    lines_(pending_);
    pending_.clear();
  }
}

LineStream::Buffer::int_type LineStream::Buffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) {
    return traits_type::not_eof(c);
  }
  const char ch = traits_type::to_char_type(c);
  xsputn(&ch, 1);
  return c;
}

std::streamsize LineStream::Buffer::xsputn(const char* s, std::streamsize n) {
  for (std::streamsize i = 0; i < n; ++i) {
    if (s[i] == '\n') {
      lines_(pending_);
      pending_.clear();
    } else {
      pending_.push_back(s[i]);
    }
  }
  return n;
}

}  // namespace ratiolab
