#pragma once

#include <sys/types.h>

#include <string>

namespace ratiolab::cli {

// What an interrupted run leaves behind is removed on SIGINT, SIGTERM or
// SIGHUP: the handler unlinks the registered files, removes the registered
// (empty) directories, stops the registered child and then
// ends the process by the same signal. The registry is a fixed table, so
// that the handler only reads memory and calls async-signal-safe functions.
class InterruptCleanup {
 public:
  // Registers a path to remove on a signal; returns its slot, or -1 when the
  // table is full or the path too long (it is then only removed normally).
  static int add(const std::string& path, bool directory);
  // Forgets a slot (-1 is ignored): the path was removed or is to stay.
  static void forget(int slot);
  // The child process to stop on a signal; 0 for none.
  static void set_child(pid_t child);
};

}  // namespace ratiolab::cli
