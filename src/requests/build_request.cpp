/*
 * Builds a bidding strategy of a named family from its parameters and measures its robustness and,
 * for most requests, its consistency. Each family is a row of kBuildFamilies that holds its own
 * check, its builder and the test of whether evaluated figures are recorded.
 * BuildRequest::problem() makes the shared checks and then calls the row's check; run goes on to
 * build only after that, then evaluates the result and rejects one without finite ratios.
 * TightObjective offers the tight construction as a plain function for a numerical search, with
 * the box and starting point to search from.
 */
#include "ratiolab/build_request.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "numerics/number_text.hpp"
#include "ratiolab/bidding_functions.hpp"
#include "ratiolab/front_request.hpp"
#include "ratiolab/separated_front.hpp"
#include "ratiolab/smooth_sequence.hpp"
#include "ratiolab/strategy_rules.hpp"

namespace ratiolab {

namespace {

constexpr const char* kSmooth = "smooth";
constexpr const char* kSeparated = "separated";
constexpr const char* kTight = "tight";

// The smooth search's tolerance, which keeps the best smooth consistency to
// the last digits the six-digit outputs show (and calc's expansion residual
// from 0.0001 on); the tight gaps' tolerance, the objective's.
constexpr double kSmoothEps = 1e-11;
constexpr double kTightEps = 1e-6;

// b and c of a smooth member; a and b before the widths u.
constexpr std::size_t kSmoothShape = 2;
constexpr std::size_t kPrefix = 2;

constexpr const char* kOverflow =
    "the strategy's positions overflow the doubles' range (widths and gaps too large)";
constexpr const char* kNoWidth =
    "needs at least one width u after a and b: without one the strategy has no consistency "
    "range";

std::optional<Refusal> refusal(std::string field, std::string reason) {
  return Refusal{std::move(field), std::nullopt, std::move(reason)};
}

std::optional<Refusal> element_refusal(std::string field, std::size_t i, std::string reason) {
  return Refusal{std::move(field), i, std::move(reason)};
}

// Finiteness is tested before the comparison with e, so that an infinite or NaN bound is reported
// as such and not as too small.
std::optional<Refusal> bound_problem(std::optional<double> R) {
  if (!R) return refusal("R", "a robustness bound is required");
  if (!std::isfinite(*R)) {
    return refusal("R", "the robustness bound " + shortest_text(*R) + " is not finite");
  }
  if (!is_robustness_bound(*R)) {
    return refusal("R", "the robustness bound must be at least e (2.718281828459045), got " +
                            shortest_text(*R));
  }
  return std::nullopt;
}

// Written as a negated condition so that NaN is refused too: NaN > 0 is false.
std::optional<Refusal> eps_problem(double eps) {
  if (!(eps > 0 && std::isfinite(eps))) {
    return refusal("eps", "must be positive and finite, got " + shortest_text(eps));
  }
  return std::nullopt;
}

// Every entry finite and not negative.
std::optional<Refusal> widths_problem(const char* field, const std::vector<double>& values,
                                      const std::string& negative) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Must come before the sign test, which NaN would pass, since NaN < 0 is false.
    if (!std::isfinite(values[i])) {
      return element_refusal(field, i, "must be finite, got " + shortest_text(values[i]));
    }
    if (values[i] < 0) {
      return element_refusal(field, i, negative + shortest_text(values[i]));
    }
  }
  return std::nullopt;
}

// Entries that are finite one by one can still give infinite positions once added up: 1e308 +
// 1e308 is already past the largest double. Hence the check is made on the built sequence and not
// on the parameters.
bool finite_positions(const Sequence& s) {
  for (const Interval& iv : s.intervals) {
    if (!std::isfinite(iv.lower) || !std::isfinite(iv.upper)) return false;
  }
  return true;
}

std::string count_text(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " number" : " numbers");
}

// smooth: the best strategy, or the member of widths b, c.
std::optional<Refusal> smooth_problem(const BuildRequest& r) {
  // No parameters means the best strategy is asked for, so there are no widths to check.
  if (r.params.empty()) return std::nullopt;
  if (r.params.size() != kSmoothShape) {
    return refusal("params", "needs b and c, got " + count_text(r.params.size()));
  }
  if (auto p = widths_problem("params", r.params, "widths must not be negative, got ")) return p;
  // The member is built here just to look at its positions, and again in build_smooth. Reading
  // *r.R relies on problem() having checked R before it calls the family's check.
  if (!finite_positions(smooth_sequence(*r.R, r.params[0], r.params[1]))) {
    return refusal("params", kOverflow);
  }
  return std::nullopt;
}

// The tolerance matters only to the search for the best strategy; a member given by b and c is
// built directly.
void build_smooth(const BuildRequest& r, BuildResult& result) {
  result.sequence = r.params.empty() ? best_smooth_sequence(*r.R, r.tolerance())
                                     : smooth_sequence(*r.R, r.params[0], r.params[1]);
}

