// The output-file rules of -o and --plot, the checks of standard output, the
// gnuplot deadline, what an interrupted or failed run leaves behind, and the
// length of error lines, on the built program.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "numerics/number_text.hpp"
#include "support/scratch_test.hpp"
#include "support/spawn_program.hpp"

namespace {

namespace fs = std::filesystem;
using ratiolab::testing::spawn_program;
using ratiolab::testing::SpawnOptions;
using ratiolab::testing::SpawnResult;

// Runs the built program in child processes against files, links, devices and descriptors laid out
// in a scratch directory, then checks the exit status or signal, the error line and what is left
// on disk. The fixture first runs this command to standard output and keeps the bytes, and later
// runs of the same command into other destinations must deliver those bytes. A derived fixture
// puts a gnuplot that hangs first on PATH, for the deadline and signal tests. Tests that need root
// or device nodes skip themselves, or leave out that part, when they cannot have them.
const std::vector<std::string> kFront = {"front", "contiguous", "--step", "1"};

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as empty, so a
// missing output shows up as a mismatch with the expected bytes. On a FIFO the call returns only
// when the writing side has closed.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Uses lstat, so a symbolic link is reported as a link and not as its target. If the call fails,
// the test is marked as failed and a zeroed struct comes back, so callers can carry on.
struct stat status_of(const fs::path& path) {
  struct stat s {};
  EXPECT_EQ(lstat(path.c_str(), &s), 0) << path;
  return s;
}

// Works on a copy of the first list, so kFront can be extended again for each case.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

SpawnResult ratiolab(const std::vector<std::string>& args, const SpawnOptions& options = {}) {
  return spawn_program(RATIOLAB_PROGRAM, args, options);
}

// Whether any entry of the tree is named `name`.
bool holds_entry_named(const fs::path& tree, const std::string& name) {
  // The iterator does not enter directories through symbolic links, so links inside the tree
  // cannot lead the search out of it or round in circles.
  for (const auto& entry : fs::recursive_directory_iterator(tree)) {
    if (entry.path().filename() == name) return true;
  }
  return false;
}

// Looks for names that begin with ".ratiolab-", at any depth, because a temporary may lie in a
// directory the run itself made.
bool temporaries_left(const fs::path& tree) {
  for (const auto& entry : fs::recursive_directory_iterator(tree)) {
    if (entry.path().filename().string().rfind(".ratiolab-", 0) == 0) return true;
  }
  return false;
}

// Checks a failed run as a whole: it ended by itself, with this status, and wrote one line holding
// the fragment. The first newline must be the last character, so a second line or a missing line
// end fails. Empty standard error is caught by the search for the fragment, which must therefore
// not be empty.
void expect_failure_line(const SpawnResult& r, int status, const std::string& fragment,
                         const std::string& context) {
  EXPECT_FALSE(r.timed_out) << context;
  EXPECT_EQ(r.status, status) << context << "\nstderr: " << r.err;
  EXPECT_NE(r.err.find(fragment), std::string::npos) << context << "\nstderr: " << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << context << ": one line\n" << r.err;
}

// Adds the reference output to the scratch directory of the base class. Tests reach that directory
// as dir_ and list its content with entries().
class OutputFiles : public ratiolab::testing::ScratchTest {
 protected:
  // The base class goes first, since it prepares the directory. If the reference run fails, the
  // fatal assertion keeps the test body from running against an empty expectation.
  void SetUp() override {
    ScratchTest::SetUp();
    // The bytes every -o case must end with: the same run to standard output.
    const SpawnResult reference = ratiolab(kFront);
    ASSERT_EQ(reference.status, 0) << reference.err;
    expected_ = reference.out;
  }
  // A character device in the scratch directory: the tests never touch the
  // machine's own /dev entries. Needs the right to make device nodes (root).
  bool make_device(const fs::path& path, unsigned minor) {
    // On Linux, major number 1 with minor 3 is the null device and with minor 7 the full device,
    // which answers each write with "No space left on device". A false result means the node could
    // not be made, and callers skip or leave out that part.
    return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0;
  }

