#pragma once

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

}  // namespace ratiolab