// Only the best strategy gets evaluated robustness and consistency; a member given by b and c gets
// the exact robustness alone.
bool smooth_records(const BuildRequest& r) { return r.params.empty(); }

// a, b and at least one width u, none negative.
std::optional<Refusal> prefix_and_widths_problem(const BuildRequest& r) {
  if (r.params.size() < kPrefix) {
    return refusal("params", "needs at least a and b, got " + count_text(r.params.size()));
  }
  return widths_problem("params", r.params, "widths and gaps must not be negative, got ");
}

std::optional<Refusal> separated_problem(const BuildRequest& r) {
  if (auto p = prefix_and_widths_problem(r)) return p;
  if (auto p = widths_problem("gaps", r.gaps, "must not be negative, got ")) return p;
  // Cannot wrap below zero, as prefix_and_widths_problem has refused fewer than two entries. The
  // parameters a, b, u1, u2 leave two widths and so need two gaps.
  const std::size_t widths = r.params.size() - kPrefix;
  if (r.gaps.size() != widths) {
    return refusal("gaps", "needs one gap per width u: " + std::to_string(widths) +
                               " expected, got " + std::to_string(r.gaps.size()));
  }
  // Reached with a and b alone and no gaps; a and b with a gap is already refused above for the
  // count of gaps.
  if (widths == 0) return refusal("params", kNoWidth);
  if (!finite_positions(separated_sequence(*r.R, r.params, r.gaps))) {
    return refusal("params", kOverflow);
  }
  return std::nullopt;
}

void build_separated(const BuildRequest& r, BuildResult& result) {
  result.sequence = separated_sequence(*r.R, r.params, r.gaps);
  result.gaps = r.gaps;
}

std::optional<Refusal> tight_problem(const BuildRequest& r) {
  if (auto p = prefix_and_widths_problem(r)) return p;
  // Also keeps the count of zero gaps below at one or more.
  if (r.params.size() == kPrefix) return refusal("params", kNoWidth);
  // The construction starts from the gaps 0 and evaluates that strategy
  // first: one the double arithmetic cannot evaluate is refused before.
  const Sequence start =
      separated_sequence(*r.R, r.params, std::vector<double>(r.params.size() - kPrefix, 0.0));
  if (!finite_positions(start)) return refusal("params", kOverflow);
  if (auto reason = evaluability_problem(start)) return refusal("params", *reason);
  return std::nullopt;
}

// With tighten set and a prover that has a hold function, the strategy, gaps and narrowing it
// returns replace the plain construction. When hold fails, the request fails with its message
// instead of falling back to the plain result. Without such a prover the plain construction is the
// result.
void build_tight(const BuildRequest& r, BuildResult& result) {
  TightSeparatedResult built = tight_separated_construction(*r.R, r.params, r.tolerance());
  if (r.tighten && r.prover != nullptr && r.prover->hold != nullptr) {
    BoundedTightStrategy held = r.prover->hold(*r.R, r.params, built);
    if (!held.held()) {
      throw std::runtime_error(*held.failure);
    }
    result.sequence = std::move(held.sequence);
    result.gaps = std::move(held.gaps);
    result.narrowed = std::move(held.narrowed);
    return;
  }
  result.sequence = std::move(built.sequence);
  result.gaps = std::move(built.gaps);
}

bool always(const BuildRequest&) { return true; }

// problem() and run reach a family's functions through this table and name no family themselves,
// so a new family starts as a row here. The separated row has no default tolerance, which makes
// problem() skip the eps check for it.
const BuildFamily kBuildFamilies[] = {
    {kSmooth, "The best smooth strategy for robustness bound R", kSmoothEps, "b,c",
     "the widths b and c of one member of the family, instead of the best one", false, false,
     smooth_problem, build_smooth, smooth_records},
    {kSeparated, "The separated strategy with prefix a, b, widths u and gaps v", std::nullopt,
     "a,b,u...", "prefix width and gap, then widths", true, true, separated_problem,
     build_separated, always},
    {kTight, "The separated strategy whose gaps are as wide as bound R allows", kTightEps,
     "a,b,u...", "prefix width and gap, then widths", true, false, tight_problem, build_tight,
     always, true},
};

}  // namespace

std::span<const BuildFamily> build_families() { return kBuildFamilies; }

const BuildFamily* find_build_family(std::string_view name) {
  return find_named(kBuildFamilies, name);
}

// The request's own eps wins, then the family's default: 1e-11 for smooth, 1e-6 for tight. The
// final 0.0 is for an unknown family or for separated, whose builder reads no tolerance.
double BuildRequest::tolerance() const {
  const BuildFamily* f = entry();
  return eps.value_or(f != nullptr && f->default_eps ? *f->default_eps : 0.0);
}