  // Output of kFront on standard output. It can be compared only with runs that use those same
  // arguments.
  std::string expected_;
};

// Each case gets its own numbered directory, prepares it, runs the program with -o and then checks
// the result. The search for leftover temporaries is shared by all the cases.
TEST_F(OutputFiles, RegularFilesAndLinksAreReplacedWholeKeepingModeLinksAndOwner) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> prepare;  // in the scratch directory
    const char* path;                               // given to -o
    std::function<void(const fs::path&)> check;
  };
  const auto keeps_mode = [&](mode_t mode) {
    // Four octal digits and the terminating zero need five characters, so eight are enough for
    // modes up to 07777.
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode));
    // The inner lambdas copy the mode, because they run long after this call has returned and its
    // parameter is gone.
    return Case{std::string("an existing file of mode ") + octal + " keeps it",
                [mode](const fs::path& d) {
                  // The stream is a temporary, so it is flushed and closed at the end of this
                  // statement, before the mode is set.
                  std::ofstream(d / "kept.dat") << "old\n";
                  ASSERT_EQ(chmod((d / "kept.dat").c_str(), mode), 0);
                },
                "kept.dat",
                [&, mode](const fs::path& d) {
                  EXPECT_EQ(read_file(d / "kept.dat"), expected_);
                  EXPECT_EQ(status_of(d / "kept.dat").st_mode & 07777, mode);
                }};
  };
  const std::vector<Case> cases = {
      {"a new file in new directories", [](const fs::path&) {}, "new/deeper/out.dat",
       [&](const fs::path& d) {
         EXPECT_EQ(read_file(d / "new/deeper/out.dat"), expected_);
         EXPECT_EQ(status_of(d / "new/deeper/out.dat").st_mode & 0777, 0666 & ~[] {
           // The umask can be read only by setting it. It is set to 0 for a moment and put back at
           // once, and the result gives the mode of a new file: with a umask of 022, 0666 becomes
           // 0644.
           const mode_t m = umask(0);
           umask(m);
           return m;
         }());
       }},
      keeps_mode(0600),
      // Modes the temporary (0600) and a new file (0666 less the umask) do not
      // have: a mode left as made would show.
      keeps_mode(0644),
      keeps_mode(0640),
      {"a symbolic link is followed and stays a link",
       [](const fs::path& d) {
         fs::create_directories(d / "real");
         std::ofstream(d / "real/target.dat") << "old\n";
         // The targets are relative and are resolved from the directory that holds the link, not
         // from the program's working directory. Two links in a row check that the whole chain is
         // followed.
         fs::create_symlink("real/target.dat", d / "link.dat");
         fs::create_symlink("link.dat", d / "link-to-link.dat");
       },
       "link-to-link.dat",
       [&](const fs::path& d) {
         // Both links are checked, because a rename onto either name would leave a regular file
         // there although the content would look right.
         EXPECT_TRUE(fs::is_symlink(d / "link-to-link.dat"));
         EXPECT_TRUE(fs::is_symlink(d / "link.dat"));
         EXPECT_EQ(read_file(d / "real/target.dat"), expected_);
       }},
      {"a dangling link creates its target",
       [](const fs::path& d) { fs::create_symlink("made/by-the-run.dat", d / "dangling.dat"); },
       "dangling.dat",
       [&](const fs::path& d) {
         EXPECT_TRUE(fs::is_symlink(d / "dangling.dat"));
         EXPECT_EQ(read_file(d / "made/by-the-run.dat"), expected_);
       }},
      {"a hard-linked file is rewritten in place, every link sees it",
       [](const fs::path& d) {
         std::ofstream(d / "first.dat") << "old content, longer than nothing\n";
         fs::create_hard_link(d / "first.dat", d / "second.dat");
       },
       "first.dat",
       [&](const fs::path& d) {
         EXPECT_EQ(read_file(d / "second.dat"), expected_);
         // One inode with two names shows that the bytes went into the existing file. A rename
         // over the first name would have left the second with the old content.
         EXPECT_EQ(status_of(d / "first.dat").st_ino, status_of(d / "second.dat").st_ino);
         EXPECT_EQ(status_of(d / "first.dat").st_nlink, 2u);
       }},
      {"a 250-character file name", [](const fs::path&) {}, nullptr,
       [&](const fs::path& d) { EXPECT_EQ(read_file(d / std::string(250, 'n')), expected_); }},
  };
  for (const Case& c : cases) {
    // The case's index is its distance from the start of the vector. This works only because the
    // loop takes its elements by reference; a copy would have an unrelated address.
    const fs::path d = dir_ / std::to_string(&c - cases.data());
    fs::create_directories(d);
    c.prepare(d);
    // A null path stands for the name of 250 characters. It fits the usual limit of 255, but a
    // temporary made by putting ".ratiolab-" before it would have 260 and could not be created.
    const std::string path = c.path ? (d / c.path).string() : (d / std::string(250, 'n')).string();
    const SpawnResult r = ratiolab(with(kFront, {"-o", path}));
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.name;
    c.check(d);
    for (const auto& entry : fs::recursive_directory_iterator(d)) {
      EXPECT_EQ(entry.path().filename().string().rfind(".ratiolab-", 0), std::string::npos)
          << c.name << ": temporary left: " << entry.path();
    }
  }
}

