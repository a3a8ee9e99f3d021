// Prints the library's results for the requests on standard input, one line
// of hexadecimal floats per request, for the Python tests to compare with the
// module's bit for bit. Arguments are read as written (hexadecimal floats
// included). A closed form outside its domain prints "domain".
//
//   NAME [X [BRANCH]]: a closed form of the registry by its calc or Python
//   name (lambert_w X BRANCH, ybot R, contiguous R, r0, ...)
//   closed_form_cases: the arguments of tests/support/closed_form_cases.hpp,
//   one line each, "PYTHON_NAME ARGUMENT|- BRANCH|- inside|outside X" (the only request
//   answered by several lines; send it alone)
//   ratio N L0 U0 ... L(N-1) U(N-1) M X0 ... X(M-1)
//   curve N L0 U0 ... STEP FROM TO   (x0 y0 x1 y1 ...: generate_ratio's samples)
//   maximum N L0 U0 ... A B EPS | minimum N L0 U0 ... A B EPS FLAG
//   sup N L0 U0 ... A B | inf N L0 U0 ... A B   (value, target, attained 1/0, error: the
//   extremes given as exact, guaranteed within 4 ulps when built with Arb)
//   front deterministic|lower-bound|contiguous LIMIT STEP | front uniform-separated STEP
//   separated FROM TO STEP K SWEEPS PRECISION VALUE_EPS WIDTH_EPS
//   tight R EPS N P0 ... P(N-1)
//   best_smooth R EPS

#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>
#include <ratiolab/closed_forms.hpp>
#ifdef RATIOLAB_REFERENCE_CERTIFIED
#include <ratiolab/certified.hpp>
#endif
#include <ratiolab/pareto.hpp>
#include <ratiolab/ratio_profile.hpp>
#include <ratiolab/separated_front.hpp>
#include <ratiolab/sequence.hpp>
#include <ratiolab/smooth_sequence.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/closed_form_cases.hpp"

namespace {

using namespace ratiolab;

double number(std::istream& in) {
  std::string text;
  in >> text;
  return std::strtod(text.c_str(), nullptr);
}

void put(double x) { std::printf(" %a", x); }

void put_plot(const Plot& plot) {
  for (const auto& [x, y] : plot.points) {
    put(x);
    put(y);
  }
}

Sequence sequence(std::istream& in) {
  const auto n = static_cast<int>(number(in));
  Sequence s;
  for (int i = 0; i < n; ++i) {
    const double a = number(in);
    const double b = number(in);
    s.add_interval(Interval(a, b));
  }
  return s;
}

void answer(const std::string& line) {
  std::istringstream in(line);
  std::string request;
  in >> request;
  if (request == "closed_form_cases") {
    // The shared table, one case per line (not one line per request):
    // PYTHON_NAME ARGUMENT|- BRANCH|- inside|outside X.
    for (const auto& c : ratiolab::testing::closed_form_cases()) {
      const ClosedForm& form = *find_closed_form(c.name);
      const std::string head = std::string(form.python_name) + " " +
                               (form.argument.empty() ? "-" : std::string(form.argument)) + " " +
                               (form.takes_branch ? std::to_string(c.branch) : "-");
      for (double x : c.inside) std::printf("%s inside %a\n", head.c_str(), x);
      for (double x : c.outside) std::printf("%s outside %a\n", head.c_str(), x);
    }
    return;
  }
  std::printf("%s", request.c_str());
  if (const ClosedForm* form = find_closed_form(request)) {
    // The registry's evaluation, as the module's closed forms make it.
    const double x = form->argument.empty() ? 0 : number(in);
    const int branch = form->takes_branch ? static_cast<int>(number(in)) : 0;
    try {
      put(evaluate(*form, x, branch));
    } catch (const std::domain_error&) {
      std::printf(" domain");
    }
  } else if (request == "ratio") {
    Sequence s = sequence(in);
    const auto m = static_cast<int>(number(in));
    for (int i = 0; i < m; ++i) put(s.compute_ratio(number(in)));
  } else if (request == "curve") {
    Sequence s = sequence(in);
    const double step = number(in);
    const double from = number(in);
    const double to = number(in);
    put_plot(s.generate_ratio(step, from, to));
  } else if (request == "maximum" || request == "minimum") {
    Sequence s = sequence(in);
    const double a = number(in);
    const double b = number(in);
    const double eps = number(in);
    if (request == "maximum") {
      put(s.find_maximum(a, b, eps, false));
    } else {
      put(s.find_minimum(a, b, eps, number(in) != 0));
    }
  } else if (request == "sup" || request == "inf") {
    const Sequence s = sequence(in);
    const double a = number(in);
    const double b = number(in);
    const RatioProfile profile(s);
#ifdef RATIOLAB_REFERENCE_CERTIFIED
    const Extreme e = request == "sup" ? guaranteed_sup(profile, a, b) : guaranteed_inf(profile, a, b);
#else
    const Extreme e = request == "sup" ? profile.sup(a, b) : profile.inf(a, b);
#endif
    put(e.value);
    put(e.target);
    put(e.attained ? 1 : 0);
    put(e.error);
  } else if (request == "front") {
    std::string family;
    in >> family;
    std::ostream silent(nullptr);
    if (family == "uniform-separated") {
      put_plot(uniform_separated_pareto(number(in), silent));
    } else {
      const double limit = number(in);
      const double step = number(in);
      if (family == "deterministic") put_plot(deterministic_pareto(std::log(limit / 4), step));
      if (family == "lower-bound") put_plot(stochastic_lower_bound(limit, step));
      if (family == "contiguous") put_plot(contiguous_pareto(limit, step));
    }
  } else if (request == "separated") {
    // The robustness values of a front one by one, each with the point of
    // its own search: R c a b u1 ... per value.
    const double from = number(in);
    const double to = number(in);
    const double step = number(in);
    SeparatedOptions options;
    options.k = static_cast<int>(number(in));
    options.sweeps = static_cast<int>(number(in));
    options.precision = number(in);
    options.value_epsilon = number(in);
    options.width_epsilon = number(in);
    std::ostream silent(nullptr);
    for (const double r : separated_grid(from, to, step)) {
      const SeparatedPoint point = separated_point(r, options, silent);
      put(point.robustness);
      put(point.consistency);
      for (const double p : point.parameters) put(p);
    }
  } else if (request == "tight") {
    const double R = number(in);
    const double eps = number(in);
    const auto n = static_cast<int>(number(in));
    std::vector<double> P;
    for (int i = 0; i < n; ++i) P.push_back(number(in));
    put(tight_separated_sequence_functional(R, eps)(P));
  } else if (request == "best_smooth") {
    const double R = number(in);
    const double eps = number(in);
    const Sequence s = best_smooth_sequence(R, eps);
    put(s.consistency);
    for (const Interval& iv : s.intervals) {
      put(iv.lower);
      put(iv.upper);
    }
  }
  std::printf("\n");
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty()) answer(line);
  }
  return 0;
}
