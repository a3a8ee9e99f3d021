/*
 * Turns strategy text into a Sequence of ordered intervals and writes a Sequence back as text. The
 * readers share StrategyParser: read_strategy_file opens a path for read_strategy_descriptor,
 * which like read_strategy passes blocks to feed() and returns finish(). feed() gathers bytes in
 * pending_ up to a line break, then take_line() turns that line into at most one interval. Bad
 * content, a directory or a path that does not open raises StrategyFileError, while a failed read
 * raises std::runtime_error.
 */
#include "ratiolab/strategy_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "ratiolab/interval.hpp"
#include "numerics/number_text.hpp"

namespace ratiolab {

namespace {

constexpr const char* kMalformed =
    "expected \"lower upper\", one number or \"[ lower - upper ]\", got ";
constexpr const char* kTooFewIntervals = "a strategy needs at least two intervals, found ";
constexpr const char* kNulByte = "the line holds a NUL byte";
// The limits in this message and the next two are typed out, while the checks compare with the
// kMaxStrategy constants, so a changed limit needs both edited.
constexpr const char* kLineTooLong = "the line is longer than 4096 bytes";
constexpr const char* kTooManyIntervals = "a strategy may hold at most 10000000 intervals";
constexpr const char* kFileTooLarge = "the strategy is larger than 1073741824 bytes";
constexpr const char* kDirectory = "is a directory";
constexpr const char* kCannotOpen = "cannot be opened: ";
constexpr const char* kReadError = ": read error: ";
constexpr const char* kNotFiniteEnd = "write_strategy: an interval end is not a finite number";

constexpr std::size_t kChunk = 65536;

std::vector<std::string> split_blanks(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::string trimmed(const std::string& text) {
  // The '\r' of a CRLF line counts as blank, so such lines parse like the others.
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && blank(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && blank(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

// Takes the text in pieces of any size, line by line, within the limits.
class StrategyParser {
 public:
  explicit StrategyParser(std::string name) : name_(std::move(name)) {}

  // A block may end anywhere, even inside a number: the unfinished tail waits in pending_ for the
  // next call.
  void feed(const char* data, std::size_t size) {
    size_read_ += size;
    if (size_read_ > kMaxStrategyFileSize) {
      throw StrategyFileError(name_, kFileTooLarge);
    }
    // Line by line: each piece up to the next break is checked and kept.
    const char* const end = data + size;
    for (const char* start = data; start < end;) {
      const auto* stop = static_cast<const char*>(std::memchr(start, '\n', end - start));
      const char* const piece_end = stop != nullptr ? stop : end;
      const auto length = static_cast<std::size_t>(piece_end - start);
      // line_number_ counts finished lines, so the line being gathered is line_number_ + 1.
      if (std::memchr(start, '\0', length) != nullptr) {
        throw StrategyFileError(where(line_number_ + 1), kNulByte);
      }
      // pending_ never exceeds the limit, so the subtraction cannot wrap. With a limit of 4096 and
      // 4000 bytes pending, a piece of 96 passes and one of 97 is refused before it is stored.
      if (length > kMaxStrategyLineLength - pending_.size()) {
        throw StrategyFileError(where(line_number_ + 1), kLineTooLong);
      }
      pending_.append(start, length);
      if (stop == nullptr) {
        break;
      }
      take_line();
      start = stop + 1;
    }
  }

  // Call it once, after the last feed(): the sequence is moved out of the parser.
  Sequence finish() {
    if (!pending_.empty()) {
      take_line();  // a last line without its break
    }
    if (strategy_.count < 2) {
      throw StrategyFileError(name_, kTooFewIntervals + std::to_string(strategy_.count));
    }
    return std::move(strategy_);
  }

 private:
  std::string where(std::size_t number) const { return name_ + ":" + std::to_string(number); }

  double number(const std::string& at, const std::string& word) const {
    std::string problem;
    const std::optional<double> value = parse_finite_number(word, &problem);
    if (!value) {
      throw StrategyFileError(at, problem);
    }
    return *value;
  }

  void take_line() {
    ++line_number_;
    std::string line;
    // The swap empties pending_ before the early return below; otherwise a blank or comment line
    // would run into the next one.
    line.swap(pending_);
    const std::string content = trimmed(line.substr(0, line.find('#')));
    if (content.empty()) {
      return;
    }
    const std::string at = where(line_number_);
    const std::string malformed = kMalformed + quoted(content);
    std::vector<std::string> words;
    if (content.front() == '[') {
      if (content.back() != ']') throw StrategyFileError(at, malformed);
      // A lone "[" has failed the check above, so size() - 2 cannot wrap. "[1 - 2]" splits into
      // three words, but "[1-2]" is a single word and is refused: the dash needs blanks around it.
      words = split_blanks(content.substr(1, content.size() - 2));
      if (words.size() != 3 || words[1] != "-") throw StrategyFileError(at, malformed);
      words.erase(words.begin() + 1);
    } else {
      words = split_blanks(content);
      if (words.size() != 1 && words.size() != 2) throw StrategyFileError(at, malformed);
    }
    // With one word, front() and back() are the same, so "3" gives 3 for both ends.
    const double lower = number(at, words.front());
    const double upper = number(at, words.back());
    if (!(lower <= upper)) {
      throw StrategyFileError(at, "the lower end " + shortest_text(lower) +
                                      " is above the upper end " + shortest_text(upper));
    }
    if (strategy_.count > 0) {
      const double previous = strategy_.intervals.back().upper;
      // Intervals may touch but not overlap: after one ending at 2, a start of 2 passes and 1.5 is
      // refused.
      if (!(lower >= previous)) {
        throw StrategyFileError(at, "the interval starts at " + shortest_text(lower) +
                                        ", before the previous one ends (" +
                                        shortest_text(previous) + ")");
      }
    }
    if (static_cast<std::size_t>(strategy_.count) >= kMaxStrategyIntervals) {
      throw StrategyFileError(at, kTooManyIntervals);
    }
    strategy_.add_interval(words.size() == 1 ? Interval(lower) : Interval(lower, upper));
  }

  std::string name_;
  std::string pending_;
  std::size_t line_number_ = 0;
  std::size_t size_read_ = 0;
  Sequence strategy_;
};

[[noreturn]] void read_failed(const std::string& name, int error) {
  throw std::runtime_error(name + kReadError + std::strerror(error));
}

// Closes the descriptor it holds.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

// The base is initialised first and copies both strings into the message; only then are they moved
// into the members.
StrategyFileError::StrategyFileError(std::string where, std::string reason)
    : std::invalid_argument(where + ": " + reason),
      where_(std::move(where)),
      reason_(std::move(reason)) {}

Sequence read_strategy(std::istream& in, const std::string& name) {
  StrategyParser parser(name);
  std::vector<char> buffer(kChunk);
  while (in) {
    // A short last block sets eofbit and failbit, which ends the loop, but gcount() still tells
    // how many bytes to feed.
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (in.bad()) {
      read_failed(name, errno != 0 ? errno : EIO);
    }
    parser.feed(buffer.data(), got);
  }
  return parser.finish();
}

// Reads from the descriptor's current offset and leaves it open; closing it is up to the caller.
Sequence read_strategy_descriptor(int fd, const std::string& name) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    read_failed(name, errno);
  }
  // Opening a directory with O_RDONLY succeeds and only read() would fail, so this check reports
  // it as a StrategyFileError instead of a read error.
  if (S_ISDIR(status.st_mode)) {
    throw StrategyFileError(name, kDirectory);
  }
  StrategyParser parser(name);
  std::vector<char> buffer(kChunk);
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      read_failed(name, errno);
    }
    if (got == 0) break;
    parser.feed(buffer.data(), static_cast<std::size_t>(got));
  }
  return parser.finish();
}

Sequence read_strategy_file(const std::string& path) {
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) {
    throw StrategyFileError(path, kCannotOpen + std::string(std::strerror(errno)));
  }
  return read_strategy_descriptor(file.get(), path);
}

void write_strategy(std::ostream& out, const Sequence& strategy) {
  out << strategy_text(strategy);
}

// The whole text is built before write_strategy sends any of it, so an infinite or NaN end leaves
// the stream untouched. An interval from 3 to 3 becomes "[ 3 - 3 ]", a form take_line() accepts,
// and the shortest digits read back as the same doubles.
std::string strategy_text(const Sequence& strategy) {
  std::string text;
  for (const Interval& iv : strategy.intervals) {
    if (!std::isfinite(iv.lower) || !std::isfinite(iv.upper)) {
      throw std::invalid_argument(kNotFiniteEnd);
    }
    text += "[ " + shortest_text(iv.lower) + " - " + shortest_text(iv.upper) + " ]\n";
  }
  return text;
}

}  // namespace ratiolab