TEST_F(OutputFiles, AReplacedFileKeepsItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another owner";
  const fs::path target = dir_ / "owned.dat";
  std::ofstream(target) << "old\n";
  // The owner must differ from the user running the test, or a replacement file left with its
  // creator's ownership would pass unnoticed.
  ASSERT_EQ(chown(target.c_str(), 4321, 4321), 0);
  const SpawnResult r = ratiolab(with(kFront, {"-o", target.string()}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(target), expected_);
  EXPECT_EQ(status_of(target).st_uid, 4321u);
  EXPECT_EQ(status_of(target).st_gid, 4321u);
}

TEST_F(OutputFiles, DevicesFifosAndStandardOutputAreWrittenDirectly) {
  if (!make_device(dir_ / "null", 3) || !make_device(dir_ / "full", 7)) {
    GTEST_SKIP() << "cannot make device nodes here";
  }
  // The link checks that the kind of the target decides: a device reached through a link is
  // written into just like one named directly.
  fs::create_symlink("null", dir_ / "null-link");
  for (const char* name : {"null", "null-link"}) {
    const SpawnResult r = ratiolab(with(kFront, {"-o", (dir_ / name).string()}));
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    // Looks at the device itself even when the link was given, since it is the device that a
    // replacement would turn into a regular file.
    EXPECT_TRUE(S_ISCHR(status_of(dir_ / "null").st_mode)) << name;
  }
  // A device that refuses the bytes fails the run; it stays a device.
  for (const auto& args : {with(kFront, {"-o", (dir_ / "full").string()}),
                           with(kFront, {"-o", "-", "--plot", (dir_ / "full").string() + ".svg"})}) {
    // The second case sends the figure to the device, under a name ending in .svg. The one node is
    // renamed when that case comes up, after the first case has used it under its old name.
    if (args.back().ends_with(".svg")) {
      ASSERT_EQ(rename((dir_ / "full").c_str(), (dir_ / "full.svg").c_str()), 0);
    }
    const SpawnResult r = ratiolab(args);
    expect_failure_line(r, 1, "No space left on device", args.back());
    EXPECT_TRUE(S_ISCHR(status_of(args.back()).st_mode)) << args.back();
  }
  EXPECT_TRUE(S_ISCHR(status_of(dir_ / "null").st_mode));

  // A FIFO is written into, not replaced.
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  std::string received;
  // Opening a FIFO blocks until the other end is open too, so the reader needs its own thread.
  // Without it the program would wait for a reader that comes only after the run.
  std::thread reader([&] { received = read_file(dir_ / "fifo"); });
  const SpawnResult fifo_run = ratiolab(with(kFront, {"-o", (dir_ / "fifo").string()}));
  // Joining comes before any look at the received bytes, which the thread writes without a lock.
  reader.join();
  EXPECT_EQ(fifo_run.status, 0) << fifo_run.err;
  EXPECT_EQ(received, expected_);
  EXPECT_TRUE(S_ISFIFO(status_of(dir_ / "fifo").st_mode));

  // A link to /proc/self/fd/1 (what /dev/stdout is) names the process's
  // standard output: the pipe read back.
  fs::create_symlink("/proc/self/fd/1", dir_ / "stdout");
  const SpawnResult stdout_run = ratiolab(with(kFront, {"-o", (dir_ / "stdout").string()}));
  EXPECT_EQ(stdout_run.status, 0) << stdout_run.err;
  EXPECT_EQ(stdout_run.out, expected_);
}

TEST_F(OutputFiles, EveryCommandFailsWhenStandardOutputCannotBeWritten) {
  const bool have_full = make_device(dir_ / "full", 7);
  // The list holds different commands and output formats, because each of them has to notice the
  // failed write. The eval entry names a file that is written just below, before the first run.
  const std::vector<std::vector<std::string>> commands = {
      {"calc", "r0"},
      {"calc", "lambert-w", "1", "--format", "json"},
      {"front", "contiguous", "--step", "1"},
      {"build", "smooth", "--r", "3"},
      {"eval", (dir_ / "bids.txt").string(), "--at", "1.5"},
      {"--version"},
      {"2"},  // the number entry
  };
  std::ofstream(dir_ / "bids.txt") << "0\n1\n2\n";
  for (const auto& command : commands) {
    const std::string context = command.front() + (command.size() > 1 ? " " + command[1] : "");
    SpawnOptions closed;
    // The value -2 asks for a child whose standard output is closed, as the shell does with >&-.
    closed.stdout_fd = -2;
    expect_failure_line(ratiolab(command, closed), 1, "standard output: Bad file descriptor",
                        context + " >&-");
    if (have_full) {
      // Close-on-exec keeps this extra descriptor out of the child, which gets the device only as
      // its standard output.
      const int full = open((dir_ / "full").c_str(), O_WRONLY | O_CLOEXEC);
      SpawnOptions to_full;
      to_full.stdout_fd = full;
      expect_failure_line(ratiolab(command, to_full), 1,
                          "standard output: No space left on device", context + " > full");
      close(full);
    }
    // A reader that went away: with SIGPIPE ignored the write fails with a
    // message; otherwise SIGPIPE ends the run as it ends any filter.
    int broken[2];
    ASSERT_EQ(pipe2(broken, O_CLOEXEC), 0);
    // The read end is closed before any child starts, so the very first write to the pipe fails
    // and the outcome does not depend on timing.
    close(broken[0]);
    SpawnOptions ignoring;
    ignoring.stdout_fd = broken[1];
    ignoring.ignored_signals = {SIGPIPE};
    expect_failure_line(ratiolab(command, ignoring), 1, "standard output: Broken pipe",
                        context + " | (closed)");
    SpawnOptions by_default;
    by_default.stdout_fd = broken[1];
    const SpawnResult killed = ratiolab(command, by_default);
    // The child must be ended by the signal itself, not exit with a status of its own. A shell
    // pipeline can tell the two apart.
    EXPECT_EQ(killed.signal, SIGPIPE) << context << ": " << killed.err;
    // The write end is shared by both runs above, so it can be closed only now.
    close(broken[1]);
  }
}

// A gnuplot that never ends: a script on PATH that waits.
class SlowGnuplot : public OutputFiles {
 protected:
  // The base class makes its reference run first, while PATH is still unchanged. The directory of
  // the script is then put in front, so its gnuplot is found before an installed one.
  void SetUp() override {
    OutputFiles::SetUp();
    fs::create_directories(dir_ / "bin");
    const fs::path script = dir_ / "bin/gnuplot";
    // The script leaves a marker file to show that it has started. It then becomes sleep through
    // exec, so one process is left to stop and no child outlives the shell.
    std::ofstream(script) << "#!/bin/sh\ntouch '" << (dir_ / "gnuplot-started").string()
                          << "'\nexec sleep 60\n";
    fs::permissions(script, fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    saved_path_ = path == nullptr ? "" : path;
    // The change is made in the test process itself and is inherited by the programs it starts, so
    // TearDown must undo it.
    setenv("PATH", ((dir_ / "bin").string() + ":" + saved_path_).c_str(), 1);
  }
  // Runs even after a failed assertion, so later tests in the same process get back the old PATH
  // and no deadline setting.
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    unsetenv("RATIOLAB_GNUPLOT_TIMEOUT");
    OutputFiles::TearDown();
  }
  std::string saved_path_;
};

TEST_F(SlowGnuplot, IsStoppedAfterTheDeadlineWithTheDataWritten) {
  setenv("RATIOLAB_GNUPLOT_TIMEOUT", "0.5", 1);
  const SpawnResult r = ratiolab(with(kFront, {"-o", (dir_ / "out/fronts.dat").string(), "--plot",
                                               (dir_ / "out/fronts.svg").string()}));
  // Status 3 sets a failed figure apart from bad usage, which gives 2, and from failed output,
  // which gives 1.
  expect_failure_line(r, 3, "gnuplot did not finish within 0.5 s", "slow gnuplot");
  EXPECT_EQ(read_file(dir_ / "out/fronts.dat"), expected_);
  // The whole tree is compared, so a leftover temporary or a half-made image would show as an
  // extra entry. The directory "out" stays because it holds the finished data.
  EXPECT_EQ(entries(), (std::set<std::string>{"bin", "bin/gnuplot", "gnuplot-started", "out",
                                              "out/fronts.dat"}));
}

TEST_F(SlowGnuplot, ASignalRemovesTheTemporaryAndTheDirectoriesMade) {
  for (const int signal_number : {SIGTERM, SIGINT}) {
    // The marker of the previous round must go, or the next signal would be sent before the new
    // gnuplot has started.
    fs::remove(dir_ / "gnuplot-started");
    SpawnOptions options;
    options.signal_to_send = signal_number;
    // The signal waits for the marker, so it arrives while gnuplot is running, at a point where
    // there is something to clean up.
    options.send_when = [this] { return fs::exists(dir_ / "gnuplot-started"); };
    const SpawnResult r =
        ratiolab(with(kFront, {"-o", "-", "--plot", (dir_ / "a/b/fronts.svg").string()}),
                 options);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, signal_number) << r.err;
    // Neither "a" nor "a/b" may be left, as both were made by the interrupted run.
    EXPECT_EQ(entries(), (std::set<std::string>{"bin", "bin/gnuplot", "gnuplot-started"}))
        << "signal " << signal_number;
  }
}

