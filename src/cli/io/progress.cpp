/*
 * Reports the advance of a long computation to a stream, as a redrawn bar or as plain lines, and
 * announces its estimated cost beforehand. Calls to finished() and a heartbeat thread both write,
 * so one mutex guards the count and the output. The thread waits in its pacer without that mutex
 * and takes it only for a beat. Destruction joins the thread before it ends the bar's line.
 */
#include "cli/io/progress.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>

namespace ratiolab::cli {

namespace {

constexpr int kBarWidth = 30;

// A beat every `interval`, cut short by a stop.
class HeartbeatTimer final : public Pacer {
 public:
  explicit HeartbeatTimer(std::chrono::milliseconds interval) : interval_(interval) {}
  bool wait(std::stop_token stop) override {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is constantly false, so a spurious wake-up goes back to waiting; only the
    // timeout or a stop request, seen through the token, ends the wait.
    wake_.wait_for(lock, stop, interval_, [] { return false; });
    return !stop.stop_requested();
  }

 private:
  std::chrono::milliseconds interval_;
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

std::string format_duration(double seconds) {
  char text[32];
  if (seconds < 60) {
    std::snprintf(text, sizeof text, "%.1fs", seconds);
  } else if (seconds < 3600) {
    // Rounded before it is split, so that the seconds stay below 60: 119.6 becomes 120 and prints
    // as 2m00s, not 1m60s.
    const long whole = std::lround(seconds);
    std::snprintf(text, sizeof text, "%ldm%02lds", whole / 60, whole % 60);
  } else {
    const long minutes = std::lround(seconds / 60);
    std::snprintf(text, sizeof text, "%ldh%02ldm", minutes / 60, minutes % 60);
  }
  return text;
}

std::optional<std::string> cost_notice(const std::string& label, double seconds,
                                       std::size_t workers, bool quiet, const std::string& size) {
  const double wall = seconds / static_cast<double>(std::max<std::size_t>(workers, 1));
  // Negated so that a NaN estimate gives no notice. 100 s on 4 workers is 25 s of wall time:
  // announced normally, silent when quiet.
  if (!(wall >= (quiet ? kQuietCostNoticeSeconds : kCostNoticeSeconds))) return std::nullopt;
  return label + ": this run may take up to about " + format_duration(wall) + " on " +
         std::to_string(workers) + (workers == 1 ? " worker" : " workers") + " (" + size +
         "; about " + format_duration(seconds) + " on one core)";
}

void announce_cost(std::ostream& out, const std::string& label, double seconds,
                   std::size_t workers, bool quiet, const std::string& size) {
  if (const auto notice = cost_notice(label, seconds, workers, quiet, size)) {
    out << *notice + "\n" << std::flush;
  }
}

Progress::Progress(std::ostream& out, ProgressStyle style, std::string label, std::size_t total)
    : Progress(out, style, std::move(label), total, nullptr) {}

Progress::Progress(std::ostream& out, ProgressStyle style, std::string label, std::size_t total,
                   Pacer& pacer)
    : Progress(out, style, std::move(label), total, &pacer) {}

Progress::Progress(std::ostream& out, ProgressStyle style, std::string label, std::size_t total,
                   Pacer* pacer)
    : out_(out),
      style_(total == 0 ? ProgressStyle::none : style),
      label_(std::move(label)),
      total_(total),
      start_(std::chrono::steady_clock::now()) {
  // A total of zero has become none above, which keeps draw_bar() from dividing by zero; no thread
  // is started either.
  if (style_ == ProgressStyle::none) return;
  const bool bar = style_ == ProgressStyle::bar;
  if (pacer == nullptr) {
    own_pacer_ = std::make_unique<HeartbeatTimer>(bar ? kHeartbeat : kLineBeat);
    pacer = own_pacer_.get();
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  if (bar) draw_bar();
  heartbeat_ = std::jthread([this, pacer, bar](std::stop_token stop) {
    while (pacer->wait(stop)) {
      const std::lock_guard<std::mutex> beat(mutex_);
      // Once the last value is in, beats write nothing, so the clock of a finished bar stands
      // still.
      if (done_ >= total_) continue;
      if (bar) {
        draw_bar();
      } else {
        beat_line();
      }
    }
  });
}

Progress::~Progress() {
  // Joined here rather than by the member's destructor, so that no beat can redraw the bar after
  // the newline.
  if (heartbeat_.joinable()) {
    heartbeat_.request_stop();
    heartbeat_.join();
  }
  if (style_ == ProgressStyle::bar) out_ << '\n' << std::flush;
}

void Progress::finished(const std::string& detail) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Counted first, so that the division by done_ below is never by zero. Callers must not report
  // more than total_ values: total_ - done_ is unsigned and would wrap.
  ++done_;
  if (style_ == ProgressStyle::bar) {
    draw_bar();
  } else if (style_ == ProgressStyle::lines) {
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const double left = elapsed / static_cast<double>(done_) * static_cast<double>(total_ - done_);
    // One write per line: --verbose search lines come from other threads.
    out_ << label_ + ' ' + std::to_string(done_) + '/' + std::to_string(total_) + ": " + detail +
                " (elapsed " + format_duration(elapsed) + ", about " + format_duration(left) +
                " left)\n"
         << std::flush;
    wrote_since_beat_ = true;
  }
}

void Progress::beat_line() {
  // A beat that follows a line only clears the flag; the next one writes. With beats at 5 s and 10
  // s, a line at 1 s is followed by one at 10 s.
  if (wrote_since_beat_) {
    wrote_since_beat_ = false;
    return;
  }
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  out_ << label_ + ' ' + std::to_string(done_) + '/' + std::to_string(total_) +
              ": running (elapsed " + format_duration(elapsed) + ")\n"
       << std::flush;
  wrote_since_beat_ = true;
}

void Progress::draw_bar() {
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // Multiplied before dividing, and rounded down: 10 of 27 gives 300 / 27 = 11 marks, and the bar
  // is full only when done_ reaches total_.
  const auto filled = static_cast<int>(kBarWidth * done_ / total_);
  std::string line = "\r" + label_ + " [" + std::string(static_cast<std::size_t>(filled), '#') +
                     std::string(static_cast<std::size_t>(kBarWidth - filled), '.') + "] " +
                     std::to_string(done_) + "/" + std::to_string(total_) + "  " +
                     format_duration(elapsed) + " elapsed";
  if (done_ > 0 && done_ < total_) {
    const double left = elapsed / static_cast<double>(done_) * static_cast<double>(total_ - done_);
    line += ", about " + format_duration(left) + " left";
  }
  // Clears what a longer previous line left behind.
  out_ << line << "\x1b[K" << std::flush;
}

}  // namespace ratiolab::cli
