#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ratiolab/enclosure.hpp"
#include "ratiolab/optimize_request.hpp"
#include "ratiolab/plot.hpp"
#include "ratiolab/prover.hpp"
#include "ratiolab/request.hpp"
#include "ratiolab/searches.hpp"
#include "ratiolab/separated_front.hpp"

namespace ratiolab {

// Pareto fronts, consistency against robustness, of strategy families: what
// `ratiolab front` writes and the Python fronts return (ratiolab/request.hpp
// describes the pattern). A request is planned (its rules checked, every
// loop and grid settled), then run.

struct FrontRequest;
struct FamilyPlan;
struct FrontPlan;
struct FrontHooks;
struct FrontCurve;

// What verifying a separated point finds: the point's strategy (the one the
// search built at it, tight_separated_construction(R, parameters,
// precision), held to R when the request tightens), with the exact supremum
// of its ratio over its robustness ranges, the exact infimum over its
// consistency ranges (within 4 ulps with a prover) and, with certify, the
// proven enclosure of that supremum.
//
// A point of the optimized family is always checked, over every target: its
// exact extremes, and the proven enclosures of both (ratiolab/optimize_request.hpp).
struct PointCheck {
  double exact_robustness = 0;
  double exact_consistency = 0;
  std::optional<Enclosure> proven_robustness;
  std::optional<Enclosure> proven_consistency;
};

// The check of one point's strategy as built; the prover gives the exact
// extremes when not null, and the enclosure when certify.
PointCheck check_point(const SeparatedPoint& point, double precision, const Prover* prover,
                       bool certify = true);
// The check of a strategy.
PointCheck check_strategy(const Sequence& strategy, const Prover* prover, bool certify);

// One value of the separated front: the search's point (its consistency
// that of the strategy held to R where the request tightened it), how far
// its gaps and widths moved in all when the request tightens, and its check
// when the request verifies. A failed value is one whose search found no
// strategy within R (every parameter it tried was refused by the
// construction, as at R = e; for the optimized family, none could be
// proven): its consistency is the search's +inf, it has no parameters, and
// nothing is held or checked; or one whose strategy the hold could not keep
// within R (hold_failure says why, with the search's parameters): it has no
// parameters, narrowing or check either.
struct SeparatedValue {
  SeparatedPoint point;
  bool failed = false;
  std::optional<double> tightened;
  std::optional<PointCheck> check;
  std::optional<std::string> hold_failure;
};

// Whether the search of this point found no strategy within its bound.
bool found_no_strategy(const SeparatedPoint& point);

// One proven lower bound of the lp-bound family: at R, with what its
// progress shows (the LP's columns, the seconds of its solves and proof).
struct FrontBound {
  double R = 0;
  double bound = 0;
  std::size_t columns = 0;
  double seconds = 0;
};

// What the lp-bound family takes from the bounds library: the proven lower
// bound on consistency at a robustness bound, under the LP's settings the
// provider was made with. The core has no LP; ratiolab::bounds gives
// LpBounds (ratiolab/bound_request.hpp), and a front end built with it hands
// one to the request. Without one, lp-bound is refused.
class BoundProvider {
 public:
  virtual ~BoundProvider() = default;
  // The refusal of bounds at these R on `jobs` workers (empty: the online
  // processors), under the fields of BoundRequest::problem, or nothing.
  virtual std::optional<Refusal> problem(const std::vector<double>& R,
                                         std::optional<int> jobs) const = 0;
  // The bound at R, a value problem() accepted; should_stop as the run's.
  virtual FrontBound bound(double R, const std::function<bool()>& should_stop) const = 0;
};

// A family of fronts. A new family is one entry of the table in
// src/requests/front_request.cpp: its rules and its computation; `front`
// accepts its name, Python binds it (python/src/fronts.cpp).
struct FrontFamily {
  std::string_view name;  // "lower-bound"
  // What its step walks, for the help ("robustness").
  std::string_view step_walks;
  double default_step;
  // Whether it can be traced over given robustness bounds (the request's R)
  // instead of its own loop; a closed-form family is, by the registry's
  // closed form of its name (ratiolab/closed_forms.hpp).
  bool takes_R;
  // Few points, drawn with a mark each, the last of which may lie beyond
  // the limit: a search per point, or a proven bound.
  bool sparse;
  // The legend of its curve.
  std::string (*title)(const FrontRequest& request);
  // Refuses the request's settings for this family, or settles its values.
  std::optional<Refusal> (*plan)(const FrontRequest& request, FamilyPlan& plan);
  // Computes its front.
  void (*compute)(const FrontPlan& plan, const FamilyPlan& family, const FrontHooks& hooks,
                  FrontCurve& curve);
  // Its points are proven bounds (the request's BoundProvider), reported
  // through on_bound and not counted among the searched values.
  bool proven_bound = false;
};

// The separated search's rules, under the request's names ("k", "sweeps",
// "precision", "value_eps", "width_eps"): SeparatedOptions' limits, and at
// least one separated interval. The separated points and the tight
// objective's search box follow them.
std::optional<Refusal> separated_search_problem(const SeparatedOptions& search);

// Every family, in the order the help lists them.
std::span<const FrontFamily> front_families();
// The family of this name, or nullptr.
const FrontFamily* find_front_family(std::string_view name);

enum class FrontOrder {
  traced,                // in the order of the family's loop
  increasing_robustness  // sorted by robustness (uniform-separated's loop runs down in R)
};

struct FrontRequest {
  // The families, in the order wanted; a name given twice counts once.
  std::vector<std::string> families;
  // Robustness bounds, in increasing order, to trace the families over;
  // none: each family's own loop below.
  std::optional<std::vector<double>> R;
  // The largest robustness of the closed-form loops (and, on the command
  // line, the end of the figure's axis).
  double limit = 10;
  // The increment of each family's loop variable; its default_step when empty.
  std::optional<double> step;
  // The separated loop: R = e^log_R for log_R = log_R_from, log_R_from +
  // step, ... < log_R_to.
  double log_R_from = 1.005;
  double log_R_to = 2.31;
  // The separated search (SeparatedOptions, whose defaults these are).
  int k = SeparatedOptions{}.k;
  int sweeps = SeparatedOptions{}.sweeps;
  double precision = SeparatedOptions{}.precision;
  double value_eps = SeparatedOptions{}.value_epsilon;
  double width_eps = SeparatedOptions{}.width_epsilon;
  // The optimized search at each value (OptimizeRequest's settings, whose
  // defaults these are, but for fewer random starts: a search per value);
  // its points are proven with the prover, which it needs.
  int bids = OptimizeRequest{}.bids;
  int starts = 12;
  std::uint64_t seed = OptimizeRequest{}.seed;
  bool family_start = OptimizeRequest{}.family_start;
  // Worker threads of the separated values; empty: the online processors
  // (capped by capped_workers in every case).
  std::optional<int> jobs;
  // Check each separated point as it is found (PointCheck), and prove its
  // robustness; certify needs a prover. A failed point (SeparatedValue) has
  // no strategy to check, and none is.
  bool verify = false;
  bool certify = false;
  // Hold each separated point's strategy to its R (the prover's hold): where
  // the construction's exact ratio exceeds R, its gaps (and widths) are
  // narrowed and the point's consistency is that of the strategy held; a
  // point whose strategy cannot be held fails (SeparatedValue). Without a
  // prover that can, the points stay as built.
  bool tighten = true;
  const Prover* prover = nullptr;
  // The lp-bound family's bounds; none: that family is refused.
  const BoundProvider* bounds = nullptr;
  FrontOrder order = FrontOrder::traced;