TEST_F(OutputFiles, AFailedRunRemovesTheDirectoriesItMade) {
  fs::create_directories(dir_ / "kept");
  // A prefix this wide breaks the bound before any gap is chosen.
  const SpawnResult r = ratiolab({"build", "tight", "--r", "3", "--params", "5,0.5,1", "-o",
                                  (dir_ / "kept/new/deeper/tight.txt").string()});
  expect_failure_line(r, 1, "Initial sequence has out of bounds robustness", "tight");
  // The directory that existed before the run stays, although it is empty. Only "new" and
  // "deeper", which the run would have made, must be gone.
  EXPECT_EQ(entries(), std::set<std::string>{"kept"});
}

// The program as an ordinary user: setpriv drops root in the child only.
constexpr uid_t kNobody = 65534;
// An absolute path, so the test can see whether the tool exists and skip if it does not.
constexpr const char* kSetpriv = "/usr/bin/setpriv";

// The supplementary groups are cleared as well as the user and group, or a group kept from root
// could still open files that the cases expect to be closed. Changing the user needs root, so
// callers check for that first.
SpawnResult as_nobody(const std::vector<std::string>& args) {
  std::vector<std::string> words = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                    RATIOLAB_PROGRAM};
  words.insert(words.end(), args.begin(), args.end());
  return spawn_program(kSetpriv, words);
}

