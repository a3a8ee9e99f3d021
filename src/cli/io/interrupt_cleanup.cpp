#include "cli/io/interrupt_cleanup.hpp"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace ratiolab::cli {

namespace {

constexpr int kSlots = 32;
constexpr int kCaughtSignals[] = {SIGINT, SIGTERM, SIGHUP};

struct Slot {
  char path[PATH_MAX];
  bool directory;
  std::atomic<bool> used;
};

Slot slots[kSlots];
std::atomic<pid_t> child{0};
std::mutex registry_mutex;  // between threads; the handler never takes it
bool handlers_installed = false;

extern "C" void remove_and_reraise(int signal_number) {
  const pid_t running = child.load();
  if (running > 0) ::kill(running, SIGTERM);
  for (Slot& slot : slots) {
    if (slot.used.load() && !slot.directory) ::unlink(slot.path);
  }
  // A directory goes once the ones inside it are gone: repeated until no
  // pass removes one (each pass removes at least one or ends).
  for (int pass = 0; pass < kSlots; ++pass) {
    bool removed = false;
    for (Slot& slot : slots) {
      if (slot.used.load() && slot.directory && ::rmdir(slot.path) == 0) {
        slot.used.store(false);
        removed = true;
      }
    }
    if (!removed) break;
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal_number, &fallback, nullptr);
  ::raise(signal_number);
}

// Installed once; a signal ignored when the program started (a background
// job's SIGINT) stays ignored.
void install_handlers() {
  if (handlers_installed) return;
  handlers_installed = true;
  for (int signal_number : kCaughtSignals) {
    struct sigaction previous {};
    if (::sigaction(signal_number, nullptr, &previous) != 0) continue;
    if (previous.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = remove_and_reraise;
    sigemptyset(&action.sa_mask);
    for (int other : kCaughtSignals) sigaddset(&action.sa_mask, other);
    ::sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace

int InterruptCleanup::add(const std::string& path, bool directory) {
  const std::lock_guard<std::mutex> lock(registry_mutex);
  install_handlers();
  if (path.empty() || path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    if (slots[i].used.load()) continue;
    std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
    slots[i].directory = directory;
    slots[i].used.store(true);  // published only once the path is complete
    return i;
  }
  return -1;
}

void InterruptCleanup::forget(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  const std::lock_guard<std::mutex> lock(registry_mutex);
  slots[slot].used.store(false);
}

void InterruptCleanup::set_child(pid_t running) { child.store(running); }

}  // namespace ratiolab::cli
