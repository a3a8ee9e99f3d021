#include "bounds/bound_lp.hpp"

#include <ClpEventHandler.hpp>
#include <ClpSimplex.hpp>
#include <ClpSolve.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace ratiolab {

namespace {

// Simplex iterations at most per solve, beyond the rows and columns: far
// more than the method takes, so that only a solver caught in a loop stops.
constexpr int kIterationsPerLine = 100;
constexpr int kIterationsAtLeast = 100000;
constexpr double kDualTolerance = 1e-9;

// The rows, in order (see bound_lp.hpp).
struct Rows {
  int n;
  int past() const { return 0; }
  int count(int cell) const { return 1 + cell; }
  int moment(int cell) const { return 1 + n + cell; }
  int chain(int point) const { return 1 + 2 * n + point; }
  int atom(int point) const { return 2 + 3 * n + point; }
  int density(int cell) const { return 3 + 4 * n + cell; }
  int total() const { return 3 + 5 * n; }
};

// A column of consecutive bids at the corners of two cells.
struct Corner {
  int from;
  int to;
  bool from_end;
  bool to_end;
};

// Calls visit(step) for the steps of the first LP: between bids at most
// `gap` apart (from the upper end of the earlier cell to the lower end of
// the later one), and within every cell.
template <class Visit>
void for_each_first_step(const std::vector<double>& g, double gap, Visit visit) {
  const int n = static_cast<int>(g.size()) - 1;
  for (int j = 0; j <= n && g[static_cast<std::size_t>(j)] - g[0] <= gap; ++j) {
    visit(BoundStep{kBelowWindow, j});
  }
  for (int i = 0; i < n; ++i) {
    const double end = g[static_cast<std::size_t>(i) + 1];
    visit(BoundStep{i, i});
    for (int j = i + 1; j <= n && g[static_cast<std::size_t>(j)] - end <= gap; ++j) {
      visit(BoundStep{i, j});
    }
  }
}

// The corners of a step: both ends of each cell, one place below and past
// the window; within a cell, from its lower end to its upper end only (the
// other vertices of s < t cost at least 0).
template <class Visit>
void for_each_corner(BoundStep step, int n, Visit visit) {
  if (step.from == step.to) {
    visit(Corner{step.from, step.to, false, true});
    return;
  }
  const int from_ends = step.from == kBelowWindow ? 1 : 2;
  const int to_ends = step.to == n ? 1 : 2;
  for (int s = 0; s < from_ends; ++s) {
    for (int t = 0; t < to_ends; ++t) visit(Corner{step.from, step.to, s == 1, t == 1});
  }
}

int corner_count(BoundStep step, int n) {
  int count = 0;
  for_each_corner(step, n, [&](const Corner&) { ++count; });
  return count;
}

// Nonzeros of a pair column at most (past or count, moment, chain, density,
// and the earlier cell's count and moment).
constexpr std::size_t kEntriesPerPair = 6;

// Stops the simplex when asked to.
class StopHandler : public ClpEventHandler {
 public:
  explicit StopHandler(const std::function<bool()>* const* should_stop)
      : should_stop_(should_stop) {}
  ClpEventHandler* clone() const override { return new StopHandler(*this); }
  int event(Event which) override {
    if (which != endOfIteration) return -1;
    const std::function<bool()>* ask = *should_stop_;
    return ask != nullptr && *ask && (*ask)() ? 0 : -1;
  }

 private:
  const std::function<bool()>* const* should_stop_;
};

}  // namespace

struct BoundLp::Model {
  double R;
  std::vector<double> grid;
  int n;
  int zero;
  Rows rows;
  ClpSimplex simplex;
  std::vector<Corner> corners;  // of the pair columns, after the n + 1 ratio columns
  std::vector<char> present;    // steps the LP has, (from + 1) * (n + 1) + to
  std::size_t nonzeros = 0;
  bool solved = false;
  const std::function<bool()>* should_stop = nullptr;  // during a solve

  std::size_t step_index(BoundStep s) const {
    return static_cast<std::size_t>(s.from + 1) * static_cast<std::size_t>(n + 1) +
           static_cast<std::size_t>(s.to);
  }
  double at(int k) const { return grid[static_cast<std::size_t>(k)]; }
  double width(int cell) const { return at(cell + 1) - at(cell); }

