#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace ratiolab {

// Whether the accumulating loop x = first, first + step, first + 2 step, ...
// moves x forward at every x in [first, last]: each x + step, rounded to the
// nearest double, lies above x. A step of exactly half the spacing of
// doubles at some x of the range is a rounding tie there, and round-half-to-
// even leaves x in place when its last bit is even; the step must exceed half
// the widest spacing (above x) over the range, which is found at one of its
// ends. A range with an end that is not finite is refused, as is a step that
// is not positive or not a number.
bool step_advances(double first, double last, double step);

// How many values the accumulating loop x = from, from + step, ... visits
// while x <= to (inclusive) or x < to. Nothing, with the reason in *problem,
// for a step that is not positive, too small to move x at every value of the
// range, or that gives more than `most` values ("the step 1e-300 gives more
// than 10000000 values"). The count follows the rounding of x + step, which
// may fall short of the step at every value and pass the estimate
// (to - from) / step.
std::optional<std::size_t> count_steps(double from, double to, double step, bool inclusive,
                                       std::size_t most, std::string* problem);

}  // namespace ratiolab
