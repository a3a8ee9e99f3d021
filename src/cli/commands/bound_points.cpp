/*
 * Computes lower bounds for a list of robustness values, either in this process or shared over the
 * ranks of a cluster, and reduces each one to a flat BoundSummary. On a cluster a summary travels
 * as a packed string: the computing rank packs it, and the receiving side unpacks it for the
 * progress line and again for the results. Values of a front take the same route, converted to a
 * summary and back. The packing and unpacking functions share one fixed order of numbers, so they
 * must change together.
 */
#include "cli/commands/bound_points.hpp"

#include <iostream>
#include <sstream>
#include <utility>

#include "cli/io/progress.hpp"
#include "dist/cluster.hpp"

namespace ratiolab::cli {

namespace {

BoundSummary summary_of(const BoundPoint& point) {
  const ConsistencyBound& b = point.bound;
  // Positional initialisation: the values follow the declaration order of BoundSummary's members,
  // with the families left empty for the loop below.
  BoundSummary s{b.R, b.bound, b.solver_value, b.size, b.rounds, b.solve_seconds + b.proof_seconds,
                 {}};
  for (const FamilyConsistency& f : point.families) {
    // The comparison with R is settled here and kept as a flag, so best() gives the same answer
    // after a trip between ranks.
    s.families.push_back({f.family, f.robustness, f.consistency, f.within(b.R)});
  }
  return s;
}

// Of a front's lp-bound value: no families, no solver value.
BoundSummary summary_of(const FrontBound& b) {
  BoundSummary s;
  s.R = b.R;
  s.bound = b.bound;
  s.size.columns = b.columns;
  s.seconds = b.seconds;
  return s;
}

std::string detail(const BoundSummary& s) {
  std::ostringstream text;
  // The stream's default precision gives six significant digits, enough for a progress line but
  // not for the proven value itself.
  text << "R=" << s.R << " bound=" << s.bound;
  if (const FamilySummary* best = s.best()) {
    text << " " << best->family << "=" << best->consistency;
  }
  text << " (" << s.size.columns << " columns, " << format_duration(s.seconds) << ")";
  return text.str();
}

// A summary as the bytes a rank sends: its numbers bit for bit, the
// families' names as lines of the text.
std::string pack_summary(const BoundSummary& s) {
  // Counts travel as doubles, which hold integers exactly up to 2^53.
  dist::Packet packet{
      {s.R, s.bound, s.solver_value, static_cast<double>(s.size.cells),
       static_cast<double>(s.size.rows), static_cast<double>(s.size.columns),
       static_cast<double>(s.size.nonzeros), static_cast<double>(s.rounds), s.seconds},
      {}};
  for (const FamilySummary& f : s.families) {
    packet.numbers.insert(packet.numbers.end(),
                          {f.robustness, f.consistency, f.within ? 1.0 : 0.0});
    // The newline ends each name, so a family name must not contain one.
    packet.text += f.family + '\n';
  }
  return dist::pack(packet);
}

// Nine fixed numbers, then three per family: the second family's robustness, consistency and flag
// sit at 12, 13 and 14.
constexpr std::size_t kSummaryNumbers = 9;
constexpr std::size_t kFamilyNumbers = 3;

BoundSummary unpack_summary(const std::string& bytes) {
  const dist::Packet packet = dist::unpack(bytes);
  const std::vector<double>& x = packet.numbers;
  BoundSummary s{x.at(0),
                 x.at(1),
                 x.at(2),
                 {static_cast<std::size_t>(x.at(3)), static_cast<std::size_t>(x.at(4)),
                  static_cast<std::size_t>(x.at(5)), static_cast<std::size_t>(x.at(6))},
                 static_cast<int>(x.at(7)),
                 x.at(8),
                 {}};
  std::istringstream names(packet.text);
  std::string name;
  // The names set how many families are read; empty text gives none, and at() throws if the
  // numbers run short.
  for (std::size_t at = kSummaryNumbers; std::getline(names, name); at += kFamilyNumbers) {
    s.families.push_back({name, x.at(at), x.at(at + 1), x.at(at + 2) != 0});
  }
  return s;
}

}  // namespace

std::string bound_detail(const FrontBound& bound) { return detail(summary_of(bound)); }

std::optional<std::vector<FrontBound>> ClusterBoundSpread::spread(
    std::size_t count, std::size_t jobs, const std::function<FrontBound(std::size_t)>& value,
    const std::function<void(std::size_t, const FrontBound&)>& arrived) {
  const auto unpacked = [](const std::string& bytes) {
    const BoundSummary s = unpack_summary(bytes);
    // Only these four fields survive the trip; a new member of FrontBound needs a place in the
    // summary and its packing too.
    return FrontBound{s.R, s.bound, s.size.columns, s.seconds};
  };
  const auto compute = [&](std::size_t i) { return pack_summary(summary_of(value(i))); };
  const auto on_result = [&](std::size_t i, const std::string& bytes) {
    arrived(i, unpacked(bytes));
  };
  const std::vector<std::string> results = cluster_.for_each_index(count, jobs, compute, on_result);
  if (cluster_.rank() != 0) return std::nullopt;
  std::vector<FrontBound> bounds;
  bounds.reserve(results.size());
  for (const std::string& bytes : results) bounds.push_back(unpacked(bytes));
  return bounds;
}

const FamilySummary* BoundSummary::best() const {
  const FamilySummary* best = nullptr;
  for (const FamilySummary& f : families) {
    // The strict comparison keeps the earlier family on a tie. The pointer refers into families,
    // so it lasts only as long as that vector is unchanged.
    if (f.within && (best == nullptr || f.consistency < best->consistency)) best = &f;
  }
  return best;
}

std::vector<BoundSummary> compute_bound_points(const BoundRequest& request,
                                               const std::string& label, bool quiet) {
  Progress progress(std::cerr, progress_style_for_stderr(quiet, false), label,
                    request.R.size());
  std::vector<BoundSummary> summaries;
  if (dist::Cluster* cluster = dist::sharing_cluster()) {
    // Under mpirun the ranks share the values; the first rank gathers them.
    const auto compute = [&](std::size_t i) {
      return pack_summary(summary_of(bound_point(request.R[i], request)));
    };
    // The index is ignored: progress only counts arrivals, whatever their order.
    const auto arrived = [&](std::size_t, const std::string& bytes) {
      progress.finished(detail(unpack_summary(bytes)));
    };
    for (const std::string& bytes :
         cluster->for_each_index(request.R.size(), request.workers(), compute, arrived)) {
      summaries.push_back(unpack_summary(bytes));
    }
    return summaries;
  }
  BoundRunCallbacks callbacks;
  callbacks.on_point = [&progress](std::size_t, const BoundPoint& point) {
    progress.finished(detail(summary_of(point)));
  };
  for (const BoundPoint& point : run(request, callbacks)) summaries.push_back(summary_of(point));
  return summaries;
}

}  // namespace ratiolab::cli