TEST_F(OutputFiles, AnOrdinaryUserWritesOnlyWhatTheShellWouldAndOwnersStay) {
  if (geteuid() != 0 || !fs::exists(kSetpriv)) GTEST_SKIP() << "needs root and setpriv";
  struct Case {
    std::string name;
    uid_t owner;
    mode_t mode;
    mode_t directory_mode;  // 0777, sticky 01777, or 0755: not the user's to write
    bool hard_link;         // the file has a second name
    int status;
    std::string fragment;  // of the error line
  };
  // The letter F in a fragment stands for the file's path, which is known only once the case has
  // its directory. Cases that succeed leave the fragment empty.
  const std::vector<Case> cases = {
      {"the user's own read-only file", kNobody, 0444, 0777, false, 2,
       "cannot write \"F\": Permission denied"},
      {"another user's 0644 file is not taken over", 0, 0644, 0777, false, 2,
       "cannot write \"F\": Permission denied"},
      {"a read-only file with two links names the reason", 0, 0444, 0777, true, 2,
       "cannot write \"F\": Permission denied"},
      {"another user's 0666 file is written in place", 0, 0666, 0777, false, 0, ""},
      {"another user's 0666 file in a sticky directory, in place", 0, 0666, 01777, false, 0, ""},
      {"the user's own file is replaced", kNobody, 0640, 0777, false, 0, ""},
      {"the user's own file in a sticky directory is replaced", kNobody, 0640, 01777, false, 0,
       ""},
      {"the user's own file in another's directory, in place", kNobody, 0640, 0755, false, 0,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path d = dir_ / std::to_string(&c - cases.data());
    fs::create_directories(d);
    // The mode is set explicitly, since the umask would take bits away from a newly made directory
    // and the sticky bit has to be added.
    ASSERT_EQ(chmod(d.c_str(), c.directory_mode), 0);
    // The ordinary user must be able to pass through the scratch directory, or each case would
    // fail there and not at the file under test.
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    const fs::path file = d / "out.dat";
    std::ofstream(file) << "old\n";
    ASSERT_EQ(chown(file.c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
    if (c.hard_link) fs::create_hard_link(file, d / "second.dat");
    const struct stat before = status_of(file);

    const SpawnResult r = as_nobody(with(kFront, {"-o", file.string()}));
    if (c.status != 0) {
      std::string fragment = c.fragment;
      // The messages contain a single capital F, the placeholder, so the first one found is the
      // right one.
      fragment.replace(fragment.find('F'), 1, file.string());
      expect_failure_line(r, c.status, fragment, c.name);
      // A refusal must come before the file is opened for truncation, so the old content is still
      // there.
      EXPECT_EQ(read_file(file), "old\n");
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(read_file(file), expected_);
    }
    const struct stat after = status_of(file);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    // Written in place where a replacement would change the owner or
    // could not be made: the very inode stays.
    if (c.owner != kNobody || c.directory_mode == 0755) {
      // For example, the user's own file in a 0777 directory is not checked here, since a
      // replacement there may have a new inode, while the same file in a 0755 directory must keep
      // its own.
      EXPECT_EQ(after.st_ino, before.st_ino);
    }
    EXPECT_FALSE(temporaries_left(d));
  }
}

TEST_F(OutputFiles, AnUnreadableStrategyIsRefusedWithTheReason) {
  if (geteuid() != 0 || !fs::exists(kSetpriv)) GTEST_SKIP() << "needs root and setpriv";
  // With the directory open to others, the refusal can come only from the file's own mode of 0600.
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  const fs::path file = dir_ / "secret.txt";
  std::ofstream(file) << "0\n1\n2\n";
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  expect_failure_line(as_nobody({"eval", file.string(), "--at", "1"}), 2,
                      "FILE: cannot read \"" + file.string() + "\": Permission denied",
                      "unreadable");
}

TEST_F(OutputFiles, AFileSizeLimitFailsTheWriteAndLeavesNoTemporary) {
  // The shell sets the limit (1 KiB) for the program alone.
  const std::vector<std::string> limited = {"-c", "ulimit -f 1 && exec \"$0\" \"$@\"",
                                            RATIOLAB_PROGRAM};
  const auto with_limit = [&](const std::vector<std::string>& args) {
    // After -c, the shell takes the word following the script as $0 and the rest as its arguments,
    // so exec starts the program with exactly these words and under the limit.
    return spawn_program("/bin/sh", with(limited, args));
  };
  // A step a thousand times finer than in kFront gives far more rows, enough to pass the limit.
  const std::vector<std::string> large = {"front", "contiguous", "--step", "0.001"};
  std::ofstream(dir_ / "kept.dat") << "old\n";
  for (const char* name : {"new.dat", "kept.dat"}) {
    const fs::path target = dir_ / name;
    const SpawnResult r = with_limit(with(large, {"-o", target.string()}));
    // The program must report the failure itself and exit with status 1. By default a write past
    // the limit raises SIGXFSZ, which would end it without a message.
    expect_failure_line(r, 1, "cannot write \"" + target.string() + "\": File too large", name);
  }
  // The write fails before the old file is touched, so its content survives whole.
  EXPECT_EQ(read_file(dir_ / "kept.dat"), "old\n");
  // gnuplot past the limit is ended by the signal instead of leaving a cut image.
  const SpawnResult figure =
      with_limit(with(large, {"-o", "-", "--plot", (dir_ / "big.svg").string()}));
  EXPECT_EQ(figure.status, 1);
  EXPECT_NE(figure.err.find("gnuplot was ended by a signal"), std::string::npos) << figure.err;
  // Neither "new.dat" nor "big.svg" may exist: a cut file under its final name could be taken for
  // a finished one.
  EXPECT_EQ(entries(), std::set<std::string>{"kept.dat"});
}

TEST_F(OutputFiles, DescriptorsOpenedForAppendingAreAppendedTo) {
  struct Case {
    const char* name;
    int flags;                // how the test opens the log
    bool through_stdout;      // the log is the program's standard output
    std::string path;         // given to -o; N stands for the test's descriptor
    bool appended;
  };
  // The path goes through the test's own process number, because "self" would mean the program
  // once it runs. The N is replaced by the descriptor's number after the log has been opened.
  const std::string ours = "/proc/" + std::to_string(getpid()) + "/fd/N";
  const std::vector<Case> cases = {
      {"standard output opened with >>, as /proc/thread-self/fd/1", O_APPEND, true,
       "/proc/thread-self/fd/1", true},
      {"standard output opened with >>, as /dev/fd/1", O_APPEND, true, "/dev/fd/1", true},
      {"another process's descriptor opened for appending", O_APPEND, false, ours, true},
      {"another process's descriptor opened to write over", 0, false, ours, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path log = dir_ / "log";
    std::ofstream(log) << "old\n";
    // The log is opened without truncation, so whether "old" survives depends only on how the
    // program treats the descriptor.
    const int fd = open(log.c_str(), O_WRONLY | O_CLOEXEC | c.flags);
    ASSERT_GE(fd, 0);
    std::string path = c.path;
    if (const auto n = path.find('N'); n != std::string::npos) {
      // If the descriptor is 7, the path ends in /fd/7. The two paths for standard output have no
      // capital N and stay as they are.
      path.replace(n, 1, std::to_string(fd));
    }
    SpawnOptions options;
    if (c.through_stdout) options.stdout_fd = fd;
    const SpawnResult r = ratiolab(with(kFront, {"-o", path}), options);
    close(fd);
    EXPECT_EQ(r.status, 0) << r.err;
    // An appended log holds the old line and then the output. Without the append flag the output
    // alone must remain, with nothing of the old line left.
    EXPECT_EQ(read_file(log), (c.appended ? "old\n" : "") + expected_);
  }
}

TEST_F(OutputFiles, DataAndFigureOnOneFileAreRefusedBeforeTheRun) {
  std::ofstream(dir_ / "kept.svg") << "old\n";
  fs::create_symlink("kept.svg", dir_ / "link.svg");
  const auto at = [&](const char* name) { return (dir_ / name).string(); };
  // The pairs name one file in different ways: the same path before it exists, a path and a link
  // to it, and a detour through "sub". Comparing the texts alone would catch only the first.
  const std::vector<std::vector<std::string>> cases = {
      {"-o", at("new.svg"), "--plot", at("new.svg")},
      {"-o", at("kept.svg"), "--plot", at("link.svg")},
      {"-o", at("sub/../kept.svg"), "--plot", at("kept.svg")},
  };
  // The detour resolves only if "sub" exists, so it is made before the first run.
  fs::create_directories(dir_ / "sub");
  for (const auto& args : cases) {
    expect_failure_line(ratiolab(with(kFront, args)), 2, "is the file the data goes to (--output)",
                        args[1]);
  }
  // Standard output is that file.
  const int fd = open(at("kept.svg").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  SpawnOptions into_file;
  into_file.stdout_fd = fd;
  const SpawnResult r = ratiolab(with(kFront, {"--plot", at("link.svg")}), into_file);
  close(fd);
  expect_failure_line(r, 2, "is the file the data goes to (standard output)", "> kept.svg");
  EXPECT_EQ(read_file(dir_ / "kept.svg"), "old\n");
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.svg"));
  // A refusal before the run must leave no trace, not even an empty file under the new name.
  EXPECT_FALSE(fs::exists(dir_ / "new.svg"));
  EXPECT_FALSE(temporaries_left(dir_));
}

TEST_F(OutputFiles, PathsTheSystemRefusesAreRefusedBeforeTheRun) {
  // One character more than the 255 that common file systems allow for a single name.
  const std::string too_long(256, 'n');
  for (const auto& [option, name] :
       {std::pair{"-o", too_long}, std::pair{"--plot", too_long + ".svg"}}) {
    // The message gives the long form of the option, so -o is looked up as --output. The option is
    // a character pointer, and the std::string makes this a comparison of text, not of addresses.
    const std::string shown = option == std::string("-o") ? "--output" : "--plot";
    expect_failure_line(ratiolab(with(kFront, {option, (dir_ / name).string()})), 2,
                        shown + ": cannot write", option);
    EXPECT_NE(ratiolab(with(kFront, {option, (dir_ / name).string()})).err.find(
                  "File name too long"),
              std::string::npos);
  }
  // The two refused paths would have been made in this directory, and nothing of them, nor a
  // temporary, may be left.
  EXPECT_TRUE(entries().empty());
}

// Text that would end a gnuplot string or line, or run a shell command, if
// it reached the script as it is.
const std::vector<std::string> kHostileNames = {
    "evil\n! touch INJECTED\n",
    "q'uote\n! touch INJECTED\n'",
    "back\\slash\\\n! touch INJECTED",
    "semi'; ! touch INJECTED; '",
    "`touch INJECTED`",
    "@macro\r! touch INJECTED\r",
    "\"double\n! touch INJECTED\n\"",
};

TEST_F(OutputFiles, HostileNamesNeverRunAsGnuplotCommands) {
  std::size_t figures = 0;
  for (const std::string& name : kHostileNames) {
    SCOPED_TRACE(ratiolab::printable(name, 100));
    // The counter names a fresh directory for each case, because the names themselves hold line
    // breaks and quotes and the trace shows them only in escaped form.
    const fs::path d = dir_ / std::to_string(figures);
    fs::create_directories(d / name);
    // The strategy's file name is the curve's title.
    std::ofstream(d / name / name) << "0 1\n2 3\n";
    SpawnOptions here;
    // A relative "touch INJECTED" would create its file in the working directory, so that is
    // placed inside the tree searched below.
    here.working_directory = d.string();  // where a shell command would land
    const fs::path titled = d / "titled.svg";
    const SpawnResult eval_run = ratiolab(
        {"eval", (d / name / name).string(), "--plot", titled.string(), "-o", "-"}, here);
    EXPECT_EQ(eval_run.status, 0) << eval_run.err;
    // The title must be there in its escaped form. This shows that the name did reach the figure,
    // so the missing INJECTED file is not merely the result of a name left out.
    EXPECT_NE(read_file(titled).find("<title>" + ratiolab::printable(name, 1000)),
              std::string::npos) << "the title as escaped";
    // The figure's path, given and through a link into the directory named so.
    fs::create_symlink(name + "/linked.svg", d / "link.svg");
    for (const fs::path& figure : {d / name / "direct.svg", d / "link.svg"}) {
      const SpawnResult r = ratiolab(with(kFront, {"-o", "-", "--plot", figure.string()}), here);
      EXPECT_EQ(r.status, 0) << r.err;
    }
    EXPECT_GT(fs::file_size(d / name / "direct.svg"), 0u);
    EXPECT_GT(fs::file_size(d / name / "linked.svg"), 0u);
    // The whole scratch tree is searched, earlier cases included, so a command that ran late or in
    // another case's directory is found as well.
    EXPECT_FALSE(holds_entry_named(dir_, "INJECTED"));
    ++figures;
  }
}

TEST_F(OutputFiles, FiguresWrittenInPlaceOrToADeviceNeedNoTemporaryDirectory) {
  const char* saved = std::getenv("TMPDIR");
  const bool have_device = make_device(dir_ / "null.svg", 3);
  std::ofstream(dir_ / "linked.svg") << "old\n";
  // The second name makes the figure one that has to be rewritten in place, as for the data file
  // with two links.
  fs::create_hard_link(dir_ / "linked.svg", dir_ / "second.svg");
  // An empty value and a directory that does not exist are both unusable, so a run that needed a
  // temporary directory would fail on them.
  for (const char* tmpdir : {"", "/nonexistent-ratiolab-tmpdir"}) {
    setenv("TMPDIR", tmpdir, 1);
    std::vector<std::string> figures = {(dir_ / "linked.svg").string()};
    if (have_device) figures.push_back((dir_ / "null.svg").string());
    for (const auto& figure : figures) {
      const SpawnResult r = ratiolab(with(kFront, {"-o", "-", "--plot", figure}));
      EXPECT_EQ(r.status, 0) << "TMPDIR=" << tmpdir << " " << figure << ": " << r.err;
    }
    // Read through the other name, so the image is seen only if it went into the shared inode.
    EXPECT_EQ(read_file(dir_ / "second.svg").rfind("<?xml", 0), 0u);
  }
  // A variable that was not set is removed again, since an empty value is not the same as none.
  if (saved != nullptr) {
    setenv("TMPDIR", saved, 1);
  } else {
    unsetenv("TMPDIR");
  }
  EXPECT_FALSE(temporaries_left(dir_));
}

// Needs no files, so it runs without the fixture. Each bad argument must come back in one short
// line with its control characters written out: a real line break in the input is shown as a
// backslash and an n.
TEST(ErrorLines, EchoedInputIsCutAndItsControlCharactersEscaped) {
  const std::string huge(100000, '7');
  struct Case {
    std::vector<std::string> args;
    std::string fragment;
  };
  const std::vector<Case> cases = {
      {{"front", "contiguous", "--limit", huge + "x"}, "--limit: \"777"},
      {{"calc", "lambert-w", "1\n2\x1b[31m\t"}, "\"1\\n2\\x1b[31m\\t\" is not a number"},
      {{"front", "contiguous", "--jobs", std::string(300, 'j') + "\r"}, "jjj...\" is not"},
      {{"build", "separated", "--r", "3", "--params", "1,\x7f"}, "\"\\x7f\" is not a number"},
  };
  for (const Case& c : cases) {
    const SpawnResult r = spawn_program(RATIOLAB_PROGRAM, c.args);
    expect_failure_line(r, 2, c.fragment, c.fragment);
    // The longest argument has 100001 characters, so a line under 400 proves that the echo was
    // cut.
    EXPECT_LT(r.err.size(), 400u) << c.fragment;
    // The closing newline is left out, as it is the one control character the line may contain.
    for (char ch : r.err.substr(0, r.err.size() - 1)) {
      // The cast matters where char is signed: a byte of 0x80 or more would be negative there and
      // would count as a control character.
      EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) << r.err;
    }
  }
}

}  // namespace
