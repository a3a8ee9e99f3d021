#pragma once

#include <cstddef>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>

#include "ratiolab/sequence.hpp"

namespace ratiolab {

// Strategy files: one interval per line, "lower upper", one number for a
// point bid, or the "[ lower - upper ]" form in which a sequence prints; "#"
// starts a comment. Numbers are finite doubles; the intervals come in order
// and do not overlap; a strategy holds at least two.

// Limits, so that a hostile input cannot grow memory without bound.
inline constexpr std::size_t kMaxStrategyLineLength = 4096;        // bytes, break excluded
inline constexpr std::size_t kMaxStrategyIntervals = 10'000'000;
inline constexpr std::size_t kMaxStrategyFileSize = std::size_t{1} << 30;  // 1 GiB

// A strategy text refused: `where` is "NAME:LINE", or "NAME" for the whole
// text, and `reason` says why; what() is "where: reason".
class StrategyFileError : public std::invalid_argument {
 public:
  StrategyFileError(std::string where, std::string reason);
  const std::string& where() const { return where_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string where_;
  std::string reason_;
};

// A strategy that could not be read (a read error): std::runtime_error
// "NAME: read error: REASON" from the readers below.

// Reads a strategy from `in`; `name` names it in the errors.
Sequence read_strategy(std::istream& in, const std::string& name);
// Reads a strategy from the open descriptor fd (not closed).
Sequence read_strategy_descriptor(int fd, const std::string& name);
// Reads the file at `path`; a directory is refused ("is a directory"), as is
// a file that cannot be opened.
Sequence read_strategy_file(const std::string& path);

// One "[ lower - upper ]" line per interval, each end the shortest text that
// reads back as the same double, so that the readers give back the very same
// intervals. std::invalid_argument for an end that is not finite.
void write_strategy(std::ostream& out, const Sequence& strategy);
std::string strategy_text(const Sequence& strategy);

}  // namespace ratiolab
