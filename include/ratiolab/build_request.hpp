#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ratiolab/prover.hpp"
#include "ratiolab/ratio_profile.hpp"
#include "ratiolab/request.hpp"
#include "ratiolab/searches.hpp"
#include "ratiolab/sequence.hpp"
#include "ratiolab/tight_construction.hpp"

namespace ratiolab {

// One strategy of a family for a robustness bound R, as `ratiolab build`
// prints it and the Python constructions return it (ratiolab/request.hpp
// describes the pattern).

struct BuildRequest;
struct BuildResult;

// A family of strategies. A new family is one entry of the table in
// src/requests/build_request.cpp: `build` makes a subcommand of it, with the
// options its entry takes.
struct BuildFamily {
  std::string_view name;         // "smooth"
  std::string_view description;  // one line for the help
  // The tolerance of the construction's searches when none is given;
  // nothing for a family that takes none.
  std::optional<double> default_eps;
  // Its parameters, in the form the help shows them ("a,b,u...") and in
  // words; required, or optional (smooth: b and c give one member of the
  // family instead of the best one).
  std::string_view params_form;
  std::string_view params_meaning;
  bool params_required;
  // Whether it takes the gap before each width (separated).
  bool takes_gaps;
  // The family's own rules on the parameters, after the common ones.
  std::optional<Refusal> (*problem)(const BuildRequest& request);
  // Fills the result's sequence and gaps.
  void (*build)(const BuildRequest& request, BuildResult& result);
  // Whether the strategy built records a robustness and a consistency.
  bool (*records)(const BuildRequest& request);
  // Whether its strategy is held to R where its exact robustness exceeds it
  // (the request's tighten).
  bool tightens = false;
};

// Every family, in the help's order.
std::span<const BuildFamily> build_families();
// The family of this name, or nullptr.
const BuildFamily* find_build_family(std::string_view name);

struct BuildRequest {
  std::string family;
  std::optional<double> R;    // the robustness bound, R >= e, finite
  std::optional<double> eps;  // the family's default_eps when empty
  std::vector<double> params;
  std::vector<double> gaps;
  // tight: hold the strategy to R, narrowing the gaps where the exact
  // robustness of the construction's exceeds it (the prover's hold); off,
  // or without a prover, the strategy is the construction's as it is.
  bool tighten = true;
  // With one, the exact robustness is within 4 ulps of the true one, and a
  // tight strategy can be held to R.
  const Prover* prover = nullptr;

  // The tolerance with which a strategy's robustness and consistency are
  // evaluated over its range lists (get_robustness, get_consistency), as the
  // model's objective evaluates them.
  static constexpr double kEvaluationEps = kTightEvaluationEps;

  // The family's entry, or nullptr.
  const BuildFamily* entry() const { return find_build_family(family); }
  // eps, or the family's default.
  double tolerance() const;
  // Fields: "family", "R", "eps", "params", "gaps" (tighten and prover are
  // never refused).
  std::optional<Refusal> problem() const;
  bool is_valid(std::string* reason = nullptr) const { return valid_unless(problem(), reason); }
};

struct BuildResult {
  std::string family;
  double R = 0;
  std::vector<double> params;
  // The gap before each width u: given (separated) or chosen by the
  // construction (tight); none for smooth.
  std::vector<double> gaps;
  // The strategy with its range lists; the robustness and consistency below
  // are recorded in it.
  Sequence sequence;
  // As the strategy gives them: over its range lists, or the closed-form
  // values that the best smooth strategy carries; nothing for a smooth
  // member of given widths, which records none.
  std::optional<double> robustness;
  std::optional<double> consistency;
  // The exact supremum of the ratio over the robustness ranges, or over
  // every target when the strategy has none (a smooth one).
  Extreme exact_robustness{};
  // tight: the gaps and widths narrowed to hold the strategy to R; the gaps
  // and the strategy above are those held (the parameters are the ones
  // asked: the widths narrowed are named here).
  std::vector<Narrowing> narrowed;
};

// The strategy asked for. RequestRefused for a request that is not valid,
// and for parameters whose construction leaves the doubles' range;
// std::runtime_error for a strategy with no finite ratio (bids that leave no
// room between them) and for a tight strategy that cannot be held to R
// (naming the range, R and the proven supremum there); the construction's
// own errors pass through.
BuildResult run(const BuildRequest& request);

// The tight family's objective over P = (a, b, u...): the consistency that
// build reports for the tight strategy of P as built (tighten off), the objective the separated
// search minimises (its precision is eps there). R and eps follow the tight
// family's rules; each P needs a, b and at least one width u, and a P the
// construction refuses (an entry below 0) or fails on gives +inf. One
// objective may be called from several threads at once. For an optimizer,
// it gives the box the separated search explores and a point of it where
// the objective is finite.
class TightObjective {
 public:
  // RequestRefused ("R", "eps") unless R and eps are what the tight family takes.
  TightObjective(double R, std::optional<double> eps);

  // RequestRefused ("params") for a P without a width.
  double operator()(std::vector<double> P) const;

  // The box of the separated search for k widths, whose precision is eps:
  // separated_search_box(k, eps), a in [1, 5], b and u1..uk in [eps, 5].
  // RequestRefused ("k", "eps") unless the search takes k and eps
  // (separated_search_problem).
  Box search_box(int k) const;
  // A point of that box where the objective is finite: the coordinate
  // search's start moved into the box, or, where the construction refuses it
  // (R just above e, where the bound leaves the prefix little room), the
  // same with b at its lower end. RequestRefused ("R") when neither keeps a
  // strategy within R (at R = e no strategy does).
  std::vector<double> start(int k) const;

  double R() const { return R_; }
  double eps() const { return eps_; }

 private:
  double R_;
  double eps_;
  std::function<double(std::vector<double>)> objective_;
};

}  // namespace ratiolab
