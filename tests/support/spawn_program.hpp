#pragma once

// Runs a program with an argument vector (no shell): its standard input a
// given text, its standard output a pipe read back (or a closed descriptor,
// or any descriptor the test opened), its standard error read back, a
// watchdog that kills it after a time limit, and optionally a signal sent
// once a condition holds.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace ratiolab::testing {

struct SpawnResult {
  std::string out;  // empty unless standard output is the pipe
  std::string err;
  int status = -1;       // exit status, -1 when ended by a signal
  int signal = 0;        // the signal that ended it
  bool timed_out = false;  // killed by the watchdog
};

struct SpawnOptions {
  std::string input;              // standard input, written whole then closed
  std::string working_directory;  // empty: the test's own
  // Standard output: -1 the pipe read back, -2 closed, otherwise this descriptor.
  int stdout_fd = -1;
  double timeout_seconds = 30;
  // Polled every 10 ms once started; when it returns true, `signal_to_send` is sent.
  std::function<bool()> send_when;
  // Or once standard error, as read so far, holds this text (when not empty).
  std::string send_when_stderr_holds;
  int signal_to_send = SIGTERM;
  // Signals ignored in the child (an inherited SIG_IGN survives exec).
  std::vector<int> ignored_signals;
};

inline SpawnResult spawn_program(const std::string& program, const std::vector<std::string>& args,
                                 const SpawnOptions& options = {}) {
  int in_pipe[2] = {-1, -1};
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 ||
      pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  if (!options.working_directory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.working_directory.c_str());
  }
  if (options.stdout_fd == -1) {
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  } else if (options.stdout_fd == -2) {
    posix_spawn_file_actions_addclose(&actions, 1);
  } else {
    posix_spawn_file_actions_adddup2(&actions, options.stdout_fd, 1);
  }
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigfillset(&defaults);
  for (int s : options.ignored_signals) sigdelset(&defaults, s);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  std::vector<struct sigaction> saved(options.ignored_signals.size());
  for (std::size_t i = 0; i < options.ignored_signals.size(); ++i) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(options.ignored_signals[i], &ignore, &saved[i]);
  }
  std::vector<std::string> storage{program};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  for (std::size_t i = 0; i < options.ignored_signals.size(); ++i) {
    sigaction(options.ignored_signals[i], &saved[i], nullptr);
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (spawned != 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    throw std::runtime_error("cannot start " + program);
  }
  if (!options.input.empty()) {
    // A program that ends before reading its input closes the pipe: the write
    // then fails with EPIPE instead of ending the test with SIGPIPE.
    struct sigaction ignore_pipe {}, saved_pipe {};
    ignore_pipe.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore_pipe, &saved_pipe);
    const ssize_t ignored = write(in_pipe[1], options.input.data(), options.input.size());
    static_cast<void>(ignored);
    sigaction(SIGPIPE, &saved_pipe, nullptr);
  }
  close(in_pipe[1]);

  SpawnResult result;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<long>(options.timeout_seconds * 1000));
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_streams = 2;
  bool signalled = false;
  char buffer[4096];
  while (open_streams > 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    if (!signalled && ((options.send_when && options.send_when()) ||
                       (!options.send_when_stderr_holds.empty() &&
                        result.err.find(options.send_when_stderr_holds) != std::string::npos))) {
      signalled = true;
      kill(pid, options.signal_to_send);
    }
    if (poll(fds, 2, 10) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_streams;
      }
    }
  }
  for (int fd : {fds[0].fd, fds[1].fd}) {
    if (fd >= 0) close(fd);
  }
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  result.signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
  return result;
}

}  // namespace ratiolab::testing
