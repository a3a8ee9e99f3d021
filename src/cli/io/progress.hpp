#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <stop_token>
#include <thread>

namespace ratiolab::cli {

// How a long computation reports its advance on standard error.
enum class ProgressStyle {
  bar,    // one redrawn line with a bar, for a terminal
  lines,  // one plain line per finished value, for a log
  none,
};

// The style for standard error: a bar on a terminal, lines otherwise.
ProgressStyle progress_style_for_stderr(bool quiet, bool verbose);

// What paces the redraws of a bar while nothing finishes: wait() returns true
// after one interval, false as soon as `stop` is requested. Progress's own
// waits kHeartbeat; a test gives one that it advances itself.
class Pacer {
 public:
  virtual ~Pacer() = default;
  virtual bool wait(std::stop_token stop) = 0;
};

// Counts finished values out of a known total and reports each with the time
// spent and an estimate of the time left. The bar is also redrawn at each
// beat of its pacer (every kHeartbeat) while a value runs, so that its clock
// shows the run is alive before the first value ends. finished() may be
// called from several threads.
class Progress {
 public:
  Progress(std::ostream& out, ProgressStyle style, std::string label, std::size_t total);
  // The same, paced by `pacer`, which must outlive the Progress.
  Progress(std::ostream& out, ProgressStyle style, std::string label, std::size_t total,
           Pacer& pacer);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Records one finished value; `detail` describes it in the plain line.
  void finished(const std::string& detail);

 private:
  // Paced by `pacer`, or by a timer of its own (kHeartbeat) when it is null.
  Progress(std::ostream& out, ProgressStyle style, std::string label, std::size_t total,
           Pacer* pacer);
  void draw_bar();  // mutex_ held

  std::ostream& out_;
  ProgressStyle style_;
  std::string label_;
  std::size_t total_;
  std::size_t done_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::mutex mutex_;
  std::unique_ptr<Pacer> own_pacer_;  // unless one was given
  std::jthread heartbeat_;  // bar only; last, so that it stops first
};

// The interval between two redraws of a bar while nothing finishes.
constexpr std::chrono::milliseconds kHeartbeat{500};

// "12.3s", "4m05s", "2h03m": a duration for a progress line.
std::string format_duration(double seconds);

}  // namespace ratiolab::cli
