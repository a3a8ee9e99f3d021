// Calls every closed form of the library, and every routine built on one,
// outside its domain: each must raise an exception, none may end the program.

#include <exception>
#include <functional>
#include <iostream>
#include <vector>

#include <ratiolab/bidding_functions.hpp>
#include <ratiolab/closed_forms.hpp>
#include <ratiolab/lambert_w.hpp>
#include <ratiolab/pareto.hpp>
#include <ratiolab/property_check.hpp>
#include <ratiolab/separated_front.hpp>
#include <ratiolab/smooth_sequence.hpp>

// Collects the calls first and then runs them in order. Returns 1 at the first call that comes
// back normally, and 0 when all have thrown something derived from std::exception.
int main() {
  using namespace ratiolab;
  const std::vector<double> P{1, 0.5, 1};
  const std::vector<double> U{1};
  const std::vector<double> V{0.5};
  // A stream without a buffer discards what the routines print.
  std::ostream quiet(nullptr);
  std::vector<std::function<void()>> calls = {
      [] { lambert_w(-0.5, 0, 0); },
      [] { lambert_w(0.5, 1, 0); },
      [] { ybot(2.0); },
      [] { ytop(2.0); },
      [] { revert_exp_integral(-1); },
      [] { contiguous_ratio(2.0); },
      [] { smooth_sequence(2.0, 0, 1); },
      [] { best_smooth_sequence(2.0, 1e-6); },
      [&] { separated_sequence(2.0, 1, 0.5, U, V); },
      [&] { separated_sequence(2.0, P, V); },
      [&] { tight_separated_sequence(2.0, 1, 0.5, U, 1e-4); },
      [&] { tight_separated_sequence(2.0, P, 1e-4); },
      [&] { tight_separated_sequence_functional(2.0, 1e-4)(P); },
      [] { expansion_residual(-0.5); },
      [&] { check_RC_expansion(-0.5, quiet); },
      [&] { separated_point(0.5, SeparatedOptions{}, quiet); },
  };
  for (const ClosedForm& form : closed_forms()) {
    // A form without an argument has no domain to leave, so it is skipped.
    if (!form.argument.empty()) {
      // form is held by reference and used after this loop, so the objects that closed_forms()
      // gives out must outlive it.
      calls.push_back([&form] { evaluate(form, -1); });
    }
  }
  for (std::size_t i = 0; i < calls.size(); ++i) {
    try {
      calls[i]();
      // The index counts the 16 calls listed above first, so 16 is the first closed form with an
      // argument.
      std::cout << "call " << i << " returned\n";
      return 1;
    } catch (const std::exception&) {
    }
  }
  std::cout << "domain consumer: all " << calls.size() << " calls raised\n";
  return 0;
}
