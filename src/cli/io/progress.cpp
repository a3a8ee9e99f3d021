/*
 * Shows how many of a known number of steps are done, as a bar redrawn in place or as one line per
 * step, with the time elapsed and an estimate of the time left. In the bar style a background
 * thread redraws at each beat, so the clock moves on while a step is running. That thread and
 * finished() share the count and the stream under one mutex, and the destructor joins the thread
 * before it ends the bar's line.
 */
#include "cli/io/progress.hpp"

#include <unistd.h>

#include <cmath>
#include <condition_variable>
#include <cstdio>

namespace ratiolab::cli {

namespace {

constexpr int kBarWidth = 30;

// A beat every kHeartbeat, cut short by a stop.
class HeartbeatTimer final : public Pacer {
 public:
  // Returns true when a beat is due and false once a stop is requested. The predicate is
  // constantly false, so a spurious wake-up does not shorten the beat; the stop token wakes the
  // wait by itself.
  bool wait(std::stop_token stop) override {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_for(lock, stop, kHeartbeat, [] { return false; });
    return !stop.stop_requested();
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any wake_;
};

}  // namespace

ProgressStyle progress_style_for_stderr(bool quiet, bool verbose) {
  if (quiet) return ProgressStyle::none;
  // The search's own lines would break a redrawn bar.
  if (verbose || isatty(STDERR_FILENO) == 0) return ProgressStyle::lines;
  return ProgressStyle::bar;
}

// Rounding comes before splitting into units, so 119.7 gives 120 and "2m00s", not "1m60s"; 3700
// gives 62 minutes and "1h02m".
std::string format_duration(double seconds) {
  char text[32];
  if (seconds < 60) {
    std::snprintf(text, sizeof text, "%.1fs", seconds);
  } else if (seconds < 3600) {
    const long whole = std::lround(seconds);
    std::snprintf(text, sizeof text, "%ldm%02lds", whole / 60, whole % 60);
  } else {
    const long minutes = std::lround(seconds / 60);
    std::snprintf(text, sizeof text, "%ldh%02ldm", minutes / 60, minutes % 60);
  }
  return text;
}

Progress::Progress(std::ostream& out, ProgressStyle style, std::string label, std::size_t total)
    : Progress(out, style, std::move(label), total, nullptr) {}

Progress::Progress(std::ostream& out, ProgressStyle style, std::string label, std::size_t total,
                   Pacer& pacer)
    : Progress(out, style, std::move(label), total, &pacer) {}

// A total of 0 turns the display off, which also keeps draw_bar() from dividing by zero. A pacer
// passed in is held by pointer and must outlive the thread.
Progress::Progress(std::ostream& out, ProgressStyle style, std::string label, std::size_t total,
                   Pacer* pacer)
    : out_(out),
      style_(total == 0 ? ProgressStyle::none : style),
      label_(std::move(label)),
      total_(total),
      start_(std::chrono::steady_clock::now()) {
  if (style_ != ProgressStyle::bar) return;
  if (pacer == nullptr) {
    own_pacer_ = std::make_unique<HeartbeatTimer>();
    pacer = own_pacer_.get();
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  draw_bar();
  heartbeat_ = std::jthread([this, pacer](std::stop_token stop) {
    while (pacer->wait(stop)) {
      const std::lock_guard<std::mutex> beat(mutex_);
      // Once all steps are done the bar is left alone, so its elapsed time stays that of the last
      // step.
      if (done_ < total_) draw_bar();
    }
  });
}

Progress::~Progress() {
  if (heartbeat_.joinable()) {
    // Stopped and joined first, so that no beat can draw after the final line break.
    heartbeat_.request_stop();
    heartbeat_.join();
  }
  if (style_ == ProgressStyle::bar) out_ << '\n' << std::flush;
}

// Call it at most total_ times: total_ - done_ is unsigned and would wrap.
void Progress::finished(const std::string& detail) {
  const std::lock_guard<std::mutex> lock(mutex_);
  ++done_;
  if (style_ == ProgressStyle::bar) {
    draw_bar();
  } else if (style_ == ProgressStyle::lines) {
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // The average time per step so far, times the steps left: 3 of 12 done in 6 s gives 6 / 3 * 9
    // = 18 s.
    const double left = elapsed / static_cast<double>(done_) * static_cast<double>(total_ - done_);
    out_ << label_ << ' ' << done_ << '/' << total_ << ": " << detail << " (elapsed "
         << format_duration(elapsed) << ", about " << format_duration(left) << " left)\n"
         << std::flush;
  }
}

// The caller must hold mutex_.
void Progress::draw_bar() {
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // Multiplied before dividing, as these are integers: 7 of 20 gives 210 / 20 = 10 marks, and the
  // bar is full only at the last step.
  const auto filled = static_cast<int>(kBarWidth * done_ / total_);
  std::string line = "\r" + label_ + " [" + std::string(static_cast<std::size_t>(filled), '#') +
                     std::string(static_cast<std::size_t>(kBarWidth - filled), '.') + "] " +
                     std::to_string(done_) + "/" + std::to_string(total_) + "  " +
                     format_duration(elapsed) + " elapsed";
  // Before the first step there is no average to estimate from.
  if (done_ > 0 && done_ < total_) {
    const double left = elapsed / static_cast<double>(done_) * static_cast<double>(total_ - done_);
    line += ", about " + format_duration(left) + " left";
  }
  // Clears what a longer previous line left behind.
  out_ << line << "\x1b[K" << std::flush;
}

}  // namespace ratiolab::cli
