#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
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

// What paces the redraws of a bar, and the heartbeat lines, while nothing
// finishes: wait() returns true after one interval, false as soon as `stop`
// is requested. Progress's own waits kHeartbeat for a bar, kLineBeat for
// lines; a test gives one that it advances itself.
class Pacer {
 public:
  virtual ~Pacer() = default;
  virtual bool wait(std::stop_token stop) = 0;
};

// Counts finished values out of a known total and reports each with the time
// spent and an estimate of the time left. The bar is also redrawn at each
// beat of its pacer (every kHeartbeat) while a value runs, so that its clock
// shows the run is alive before the first value ends; in lines, a beat
// (every kLineBeat) that finds no line written since the beat before writes
// one, "separated 3/27: running (elapsed 40.0s)", so that a log never goes
// longer than two beats without a line. finished() may be called from
// several threads.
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
  void draw_bar();   // mutex_ held
  void beat_line();  // mutex_ held

  std::ostream& out_;
  ProgressStyle style_;
  std::string label_;
  std::size_t total_;
  std::size_t done_ = 0;
  bool wrote_since_beat_ = false;  // lines: a line since the last beat
  std::chrono::steady_clock::time_point start_;
  std::mutex mutex_;
  std::unique_ptr<Pacer> own_pacer_;  // unless one was given
  std::jthread heartbeat_;  // bar only; last, so that it stops first
};

// The interval between two redraws of a bar while nothing finishes.
constexpr std::chrono::milliseconds kHeartbeat{500};
// The interval between two beats of the lines: a line at least every 10 s.
constexpr std::chrono::milliseconds kLineBeat{5000};

// "12.3s", "4m05s", "2h03m": a duration for a progress line.
std::string format_duration(double seconds);

// Estimated wall times from which a run announces its cost before it starts:
// always from kCostNoticeSeconds, and under --quiet from kQuietCostNoticeSeconds.
constexpr double kCostNoticeSeconds = 10;
constexpr double kQuietCostNoticeSeconds = 60;

// The line announcing a run of `label` estimated at `seconds` of computation
// on one core, shared by `workers`: "separated: this run may take up to
// about 2m30s on 4 workers (SIZE; about 10m00s on one core)"; nothing when
// its wall time stays below the threshold.
std::optional<std::string> cost_notice(const std::string& label, double seconds,
                                       std::size_t workers, bool quiet, const std::string& size);
// Writes that notice, when there is one, as one line to `out`.
void announce_cost(std::ostream& out, const std::string& label, double seconds,
                   std::size_t workers, bool quiet, const std::string& size);

}  // namespace ratiolab::cli