  // The entries of a pair column, rows increasing and merged.
  void pair_entries(const Corner& c, std::vector<std::pair<int, double>>& e) const {
    e.clear();
    const double t = c.to == n ? at(n) : at(c.to + (c.to_end ? 1 : 0));
    if (c.to == n) {
      e.emplace_back(rows.past(), 1.0);
    } else {
      e.emplace_back(rows.count(c.to), -1.0);
      e.emplace_back(rows.moment(c.to), -std::exp(t - at(c.to)));
    }
    if (c.from == kBelowWindow) {
      e.emplace_back(rows.chain(0), -std::exp(t - at(0)));
    } else {
      const double s = at(c.from + (c.from_end ? 1 : 0));
      e.emplace_back(rows.count(c.from), 1.0);
      e.emplace_back(rows.moment(c.from), std::exp(s - at(c.from)));
      e.emplace_back(rows.chain(c.from + 1), -std::exp(t - at(c.from + 1)));
      if (!c.from_end) {
        // Paid at every target of the cell: its part of the cell's average.
        e.emplace_back(rows.density(c.from),
                       2 * std::exp(t - at(c.from)) / (std::exp(width(c.from)) + 1));
      }
    }
    std::sort(e.begin(), e.end());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < e.size(); ++i) {
      if (kept > 0 && e[kept - 1].first == e[i].first) {
        e[kept - 1].second += e[i].second;
      } else {
        e[kept++] = e[i];
      }
    }
    e.resize(kept);
    std::erase_if(e, [](const std::pair<int, double>& x) { return x.second == 0; });
  }

  // Appends the columns of the corners (already marked present).
  void add_columns(const std::vector<Corner>& added) {
    std::vector<CoinBigIndex> starts{0};
    std::vector<int> index;
    std::vector<double> value;
    std::vector<std::pair<int, double>> entries;
    for (const Corner& c : added) {
      pair_entries(c, entries);
      for (const auto& [row, v] : entries) {
        index.push_back(row);
        value.push_back(v);
      }
      starts.push_back(static_cast<CoinBigIndex>(index.size()));
    }
    const std::vector<double> lower(added.size(), 0.0);
    const std::vector<double> upper(added.size(), COIN_DBL_MAX);
    const std::vector<double> objective(added.size(), 0.0);
    simplex.addColumns(static_cast<int>(added.size()), lower.data(), upper.data(), objective.data(),
                       starts.data(), index.data(), value.data());
    corners.insert(corners.end(), added.begin(), added.end());
    nonzeros += index.size();
  }

  void collect(BoundStep step, std::vector<Corner>& added) {
    present[step_index(step)] = 1;
    for_each_corner(step, n, [&](const Corner& c) { added.push_back(c); });
  }
};

BoundLp::BoundLp(double R, std::vector<double> grid, double first_gap)
    : model_(std::make_unique<Model>()) {
  Model& m = *model_;
  m.R = R;
  m.grid = std::move(grid);
  m.n = static_cast<int>(m.grid.size()) - 1;
  m.zero = static_cast<int>(std::find(m.grid.begin(), m.grid.end(), 0.0) - m.grid.begin());
  m.rows = Rows{m.n};
  m.present.assign(static_cast<std::size_t>(m.n + 2) * static_cast<std::size_t>(m.n + 1), 0);
  m.simplex.setLogLevel(0);
  // Reduced costs this close to 0 leave the certificate short by about as
  // much relative to the bound; the default 1e-7 shows in the proof.
  m.simplex.setDualTolerance(kDualTolerance);

  // The rows' bounds, and the ratio columns s_0 ... s_n.
  const int row_count = m.rows.total();
  std::vector<double> row_lower(static_cast<std::size_t>(row_count), 0.0);
  std::vector<double> row_upper(static_cast<std::size_t>(row_count), 0.0);
  row_lower[0] = row_upper[0] = 1;
  for (int k = 0; k <= m.n; ++k) {
    row_lower[static_cast<std::size_t>(m.rows.atom(k))] = -COIN_DBL_MAX;
    row_upper[static_cast<std::size_t>(m.rows.atom(k))] = R;
  }
  for (int k = 0; k < m.n; ++k) {
    row_lower[static_cast<std::size_t>(m.rows.density(k))] = -COIN_DBL_MAX;
    row_upper[static_cast<std::size_t>(m.rows.density(k))] = R;
  }
  std::vector<CoinBigIndex> starts{0};
  std::vector<int> index;
  std::vector<double> value;
  std::vector<double> objective;
  for (int k = 0; k <= m.n; ++k) {
    index.push_back(m.rows.chain(k));
    value.push_back(1);
    if (k < m.n) {
      index.push_back(m.rows.chain(k + 1));
      value.push_back(-std::exp(-m.width(k)));
    }
    index.push_back(m.rows.atom(k));
    value.push_back(1);
    if (k < m.n) {
      index.push_back(m.rows.density(k));
      value.push_back(2 / (std::exp(m.width(k)) + 1));
    }
    starts.push_back(static_cast<CoinBigIndex>(index.size()));
    objective.push_back(k == m.zero ? 1 : 0);
  }
  const std::vector<double> lower(static_cast<std::size_t>(m.n + 1), 0.0);
  const std::vector<double> upper(static_cast<std::size_t>(m.n + 1), COIN_DBL_MAX);
  m.simplex.loadProblem(m.n + 1, row_count, starts.data(), index.data(), value.data(), lower.data(),
                        upper.data(), objective.data(), row_lower.data(), row_upper.data());
  m.nonzeros = index.size();

  std::vector<Corner> added;
  for_each_first_step(m.grid, first_gap, [&](BoundStep step) { m.collect(step, added); });
  m.add_columns(added);
}