  // Whether the points are held to their bound: tighten, with a prover that can.
  bool holds() const { return tighten && prover != nullptr && prover->hold != nullptr; }

  // Most points of a closed-form front, and most separated values.
  static constexpr std::size_t kMostPoints = 10'000'000;
  static constexpr std::size_t kMostSeparatedValues = 100'000;

  SeparatedOptions search() const;
  // Fields: "families", "R", "limit", "step", "log_R_from", "log_R_to", "k",
  // "sweeps", "precision", "value_eps", "width_eps", "bids", "starts",
  // "prover", "jobs", "verify", "certify", and the bounds' ("cell", ...).
  std::optional<Refusal> problem() const;
  bool is_valid(std::string* reason = nullptr) const { return valid_unless(problem(), reason); }
};

// One family's settled loop: its step, and the values it visits (the log_R
// grid or the given R of the separated family, the given R of a closed form).
struct FamilyPlan {
  const FrontFamily* family = nullptr;
  double step = 0;
  bool given_R = false;
  std::vector<double> values;
};

// A checked request with every loop settled.
struct FrontPlan {
  FrontRequest request;
  std::vector<FamilyPlan> families;  // in the order asked
  std::size_t jobs = 1;              // the separated workers
  // The number of searched values (the sparse families' but lp-bound's),
  // which a progress display counts.
  std::size_t separated_values() const;
};

// RequestRefused for a request that is not valid.
FrontPlan plan(const FrontRequest& request);

// Shares the separated values of a front with other processes (the ranks
// that an MPI launcher started, src/dist): a front end running on them gives
// one to the run. spread() computes value(i, search_log) for every index on
// one process or another, `jobs` threads each (the search's lines go to the
// stream, kept when keep_lines holds), calls arrived(i, value, lines) on the
// process that gathers them as each comes in, one call at a time, and returns
// every value by index there; elsewhere it returns nothing.
class ValueSpread {
 public:
  virtual ~ValueSpread() = default;
  virtual std::optional<std::vector<SeparatedValue>> spread(
      std::size_t count, std::size_t jobs, bool keep_lines,
      const std::function<SeparatedValue(std::size_t index, std::ostream& search_log)>& value,
      const std::function<void(std::size_t index, const SeparatedValue& value,
                               std::string_view lines)>& arrived) = 0;
};

// Shares the lp-bound values the same way: spread() computes value(i) for
// every index on one process or another, `jobs` threads each, calls
// arrived(i, bound) on the process that gathers them, one call at a time,
// and returns every bound by index there; elsewhere nothing.
class BoundSpread {
 public:
  virtual ~BoundSpread() = default;
  virtual std::optional<std::vector<FrontBound>> spread(
      std::size_t count, std::size_t jobs,
      const std::function<FrontBound(std::size_t index)>& value,
      const std::function<void(std::size_t index, const FrontBound& bound)>& arrived) = 0;
};

// What a run reports while it goes, and how it spreads its work.
struct FrontHooks {
  // Each separated value as it finishes, with its index, in finishing order,
  // one call at a time.
  std::function<void(std::size_t index, const SeparatedValue& value)> on_value;
  // Consulted before each separated value starts and, inside a value, before
  // every kEvaluationsPerStopRequest-th evaluation of its search; true
  // cancels the run (SeparatedFrontCancelled) within milliseconds.
  std::function<bool()> should_stop;
  // The searches' own lines (the coordinate search's, the uniform-separated
  // search's "l R" lines); empty: dropped.
  ProgressLines search_lines;
  // The processes the separated values are shared with; null: this one's
  // threads.
  ValueSpread* spread = nullptr;
  // Before each family computes its front, in the order asked.
  std::function<void(const FamilyPlan& family)> on_family;
  // Each lp-bound value as it finishes, with its index, one call at a time.
  std::function<void(std::size_t index, const FrontBound& bound)> on_bound;
  // The processes the lp-bound values are shared with; null: this one's
  // threads.
  BoundSpread* bound_spread = nullptr;
};

// One family's front: its points, and for the separated family, one entry
// per point, whether it failed (SeparatedValue: the front ends show its
// consistency as failed), the parameters (a, b, u1 ... uk; none for a
// failed point), how far its gaps and widths moved when held to its bound
// and, when verified, its check (none for a failed point either), and for
// a point failed because its strategy could not be held, why.
struct FrontCurve {
  const FrontFamily* family = nullptr;
  std::string title;
  Plot points;
  std::vector<bool> failed;
  std::vector<std::optional<std::string>> hold_failures;
  std::vector<std::vector<double>> parameters;
  std::vector<std::optional<double>> tightened;  // when the points were held to their bound
  std::vector<std::optional<PointCheck>> checks;  // when verified
  // The optimized family's values for which no strategy could be proven:
  // left out of the points.
  std::vector<double> left_out;
};

struct FrontResult {
  std::vector<FrontCurve> fronts;  // in the order asked
  bool verified = false;
  bool certified = false;
  bool tightened = false;  // the separated points were held to their bound
  // False on a process whose shared values were gathered by another: its
  // separated front is empty there.
  bool gathered = true;
};

FrontResult run(const FrontPlan& plan, const FrontHooks& hooks = {});
// plan, then run.
FrontResult run(const FrontRequest& request, const FrontHooks& hooks = {});

// The separated values of a run whose search failed, in words for a front
// end's warning or error line: "no parameters tried gave a strategy within
// the bound at 1 of 27 values (log_R = 1, ...)", naming the grid's log_R (R
// when the bounds were given), the first three then "..."; nothing when
// none failed so.
std::optional<std::string> failed_values_text(const FrontPlan& plan, const FrontResult& result);
// The separated values whose strategy could not be held to R, one text
// each, in the order of the points: "R=...: " and the hold's reason.
std::vector<std::string> unheld_values_texts(const FrontResult& result);

}  // namespace ratiolab
