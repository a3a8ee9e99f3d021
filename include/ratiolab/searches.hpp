#pragma once

#include <cstddef>
#include <functional>
#include <iostream>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ratiolab {

// Threads: the searches keep no state between calls and may run on several
// threads at once, each with its own objective, point lists and progress.

// Objective of a real list, read by constant reference.
using ListObjective = std::function<double(const std::vector<double>&)>;
// A search box: one (lower end, upper end) range per coordinate.
using Box = std::vector<std::pair<double, double>>;
// Receives a search's progress one line at a time, without the line break;
// an empty one drops the lines.
using ProgressLines = std::function<void(std::string_view line)>;

// A tolerance that is not positive (or not a number) never stops a search, so
// its iteration cap alone ends it; these are the largest caps accepted then.
inline constexpr int kMaxTernaryIterationsWithoutTolerance = 1'000'000;
inline constexpr int kMaxSweepsWithoutTolerance = 10'000;

// Minimises objective along coordinate `index` of `point` inside [a, b];
// ties are steered toward reference[index]. Returns the final bracket's middle.
// std::invalid_argument for an epsilon that is not positive together with
// more than kMaxTernaryIterationsWithoutTolerance iterations.
double ternary_search(const ListObjective& objective, std::vector<double>& point,
                      std::vector<double>& reference, int index, double a, double b,
                      int max_iterations, double epsilon);

// Where the coordinate search over n >= 2 coordinates starts: every
// coordinate at 1 but the second, at 0.001 (whatever the box).
std::vector<double> coordinate_search_start(std::size_t n);

// Cyclic coordinate descent over the box, from coordinate_search_start;
// progress lines go to `progress`.
// std::invalid_argument for a width_epsilon that is not positive, or a
// value_epsilon that is not positive with more than kMaxSweepsWithoutTolerance
// sweeps.
std::vector<double> multidimensional_ternary_search(const ListObjective& objective, Box box,
                                                    int sweeps, double value_epsilon,
                                                    double width_epsilon,
                                                    std::ostream& progress = std::cout);
// The same search, its progress lines handed to `progress` one at a time.
std::vector<double> multidimensional_ternary_search(const ListObjective& objective, Box box,
                                                    int sweeps, double value_epsilon,
                                                    double width_epsilon,
                                                    const ProgressLines& progress);

// Bisection for f(t) = c on [a, b], f monotone in the stated direction.
double dichotomy(const std::function<double(double)>& f, double c, double epsilon, double a,
                 double b, bool increasing);

// An output stream that hands each finished line to `lines` (nothing when
// `lines` is empty); a last line without a break is handed over on
// destruction. For routines that report through a stream.
class LineStream : public std::ostream {
 public:
  explicit LineStream(ProgressLines lines);
  ~LineStream() override;
  LineStream(const LineStream&) = delete;
  LineStream& operator=(const LineStream&) = delete;

 private:
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(ProgressLines lines) : lines_(std::move(lines)) {}
    void flush_partial();
    bool has_receiver() const { return static_cast<bool>(lines_); }

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;

   private:
    ProgressLines lines_;
    std::string pending_;
  };
  Buffer buffer_;
};

}  // namespace ratiolab