// The order matters: the family comes first because the later checks read its row, and R comes
// before the family's own check, which dereferences it. The first problem found is the one
// returned.
std::optional<Refusal> BuildRequest::problem() const {
  const BuildFamily* f = entry();
  if (f == nullptr) {
    return refusal("family", quoted(family) + " is not one of " + names_of(kBuildFamilies));
  }
  if (auto p = bound_problem(R)) return p;
  if (f->default_eps) {
    if (auto p = eps_problem(tolerance())) return p;
  }
  if (f->params_required && params.empty()) {
    return refusal("params", "is required: " + std::string(f->params_form));
  }
  if (!f->takes_gaps && !gaps.empty()) {
    return refusal("gaps", "are not taken by the " + std::string(f->name) + " family");
  }
  return f->problem(*this);
}

BuildResult run(const BuildRequest& request) {
  refuse_if(request.problem());
  // Not null here, since problem() refuses an unknown family.
  const BuildFamily& family = *request.entry();
  BuildResult result;
  result.family = std::string(family.name);
  result.R = *request.R;
  result.params = request.params;
  family.build(request, result);
  // Needed although problem() checked positions: for tight it saw only the strategy with all gaps
  // 0, and wider gaps move the bids further out; for the best smooth strategy it built nothing.
  if (!finite_positions(result.sequence)) throw RequestRefused({"params", std::nullopt, kOverflow});
  // The exact supremum over the robustness ranges, or over every target when
  // the sequence has none (a smooth one).
  const RatioProfile profile(result.sequence);
  result.exact_robustness =
      result.sequence.robustness_ranges.empty()
          ? exact_sup(profile, profile.lower_bound(), profile.upper_bound(), request.prover)
          : exact_sup(profile, result.sequence.robustness_ranges, request.prover);
  if (family.records(request)) {
    // Evaluated on a copy: get_consistency empties the range list it folds.
    Sequence evaluated = result.sequence;
    // Evaluated with the fixed kEvaluationEps, not the request's eps, so the tolerance of the
    // construction does not change how its result is measured.
    result.robustness = evaluated.get_robustness(BuildRequest::kEvaluationEps);
    result.consistency = evaluated.get_consistency(BuildRequest::kEvaluationEps);
    result.sequence.robustness = *result.robustness;
    result.sequence.consistency = *result.consistency;
  }
  // Bids that leave no room before the next (a zero prefix width and gap)
  // make the ratio infinite at every target: no strategy worth giving.
  const double robustness = result.robustness.value_or(result.exact_robustness.value);
  // For a smooth member given by b and c neither figure was recorded: robustness then holds the
  // exact supremum, and the absent consistency counts as 0, which is finite, so the exact value
  // alone decides.
  if (!std::isfinite(robustness) || !std::isfinite(result.consistency.value_or(0)) ||
      !std::isfinite(result.exact_robustness.value)) {
    throw std::runtime_error("the " + result.family +
                             " strategy built from these parameters has no finite ratio "
                             "(robustness " +
                             shortest_text(robustness) +
                             "): its first bids leave no room between them");
  }
  return result;
}

// Both values are checked before the functional is made from them. Without an eps the tight
// family's 1e-6 applies.
TightObjective::TightObjective(double R, std::optional<double> eps)
    : R_(R), eps_(eps.value_or(kTightEps)) {
  refuse_if(bound_problem(R_));
  refuse_if(eps_problem(eps_));
  objective_ = tight_separated_sequence_functional(R_, eps_);
}

double TightObjective::operator()(std::vector<double> P) const {
  // The shortest accepted vector is a, b and one width u, three entries.
  if (P.size() <= kPrefix) throw RequestRefused({"params", std::nullopt, kNoWidth});
  return objective_(std::move(P));
}

// The box for k comes with the same check that guards the separated search, with this objective's
// eps in the role of the search precision.
Box TightObjective::search_box(int k) const {
  SeparatedOptions search;
  search.k = k;
  search.precision = eps_;
  if (auto p = separated_search_problem(search)) {
    // The caller gave this value as eps, so the refusal must name it that way and not by the
    // search's own field.
    if (p->field == "precision") p->field = "eps";
    throw RequestRefused(std::move(*p));
  }
  return separated_search_box(k, eps_);
}

// Clamps the coordinate search's usual start into the box, so an entry of 3 in a range [0, 2]
// becomes 2, and returns it if the objective is finite there. Otherwise it makes one more attempt
// before it refuses the bound.
std::vector<double> TightObjective::start(int k) const {
  const Box box = search_box(k);
  std::vector<double> point = coordinate_search_start(box.size());
  for (std::size_t i = 0; i < box.size(); ++i) {
    point[i] = std::clamp(point[i], box[i].first, box[i].second);
  }
  if (std::isfinite((*this)(point))) return point;
  // Entry 1 is the prefix gap b; the second attempt puts it at the low end of its range and leaves
  // the other entries alone.
  point[1] = box[1].first;
  if (std::isfinite((*this)(point))) return point;
  throw RequestRefused({"R", std::nullopt,
                        "the tight construction keeps no strategy within the bound " +
                            shortest_text(R_) + " from the search's start (it lies too close " +
                            "to e for eps = " + shortest_text(eps_) + ")"});
}

}  // namespace ratiolab
