#pragma once

// Arb's balls and floating-point numbers with the lifetime of C++ objects,
// for the units of the certified level.

#include <arb.h>

#include <cstddef>
#include <memory>

namespace ratiolab {

// An Arb ball with the lifetime of a C++ object.
class Ball {
 public:
  Ball() { arb_init(value_); }
  explicit Ball(double x) {
    arb_init(value_);
    arb_set_d(value_, x);
  }
  ~Ball() { arb_clear(value_); }
  Ball(const Ball&) = delete;
  Ball& operator=(const Ball&) = delete;
  operator arb_ptr() { return value_; }
  operator arb_srcptr() const { return value_; }

 private:
  arb_t value_;
};

// An Arb floating-point number, for the bounds of balls.
class Bound {
 public:
  Bound() { arf_init(value_); }
  ~Bound() { arf_clear(value_); }
  Bound(const Bound&) = delete;
  Bound& operator=(const Bound&) = delete;
  operator arf_ptr() { return value_; }
  operator arf_srcptr() const { return value_; }

 private:
  arf_t value_;
};

// n Arb balls, set to 0.
class Balls {
 public:
  explicit Balls(std::size_t n) : n_(static_cast<slong>(n)), values_(_arb_vec_init(n_)) {}
  ~Balls() { _arb_vec_clear(values_, n_); }
  Balls(const Balls&) = delete;
  Balls& operator=(const Balls&) = delete;
  arb_ptr operator[](std::size_t i) { return values_ + i; }
  arb_srcptr operator[](std::size_t i) const { return values_ + i; }

 private:
  slong n_;
  arb_ptr values_;
};

// n Arb floating-point numbers, set to 0.
class Bounds {
 public:
  explicit Bounds(std::size_t n) : n_(n), values_(std::make_unique<arf_struct[]>(n)) {
    for (std::size_t i = 0; i < n_; ++i) arf_init(&values_[i]);
  }
  ~Bounds() {
    for (std::size_t i = 0; i < n_; ++i) arf_clear(&values_[i]);
  }
  Bounds(const Bounds&) = delete;
  Bounds& operator=(const Bounds&) = delete;
  arf_ptr operator[](std::size_t i) { return &values_[i]; }
  arf_srcptr operator[](std::size_t i) const { return &values_[i]; }

 private:
  std::size_t n_;
  std::unique_ptr<arf_struct[]> values_;
};

}  // namespace ratiolab
