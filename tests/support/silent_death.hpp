#pragma once

// Death tests for routines that end the process without printing anything.

#include <unistd.h>

#include <cstdio>

namespace ratiolab::testing {

// Runs `body` with standard output sent to standard error, so that a death
// test's check that standard error is empty covers both streams.
template <class Body>
void with_stdout_on_stderr(Body body) {
  std::fflush(stdout);
  dup2(STDERR_FILENO, STDOUT_FILENO);
  body();
}

// Death-test pattern for a process that wrote nothing at all.
constexpr const char* kNothing = "^$";

}  // namespace ratiolab::testing
