/*
 * Draws a chart by writing it as a gnuplot script, feeding that script to a gnuplot child process
 * and letting the child write the image straight into the descriptor of an OutputFile. Figure
 * checks the path when it is built; draw() then makes the script, runs gnuplot, checks that
 * something was written and commits. The target gets its new content only in that last step, so a
 * failure before it throws and leaves the old figure as it was. One deadline covers both sending
 * the script and waiting for the child to end.
 */
#include "cli/io/plot_gnuplot.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <system_error>

#include "cli/io/interrupt_cleanup.hpp"
#include "cli/io/numbers.hpp"

extern char** environ;

namespace ratiolab::cli {

namespace {

// Okabe-Ito colours: distinct for colour-blind readers and in grey print.
constexpr const char* kColours[] = {"#0072B2", "#D55E00", "#009E73", "#CC79A7",
                                    "#E69F00", "#56B4E9", "#000000"};
// Indexed together with kColours and kPointTypes by one style number taken modulo the size of
// kColours, so the three tables must keep the same length. Dash 1 comes back at index 5, where the
// colour still tells the curves apart.
constexpr int kDashTypes[] = {1, 2, 4, 5, 3, 1, 2};
constexpr int kPointTypes[] = {7, 5, 9, 11, 13, 7, 5};
// Longest label or title given to gnuplot, cut with "..." past it.
constexpr std::size_t kMostTextBytes = 1000;

// No output file is set in the script, so gnuplot writes the image to its standard output, which
// run_gnuplot() points at the image descriptor.
std::string terminal_line(ImageKind kind) {
  switch (kind) {
    case ImageKind::svg:
      return "set terminal svg size 640,440 fixed enhanced font 'Helvetica,13' "
             "linewidth 1.2 background '#ffffff'";
    // Twice the pixels and line width of the svg (1280 by 880 against 640 by 440), so lines keep
    // their share of the picture.
    case ImageKind::png:
      return "set terminal pngcairo size 1280,880 enhanced font 'Helvetica,22' "
             "linewidth 2.4 background '#ffffff'";
    case ImageKind::pdf:
      return "set terminal pdfcairo size 4.8in,3.3in enhanced font 'Helvetica,10' "
             "linewidth 1.2";
  }
  return {};
}

// How long gnuplot may take before it is stopped; RATIOLAB_GNUPLOT_TIMEOUT
// (seconds) sets it for the tests.
constexpr double kDefaultGnuplotSeconds = 60;
constexpr const char* kGnuplotTimeoutVariable = "RATIOLAB_GNUPLOT_TIMEOUT";
constexpr auto kWaitTick = std::chrono::milliseconds(10);

// Takes the variable only when all of it is a number above 0 and at most a day: "5" gives 5, while
// "5s", "0" and "nan" give the default. The upper bound also keeps the conversion to clock ticks
// from overflowing.
double gnuplot_seconds() {
  const char* text = std::getenv(kGnuplotTimeoutVariable);
  if (text == nullptr || *text == '\0') return kDefaultGnuplotSeconds;
  char* end = nullptr;
  const double seconds = std::strtod(text, &end);
  return *end == '\0' && seconds > 0 && seconds <= 86400 ? seconds : kDefaultGnuplotSeconds;
}

// Closes a file descriptor when it goes out of scope.
struct Descriptor {
  // -1 means nothing to close. Code that closes early must set it back to -1, or the destructor
  // would close a number that may since have been given to another file.
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// What gnuplot wrote into `fd`, at most kMostMessageBytes.
std::string messages_text(int fd) {
  constexpr std::size_t kMostMessageBytes = 1 << 16;
  std::string text(kMostMessageBytes, '\0');
  std::size_t size = 0;
  while (size < text.size()) {
    // The child's standard error shares this descriptor's file offset, which its writes have moved
    // to the end, so a plain read() would find nothing. Reading by explicit offset starts at the
    // first byte.
    const ssize_t n = ::pread(fd, text.data() + size, text.size() - size,
                              static_cast<off_t>(size));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    size += static_cast<std::size_t>(n);
  }
  text.resize(size);
  return text;
}

}  // namespace

// Decides by the extension alone, in either case: "a.PNG" is a png. A file named just ".svg" has
// no extension and is refused.
ImageKind image_kind(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".svg") return ImageKind::svg;
  if (extension == ".png") return ImageKind::png;
  if (extension == ".pdf") return ImageKind::pdf;
  throw Refused("--plot", in_quotes(path.string()) + " does not end in .svg, .png or .pdf");
}

// A quote inside a single-quoted gnuplot string is written twice: it's becomes 'it''s'. The text
// is cut before quotes are doubled, so a pair is never split, though the result may be longer than
// the limit.
std::string gnuplot_quote(const std::string& text) {
  std::string quoted_text = "'";
  for (char c : printable(text, kMostTextBytes)) {
    if (c == '\'') quoted_text += '\'';
    quoted_text += c;
  }
  return quoted_text + "'";
}

std::string gnuplot_script(const Chart& chart, ImageKind kind) {
  std::ostringstream script;
  script << terminal_line(kind) << "\n"
         << "set encoding utf8\n"
         << "set xlabel " << gnuplot_quote(chart.x_label) << "\n"
         << "set ylabel " << gnuplot_quote(chart.y_label) << "\n"
         << "set border 3 lw 1\n"
         << "set tics nomirror out scale 0.6\n"
         << "set grid xtics ytics lc rgb '#d9d9d9' lw 0.6 dt 1\n"
         << "set key top right reverse Left noautotitle samplen 3 spacing 1.15 "
            "box lc rgb '#bfbfbf'\n"
         << "set autoscale fix\n"
         // A fixed axis end stays the border: no offset on the right then.
         << "set offsets graph 0.02, " << (chart.x_max ? "0" : "graph 0.02")
         << ", graph 0.05, graph 0.05\n"
         << "set mxtics 2\nset mytics 2\n";
  // Only the right end is fixed; the * leaves the left end to the data.
  if (chart.x_max) script << "set xrange [*:" << exact(*chart.x_max) << "]\n";
  // The points travel inside the script as named data blocks, so no data file is needed. The
  // blocks must come before the plot command that refers to them.
  for (std::size_t i = 0; i < chart.curves.size(); ++i) {
    script << "$curve" << i << " << EOD\n";
    for (const auto& [x, y] : chart.curves[i].points) {
      script << exact(x) << ' ' << exact(y) << '\n';
    }
    script << "EOD\n";
  }
  script << "plot";
  for (std::size_t i = 0; i < chart.curves.size(); ++i) {
    const Curve& curve = chart.curves[i];
    // Styles repeat after seven curves: the eighth (i = 7) looks like the first.
    const std::size_t style = i % std::size(kColours);
    script << (i == 0 ? " " : ", \\\n     ") << "$curve" << i << " using 1:2 with "
           << (curve.marks ? "linespoints" : "lines") << " lw 1.6 lc rgb '" << kColours[style]
           << "' dt " << kDashTypes[style];
    if (curve.marks) script << " pt " << kPointTypes[style] << " ps 0.55";
    // Shown as it is written: a file name's _ or ^ is no markup.
    script << " title " << gnuplot_quote(curve.title) << " noenhanced";
  }
  script << "\n";
  return script.str();
}

void run_gnuplot(const std::string& script, int image) {
  // A socket rather than a pipe: send() with MSG_NOSIGNAL reports a gnuplot
  // that died early as an error instead of a SIGPIPE.
  int channel[2];
  // Close-on-exec keeps the child from inheriting our end of the channel. Holding it, gnuplot
  // would never see the end of its input.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) {
    throw std::runtime_error("cannot talk to gnuplot: " + std::generic_category().message(errno));
  }
  Descriptor ours{channel[0]};
  Descriptor theirs{channel[1]};
  // gnuplot's messages are kept aside, in memory, and shown only when it fails.
  Descriptor messages{::memfd_create("gnuplot-messages", MFD_CLOEXEC)};
  if (messages.fd < 0) {
    throw std::runtime_error("cannot keep gnuplot's messages: " +
                             std::generic_category().message(errno));
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 stay open across the exec, unlike their sources. No source may itself
  // be 0, 1 or 2, or an earlier copy could overwrite it; guard_standard_descriptors() fills closed
  // ones for that reason.
  posix_spawn_file_actions_adddup2(&actions, theirs.fd, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, image, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, messages.fd, STDERR_FILENO);
  // gnuplot past the file-size limit ends by SIGXFSZ rather than leave a
  // cut image behind an exit status of 0 (this process ignores the signal).
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // Without this flag the signal set above has no effect, and an ignored signal stays ignored
  // across an exec.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  char program[] = "gnuplot";
  char* argv[] = {program, nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, program, &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawnp returns the error number itself, so errno is not consulted.
  if (spawned != 0) {
    throw GnuplotMissing("cannot start gnuplot (" + std::generic_category().message(spawned) +
                         "); install gnuplot-nox to draw --plot figures");
  }
  ::close(theirs.fd);
  // While our copy of gnuplot's end stayed open, send() would not fail after gnuplot had exited.
  theirs.fd = -1;
  // Set back to 0 on both ways out of the wait below, because a collected process number may be
  // given to another process.
  InterruptCleanup::set_child(pid);
  const double seconds = gnuplot_seconds();
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(seconds));
  // Kept between 0 and 1000 for poll(): with 2500 ms left it waits 1000 and the loop looks again.
  // A negative value would mean waiting forever.
  const auto left_ms = [&] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 1000));
  };

  // The script is sent without blocking, so that a gnuplot that stops
  // reading cannot hold the run past the deadline either.
  const char* data = script.data();
  std::size_t left = script.size();
  bool sent = true;
  bool late = false;
  while (left > 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      late = true;
      break;
    }
    pollfd ready{ours.fd, POLLOUT, 0};
    if (::poll(&ready, 1, left_ms()) <= 0) continue;
    // May take only part of the script, so the position moves by what was accepted. Even after
    // poll() a large send could block without MSG_DONTWAIT.
    const ssize_t n = ::send(ours.fd, data, left, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    // Not thrown here: gnuplot's exit status and messages, read below, give a better reason.
    if (n <= 0) {
      sent = false;
      break;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  ::close(ours.fd);
  // Closing our end is what tells gnuplot the script is over, so it must come before the wait.
  ours.fd = -1;

  int status = 0;
  while (true) {
    const pid_t waited = ::waitpid(pid, &status, WNOHANG);
    if (waited == pid || (waited < 0 && errno != EINTR)) break;
    if (late || std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      // SIGKILL cannot be caught, so this wait may block; it collects the child so that no zombie
      // is left.
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      InterruptCleanup::set_child(0);
      throw GnuplotMissing("gnuplot did not finish within " + exact(seconds) +
                           " s and was stopped; no figure was drawn");
    }
    std::this_thread::sleep_for(kWaitTick);
  }
  InterruptCleanup::set_child(0);
  // An exit status of 0 is not enough: a gnuplot that quit before taking the whole script may have
  // drawn only part of it.
  if (sent && WIFEXITED(status) && WEXITSTATUS(status) == 0) return;

  // posix_spawnp reports a missing program as a child exiting with 127.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
    throw GnuplotMissing("cannot start gnuplot; install gnuplot-nox to draw --plot figures");
  }
  if (WIFSIGNALED(status)) {
    throw std::runtime_error(std::string("gnuplot was ended by a signal (") +
                             ::strsignal(WTERMSIG(status)) + "); no figure was drawn");
  }
  // Its error line reads: "<stdin>", line N: reason
  std::string error_line;
  std::istringstream lines(messages_text(messages.fd));
  for (std::string line; std::getline(lines, line);) {
    while (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("\"<stdin>\"", 0) == 0 || (error_line.empty() && !line.empty())) {
      error_line = line;
    }
  }
  if (!sent && error_line.empty()) error_line = "it stopped reading its script";
  throw std::runtime_error("gnuplot failed" + (error_line.empty() ? "" : ": " + error_line));
}

Figure::Figure(const std::string& path, const DataDestination& data)
    : kind_(image_kind(path)), file_("--plot", path) {
  // Compares the files themselves, not the spelling of their paths, so a link to the data's file
  // is caught too. A refusal here destroys file_, which removes the directories it made.
  data.require_apart_from(file_);
}

void Figure::draw(const Chart& chart) {
  const int image = file_.content_descriptor();
  run_gnuplot(gnuplot_script(chart, kind_), image);
  struct stat drawn {};
  // A clean exit does not prove that an image was written. Throwing before commit() keeps an empty
  // file from replacing an earlier figure.
  if (::fstat(image, &drawn) != 0 || drawn.st_size == 0) {
    throw std::runtime_error("gnuplot wrote no image");
  }
  file_.commit();
}

}  // namespace ratiolab::cli
