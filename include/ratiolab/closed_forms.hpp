#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ratiolab {

// The closed forms of the model that the front ends offer (`ratiolab calc`
// and the Python module), one entry each: a new closed form is one entry of
// the table in src/requests/closed_forms.cpp, and both front ends show it.
//
// What the table gives is right to a relative error below 1e-7 (seven
// significant digits; the dat format prints six): each entry accepts only the
// arguments where its computation keeps them. Where a model's routine loses
// its digits the entry computes the value another way
// (src/closed_forms/accurate_forms.hpp) or refuses the argument; elsewhere
// the value is the model routine's, to the bit.
//
// Threads: the table is constant and every function here is pure.
struct ClosedForm {
  // calc's word ("lambert-w") and the Python function's name ("lambert_w").
  std::string_view name;
  std::string_view python_name;
  // The argument's name ("x", "R"); empty for a form without one (r0).
  std::string_view argument;
  // Lambert W alone takes a branch, 0 or -1.
  bool takes_branch;
  // One line for the help texts.
  std::string_view description;
  // Where the form is given, in words, as a refusal says it after "lies
  // outside": "the robustness bounds R >= e (2.718281828459045)".
  std::string_view (*domain)(int branch);
  // Whether the value at x (on branch) is given.
  bool (*accepts)(double x, int branch);
  // The value at an accepted x.
  double (*value)(double x, int branch);
};

// Every entry, in calc's order.
std::span<const ClosedForm> closed_forms();
// The entry with this calc or Python name, or nullptr.
const ClosedForm* find_closed_form(std::string_view name);

// "branch: must be 0 or -1, got 1" for a branch the form does not know (a
// form without branches takes any), or nothing.
std::optional<std::string> closed_form_branch_refusal(const ClosedForm& form, int branch);

// Why the form gives no value at x on branch, or nothing when it does:
// "branch: must be 0 or -1, got 1" for a branch it does not know, "lies
// outside <domain>" for an argument it refuses (the caller names the
// argument before it).
std::optional<std::string> closed_form_refusal(const ClosedForm& form, double x, int branch);

// The value of the form at a known branch, or why it has none: "lies outside
// <domain>", or "cannot be evaluated in double arithmetic: the computation
// overflows" for an accepted finite argument whose computation overflowed
// (never given as inf or nan). What evaluate raises, without the raising,
// for a loop over many arguments.
struct ClosedFormValue {
  double value = 0;
  std::optional<std::string> refusal;
};
ClosedFormValue value_or_refusal(const ClosedForm& form, double x, int branch);

// The value of the form at x on branch. A branch it does not know raises
// std::invalid_argument, an argument it refuses DomainError, both with the
// reason above, the argument named ("x = -0.5 lies outside ...").
double evaluate(const ClosedForm& form, double x, int branch = 0);

// One evaluation of a closed form as calc asks for it: name, argument and
// branch, checked by is_valid before anything runs.
struct CalcRequest {
  std::string name;
  double x = 0;  // unused by a form without argument
  int branch = 0;  // Lambert W only

  // The entry named, or nullptr.
  const ClosedForm* form() const;
  // False, with the reason in *reason ("name: ...", "x: ...", "branch: ..."),
  // when the request cannot give a value.
  bool is_valid(std::string* reason = nullptr) const;
};

struct CalcResult {
  const ClosedForm* form;
  double x;
  int branch;
  double value;
};

// The value asked for. A request that is not valid raises is_valid's reason:
// std::invalid_argument for the name or the branch, DomainError for the
// argument (as evaluate raises them).
CalcResult run(const CalcRequest& request);

}  // namespace ratiolab