BoundLp::~BoundLp() = default;

bool BoundLp::add_step(BoundStep step) {
  Model& m = *model_;
  if (m.present[m.step_index(step)] != 0) return false;
  std::vector<Corner> added;
  m.collect(step, added);
  m.add_columns(added);
  return true;
}

double BoundLp::solve(const std::function<bool()>& should_stop) {
  Model& m = *model_;
  m.should_stop = &should_stop;
  const StopHandler handler(&m.should_stop);
  m.simplex.passInEventHandler(&handler);
  m.simplex.setMaximumIterations(kIterationsPerLine *
                                     (m.simplex.numberRows() + m.simplex.numberColumns()) +
                                 kIterationsAtLeast);
  if (!m.solved) {
    ClpSolve options;
    options.setSolveType(ClpSolve::useBarrier);
    // CLP would otherwise put its own SIGINT handler in place for the solve
    // and put back the one it found: from two threads at once the one left is
    // CLP's, which swallows every later Ctrl-C (Python's included) and stops a
    // model long gone. A cancel reaches the solve through the event handler.
    options.setSpecialOption(2, 1);
    m.simplex.initialSolve(options);
  } else {
    m.simplex.primal();
  }
  m.should_stop = nullptr;
  const int status = m.simplex.status();
  if (status == 5) throw BoundCancelled();
  if (status != 0) {
    static const char* const kStatus[] = {"optimal", "primal infeasible", "dual infeasible",
                                          "stopped at its iteration limit", "stopped on errors"};
    const std::string what = status >= 0 && status < 5 ? kStatus[status] : "status unknown";
    throw BoundFailed("consistency bound: the LP solver (CLP) ended " + what +
                      (status == 1 ? ": no strategy side keeps the ratio at most R on the window"
                                   : std::string()));
  }
  m.solved = true;
  return m.simplex.objectiveValue();
}

BoundCertificate BoundLp::certificate() const {
  const Model& m = *model_;
  const double* y = m.simplex.dualRowSolution();
  const auto n = static_cast<std::size_t>(m.n);
  BoundCertificate c;
  c.R = m.R;
  c.grid = m.grid;
  c.top = y[m.rows.past()];
  c.atoms.resize(n + 1);
  c.densities.resize(n);
  c.offsets.resize(n);
  c.slopes.resize(n);
  // The rows are scaled to ratios: a row divided by a scale has the dual of
  // the unscaled row times it.
  for (int k = 0; k <= m.n; ++k) {
    c.atoms[static_cast<std::size_t>(k)] = -y[m.rows.atom(k)] * std::exp(-m.at(k));
  }
  for (int k = 0; k < m.n; ++k) {
    const auto uk = static_cast<std::size_t>(k);
    c.offsets[uk] = -y[m.rows.count(k)];
    c.slopes[uk] = -y[m.rows.moment(k)] * std::exp(-m.at(k));
    // The cell's average weighs e^x by 2 / (e^(2 g_(k+1)) - e^(2 g_k)).
    c.densities[uk] =
        -y[m.rows.density(k)] * 2 * std::exp(-2 * m.at(k)) / std::expm1(2 * m.width(k));
  }
  return c;
}

BoundStrategy BoundLp::strategy() const {
  const Model& m = *model_;
  const double* x = m.simplex.primalColumnSolution();
  BoundStrategy s;
  s.grid = m.grid;
  s.ratios.assign(x, x + m.n + 1);
  for (std::size_t i = 0; i < m.corners.size(); ++i) {
    const double mass = x[static_cast<std::size_t>(m.n) + 1 + i];
    if (mass > 0) {
      const Corner& c = m.corners[i];
      s.pairs.push_back({c.from, c.to, c.from_end, c.to_end, mass});
    }
  }
  return s;
}

LpSize BoundLp::size() const {
  const Model& m = *model_;
  return {static_cast<std::size_t>(m.n), static_cast<std::size_t>(m.simplex.numberRows()),
          static_cast<std::size_t>(m.simplex.numberColumns()), m.nonzeros};
}

LpSize bound_lp_size(const std::vector<double>& grid, double first_gap) {
  const int n = static_cast<int>(grid.size()) - 1;
  LpSize size{static_cast<std::size_t>(n), static_cast<std::size_t>(Rows{n}.total()),
              static_cast<std::size_t>(n) + 1, 4 * static_cast<std::size_t>(n) + 2};
  for_each_first_step(grid, first_gap, [&](BoundStep step) {
    const auto corners = static_cast<std::size_t>(corner_count(step, n));
    size.columns += corners;
    size.nonzeros += corners * kEntriesPerPair;
  });
  return size;
}

double first_gap_length(double R, double gap) { return std::log(R) + gap; }

}  // namespace ratiolab
