/*
 * Evaluates a table of named scalar functions, each row with a test of its domain, a text that
 * describes the domain and the function itself. A lookup finds the row, value_or_refusal checks
 * branch and argument before it computes, and evaluate turns a refusal into an exception;
 * CalcRequest does all this from a name. Where the ordinary routine loses digits or range, near
 * the ends of a domain, the wrappers here switch to a series or a special routine.
 */
#include "ratiolab/closed_forms.hpp"

#include <cfloat>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "closed_forms/accurate_forms.hpp"
#include "numerics/number_text.hpp"
#include "ratiolab/bidding_functions.hpp"
#include "ratiolab/lambert_w.hpp"
#include "ratiolab/pareto.hpp"
#include "ratiolab/property_check.hpp"
#include "ratiolab/request.hpp"

namespace ratiolab {

namespace {

constexpr double kOneOverE = 0.36787944117144233;  // the model's 1/e, lambert_w's branch point

// revert_exp_integral keeps all but about 1e-16 / (x - 1)^2 of its digits
// (1e-13 relative at x = 1.03): below 1 + 1/16 the series takes over.
constexpr double kRevertSeriesEnd = 1.0625;
// From 2^1000 on, -1/x and -(1/x) e^(-1/x) near the subnormal numbers.
const double kLargeStart = std::ldexp(1.0, 1000);
// The smooth search's tolerance (1e-11) divided by sqrt(x) against a residual
// of about -4.7 sqrt(x): relative error about 6e-12 / x, below 1e-7 from here.
constexpr double kExpansionSmallest = 1e-4;

std::string_view bound_domain(int) { return "the robustness bounds R >= e (2.718281828459045)"; }

std::string_view finite_bound_domain(int) {
  return "the finite robustness bounds R >= e (2.718281828459045)";
}

bool accepts_bound(double R, int) { return is_robustness_bound(R); }

// Used by ybot, whose domain leaves out an infinite bound; the other forms in R do not make this
// extra test.
bool accepts_finite_bound(double R, int) { return is_robustness_bound(R) && std::isfinite(R); }

// Finite bounds from 2^1000 on, about 1.07e301, go to ytop_large. An infinite bound is kept out of
// that path and handed to ytop.
double ytop_value(double R, int) {
  if (R >= kLargeStart && std::isfinite(R)) {
    return ytop_large(R);
  }
  return ytop(R);
}

// Lambert W.
std::string_view lambert_w_domain(int branch) {
  return branch == 0 ? "the domain of branch 0, x >= -1/e (-0.36787944117144233)"
                     : "the domain of branch -1, -1/e (-0.36787944117144233) <= x < 0";
}

// Both branches include the branch point -1/e, but branch -1 stops short of 0, where it falls to
// minus infinity. For example -0.2 is accepted on both branches and 0.5 on branch 0 only. NaN
// fails the comparisons and is refused.
bool lambert_w_accepts(double x, int branch) {
  return branch == 0 ? x >= -kOneOverE : (x >= -kOneOverE && x < 0);
}

double lambert_w_value(double x, int branch) {
  // On branch -1 an accepted x is negative, so x > -DBL_MIN picks out exactly the subnormal
  // numbers.
  if (branch != 0 && x > -DBL_MIN) {
    return lower_lambert_w_subnormal(x);
  }
  // lambert_w numbers the lower branch 1 where the callers here say -1, hence the mapping.
  return lambert_w(x, branch == 0 ? 0 : 1, 0);
}

// Deterministic strategies.
std::string_view deterministic_domain(int) { return "the robustness bounds R >= 4"; }

bool deterministic_accepts(double R, int) { return R >= 4; }

// The expansion residual.
std::string_view expansion_domain(int) {
  return "x >= 0.0001 with (1 + x) e finite (below 0.0001 the smooth search's tolerance, "
         "divided by sqrt(x), outweighs the residual)";
}

// The second test stops arguments whose bound overflows: for x = 1e308, (1 + x) e would be about
// 2.7e308, past the largest double.
bool expansion_accepts(double x, int) {
  return x >= kExpansionSmallest && std::isfinite(expansion_bound(x));
}

// revert_exp_integral.
std::string_view revert_domain(int) { return "the finite x >= 1"; }

bool revert_accepts(double x, int) { return x >= 1 && std::isfinite(x); }

// Splits the domain in three: 1.05 goes to the series near one, 1.1 to the general routine, and
// anything from 2^1000 on to the routine for large x.
double revert_value(double x, int) {
  if (x < kRevertSeriesEnd) {
    return revert_exp_integral_near_one(x);
  }
  if (x >= kLargeStart) {
    return revert_exp_integral_large(x);
  }
  return revert_exp_integral(x);
}

// Fills the domain column for the two R0 forms, which take no argument; closed_form_refusal passes
// an empty argument name before it would ask for a domain.
std::string_view no_domain(int) { return "its domain"; }

bool accepts_anything(double, int) { return true; }

const ClosedForm kClosedForms[] = {
    {"lambert-w", "lambert_w", "x", true,
     "Lambert W(x) on branch 0 (x >= -1/e) or -1 (-1/e <= x < 0)", lambert_w_domain,
     lambert_w_accepts, lambert_w_value},
    {"ybot", "ybot", "R", false, "The solution y <= 1 of y e^(1/y) = R, for finite R >= e",
     finite_bound_domain, accepts_finite_bound, [](double R, int) { return ybot(R); }},
    {"ytop", "ytop", "R", false, "The solution y >= 1 of y e^(1/y) = R, for R >= e",
     bound_domain, accepts_bound, ytop_value},
    {"contiguous", "contiguous_ratio", "R", false,
     "The contiguous strategy's ratio for robustness bound R >= e", bound_domain, accepts_bound,
     [](double R, int) { return contiguous_ratio(R); }},
    {"deterministic", "deterministic_ratio", "R", false,
     "The best deterministic consistency for robustness R >= 4", deterministic_domain,
     deterministic_accepts, [](double R, int) { return deterministic_ratio(R); }},
    {"lower-bound", "lower_bound", "R", false,
     "The closed-form lower bound on the consistency for robustness bound R >= e", bound_domain,
     accepts_bound, [](double R, int) { return stochastic_lower_bound_ratio(R); }},
    {"r0", "r0", "", false, "The bound R0 where ytop - ybot reaches 1 (the model's bisection)",
     no_domain, accepts_anything, [](double, int) { return compute_R0(); }},
    {"r0-accurate", "r0_accurate", "", false,
     "The bound R0 where ytop - ybot reaches 1, to the last bit", no_domain, accepts_anything,
     [](double, int) { return r0_accurate(); }},
    {"expansion", "expansion_residual", "x", false,
     "Residual of the smooth consistency at r = (1 + x) e, x >= 0.0001, against e - K sqrt(x)",
     expansion_domain, expansion_accepts, [](double x, int) { return expansion_residual(x); }},
    {"revert-exp-integral", "revert_exp_integral", "x", false,
     "The root y >= 0 of (e^y - 1)/y = x, for finite x >= 1", revert_domain, revert_accepts,
     revert_value},
};

// A form without branches ignores the value, so branch 3 is refused for lambert-w but passes for
// ytop.
bool known_branch(const ClosedForm& form, int branch) {
  return !form.takes_branch || branch == 0 || branch == -1;
}

std::string branch_refusal(int branch) {
  return "branch: must be 0 or -1, got " + std::to_string(branch);
}

// The reasons begin with a verb, such as "lies outside" or "cannot be evaluated", so that they
// read on from the argument and its value.
std::string argument_refusal(const ClosedForm& form, double x, std::string_view reason) {
  return std::string(form.argument) + " = " + shortest_text(x) + " " + std::string(reason);
}

}  // namespace

std::span<const ClosedForm> closed_forms() { return kClosedForms; }

// Matches either spelling, so "r0-accurate" and "r0_accurate" find the same row. The pointer leads
// into the static table and stays valid; it is null for an unknown name.
const ClosedForm* find_closed_form(std::string_view name) {
  for (const ClosedForm& form : kClosedForms) {
    if (form.name == name || form.python_name == name) {
      return &form;
    }
  }
  return nullptr;
}

std::optional<std::string> closed_form_branch_refusal(const ClosedForm& form, int branch) {
  if (!known_branch(form, branch)) {
    return branch_refusal(branch);
  }
  return std::nullopt;
}

std::optional<std::string> closed_form_refusal(const ClosedForm& form, double x, int branch) {
  // The branch is settled first because both the domain test and its text depend on it.
  if (!known_branch(form, branch)) {
    return branch_refusal(branch);
  }
  if (form.argument.empty() || form.accepts(x, branch)) {
    return std::nullopt;
  }
  return "lies outside " + std::string(form.domain(branch));
}

// When refusal is set the value is a filler 0, so callers must look at refusal before they use
// value.
ClosedFormValue value_or_refusal(const ClosedForm& form, double x, int branch) {
  if (auto refusal = closed_form_refusal(form, x, branch)) return {0, std::move(refusal)};
  const double value = form.value(x, branch);
  // Every accepted finite argument has a finite value; a computation that
  // overflowed all the same is refused, never given as inf or nan.
  if (!std::isfinite(value) && std::isfinite(x)) {
    return {0, "cannot be evaluated in double arithmetic: the computation overflows"};
  }
  // A value that is not finite gets this far only when x is not finite either.
  return {value, std::nullopt};
}

double evaluate(const ClosedForm& form, double x, int branch) {
  if (!known_branch(form, branch)) {
    // Thrown apart from the call below, which would report a wrong branch as a refusal of x and so
    // end in a DomainError.
    throw std::invalid_argument(branch_refusal(branch));
  }
  const ClosedFormValue found = value_or_refusal(form, x, branch);
  if (found.refusal) throw DomainError(argument_refusal(form, x, *found.refusal));
  return found.value;
}

const ClosedForm* CalcRequest::form() const { return find_closed_form(name); }

// Checks name, branch and domain in that order, each needing the one before. Nothing is computed,
// so a valid request can still be refused by evaluate when the computation overflows. The reason
// may be null and is written only on a refusal.
bool CalcRequest::is_valid(std::string* reason) const {
  std::optional<std::string> refusal;
  const ClosedForm* f = form();
  if (f == nullptr) {
    refusal = "name \"" + name + "\" is not one of " + names_of(kClosedForms);
  } else if (!known_branch(*f, branch)) {
    refusal = branch_refusal(branch);
  } else if (const auto outside = closed_form_refusal(*f, x, branch)) {
    refusal = argument_refusal(*f, x, *outside);
  }
  if (refusal && reason != nullptr) {
    *reason = *refusal;
  }
  return !refusal;
}

CalcResult run(const CalcRequest& request) {
  const ClosedForm* form = request.form();
  if (form == nullptr) {
    std::string reason;
    // Called for its message alone; a wrong branch or argument is left to evaluate, which throws
    // its own exceptions.
    request.is_valid(&reason);
    throw std::invalid_argument(reason);
  }
  return {form, request.x, request.branch, evaluate(*form, request.x, request.branch)};
}

}  // namespace ratiolab
