// The output-file rules of -o and --plot, the checks of standard output, the
// gnuplot deadline, what an interrupted or failed run leaves behind, and the
// length of error lines, on the built program.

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

#include "support/scratch_test.hpp"
#include "support/spawn_program.hpp"

namespace {

namespace fs = std::filesystem;
using ratiolab::testing::spawn_program;
using ratiolab::testing::SpawnOptions;
using ratiolab::testing::SpawnResult;

// The run that most cases share. with() appends the output options, and its plain standard output
// becomes expected_.
const std::vector<std::string> kFront = {"front", "contiguous", "--step", "1"};

// Reads up to the end of the file, without translating any bytes. A path that cannot be opened
// gives an empty string, not an error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// lstat describes a link itself and not its target, so a device or file that was swapped for a
// link would show. If the call fails, the failure is recorded and the caller gets zeroed fields.
struct stat status_of(const fs::path& path) {
  struct stat s {};
  EXPECT_EQ(lstat(path.c_str(), &s), 0) << path;
  return s;
}

// args comes by value, so the shared kFront is copied and stays as it is.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

SpawnResult ratiolab(const std::vector<std::string>& args, const SpawnOptions& options = {}) {
  return spawn_program(RATIOLAB_PROGRAM, args, options);
}

// Expects a run that ended by itself with the given status and wrote one line of error text
// containing fragment. context only labels the failure messages.
void expect_failure_line(const SpawnResult& r, int status, const std::string& fragment,
                         const std::string& context) {
  EXPECT_FALSE(r.timed_out) << context;
  EXPECT_EQ(r.status, status) << context << "\nstderr: " << r.err;
  EXPECT_NE(r.err.find(fragment), std::string::npos) << context << "\nstderr: " << r.err;
  // The first newline must also be the last byte. With an empty err both sides are npos, so it is
  // the fragment check above that catches a silent failure.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << context << ": one line\n" << r.err;
}

// Gives each test an empty scratch directory and the reference bytes to compare with. The
// reference run is made anew before every test, so it uses the same program and environment as the
// cases.
class OutputFiles : public ratiolab::testing::ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    // The bytes every -o case must end with: the same run to standard output.
    const SpawnResult reference = ratiolab(kFront);
    // A fatal failure in SetUp keeps gtest from running the test body, so no case is compared with
    // a missing reference.
    ASSERT_EQ(reference.status, 0) << reference.err;
    expected_ = reference.out;
  }
  // A character device in the scratch directory: the tests never touch the
  // machine's own /dev entries. Needs the right to make device nodes (root).
  bool make_device(const fs::path& path, unsigned minor) {
    // On Linux, major 1 holds the memory devices: minor 3 acts as /dev/null, and minor 7 as
    // /dev/full, where each write fails with ENOSPC.
    return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0;
  }

  std::string expected_;
};

// Each row works in a subdirectory of its own: prepare fills it, the program writes to path below
// it, and check looks at what is there afterwards. The search for leftover temporaries is common
// to all rows.
TEST_F(OutputFiles, RegularFilesAndLinksAreReplacedWholeKeepingModeLinksAndOwner) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> prepare;  // in the scratch directory
    // Relative to the row's directory. Null stands for the 250-character name, which the loop
    // builds.
    const char* path;                               // given to -o
    std::function<void(const fs::path&)> check;
  };
  // Builds a row for one mode. Both callbacks hold mode by value, because the parameter is gone by
  // the time the loop calls them.
  const auto keeps_mode = [&](mode_t mode) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode));
    return Case{std::string("an existing file of mode ") + octal + " keeps it",
                [mode](const fs::path& d) {
                  std::ofstream(d / "kept.dat") << "old\n";
                  // The mode is set after the file exists, since the umask would take bits away
                  // from a mode given at creation.
                  ASSERT_EQ(chmod((d / "kept.dat").c_str(), mode), 0);
                },
                "kept.dat",
                [&, mode](const fs::path& d) {
                  EXPECT_EQ(read_file(d / "kept.dat"), expected_);
                  // The mask 07777 includes the set-user-ID, set-group-ID and sticky bits, so a
                  // stray one of these would show as well.
                  EXPECT_EQ(status_of(d / "kept.dat").st_mode & 07777, mode);
                }};
  };
  const std::vector<Case> cases = {
      {"a new file in new directories", [](const fs::path&) {}, "new/deeper/out.dat",
       [&](const fs::path& d) {
         EXPECT_EQ(read_file(d / "new/deeper/out.dat"), expected_);
         // The umask can only be read by setting it, so the lambda sets 0 and puts the old value
         // back at once. With a umask of 022 the expected mode is 0666 & ~022 = 0644.
         EXPECT_EQ(status_of(d / "new/deeper/out.dat").st_mode & 0777, 0666 & ~[] {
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
         // The chain is link-to-link.dat to link.dat to real/target.dat. Relative link targets are
         // resolved from the directory that holds the link, so the run must not resolve them from
         // its working directory.
         fs::create_directories(d / "real");
         std::ofstream(d / "real/target.dat") << "old\n";
         fs::create_symlink("real/target.dat", d / "link.dat");
         fs::create_symlink("link.dat", d / "link-to-link.dat");
       },
       "link-to-link.dat",
       [&](const fs::path& d) {
         EXPECT_TRUE(fs::is_symlink(d / "link-to-link.dat"));
         EXPECT_TRUE(fs::is_symlink(d / "link.dat"));
         EXPECT_EQ(read_file(d / "real/target.dat"), expected_);
       }},
      {"a dangling link creates its target",
       [](const fs::path& d) { fs::create_symlink("made/by-the-run.dat", d / "dangling.dat"); },
       "dangling.dat",
       [&](const fs::path& d) {
         // The directory made/ did not exist either, so the run has to create it at the end of the
         // link, not beside it.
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
         // Renaming a new file over first.dat would give it another inode and leave second.dat
         // with the old content; the same inode and a link count of 2 rule that out.
         EXPECT_EQ(status_of(d / "first.dat").st_ino, status_of(d / "second.dat").st_ino);
         EXPECT_EQ(status_of(d / "first.dat").st_nlink, 2u);
       }},
      {"a 250-character file name", [](const fs::path&) {}, nullptr,
       [&](const fs::path& d) { EXPECT_EQ(read_file(d / std::string(250, 'n')), expected_); }},
  };
  for (const Case& c : cases) {
    // The row number serves as the directory name. The subtraction works because c is a reference
    // into cases and not a copy.
    const fs::path d = dir_ / std::to_string(&c - cases.data());
    fs::create_directories(d);
    c.prepare(d);
    // 250 bytes fit the usual limit of 255 for a file name, but not with the ten characters of
    // ".ratiolab-" put in front: that makes 260.
    const std::string path = c.path ? (d / c.path).string() : (d / std::string(250, 'n')).string();
    const SpawnResult r = ratiolab(with(kFront, {"-o", path}));
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.name;
    c.check(d);
    for (const auto& entry : fs::recursive_directory_iterator(d)) {
      // rfind with position 0 matches only at the start of the name, so this is a test for the
      // prefix.
      EXPECT_EQ(entry.path().filename().string().rfind(".ratiolab-", 0), std::string::npos)
          << c.name << ": temporary left: " << entry.path();
    }
  }
}

TEST_F(OutputFiles, AReplacedFileKeepsItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another owner";
  const fs::path target = dir_ / "owned.dat";
  std::ofstream(target) << "old\n";
  ASSERT_EQ(chown(target.c_str(), 4321, 4321), 0);
  const SpawnResult r = ratiolab(with(kFront, {"-o", target.string()}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(target), expected_);
  // The program runs as root here, so a file it created and did not hand over would belong to user
  // 0.
  EXPECT_EQ(status_of(target).st_uid, 4321u);
  EXPECT_EQ(status_of(target).st_gid, 4321u);
}

TEST_F(OutputFiles, DevicesFifosAndStandardOutputAreWrittenDirectly) {
  if (!make_device(dir_ / "null", 3) || !make_device(dir_ / "full", 7)) {
    GTEST_SKIP() << "cannot make device nodes here";
  }
  fs::create_symlink("null", dir_ / "null-link");
  for (const char* name : {"null", "null-link"}) {
    const SpawnResult r = ratiolab(with(kFront, {"-o", (dir_ / name).string()}));
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    // The node is checked under its own name in both rounds, since status_of would report
    // null-link as a link.
    EXPECT_TRUE(S_ISCHR(status_of(dir_ / "null").st_mode)) << name;
  }
  // A device that refuses the bytes fails the run; it stays a device.
  for (const auto& args : {with(kFront, {"-o", (dir_ / "full").string()}),
                           with(kFront, {"-o", "-", "--plot", (dir_ / "full").string() + ".svg"})}) {
    // One device node serves both rows. The second row knows it as full.svg, so it is renamed just
    // before that run.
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
  // Opening a FIFO for reading waits for a writer, and opening it for writing waits for a reader,
  // so the two ends need separate threads.
  std::thread reader([&] { received = read_file(dir_ / "fifo"); });
  const SpawnResult fifo_run = ratiolab(with(kFront, {"-o", (dir_ / "fifo").string()}));
  // The reader ends when the program closes its end of the FIFO. received may be read only after
  // the join, because the thread writes it without a lock.
  reader.join();
  EXPECT_EQ(fifo_run.status, 0) << fifo_run.err;
  EXPECT_EQ(received, expected_);
  EXPECT_TRUE(S_ISFIFO(status_of(dir_ / "fifo").st_mode));

  // A link to /proc/self/fd/1 (what /dev/stdout is) names the process's
  // standard output: the pipe read back.
  fs::create_symlink("/proc/self/fd/1", dir_ / "stdout");
  // /proc/self is resolved by the process that opens it, so the link leads to the spawned
  // program's output and not to the test's own.
  const SpawnResult stdout_run = ratiolab(with(kFront, {"-o", (dir_ / "stdout").string()}));
  EXPECT_EQ(stdout_run.status, 0) << stdout_run.err;
  EXPECT_EQ(stdout_run.out, expected_);
}

// Runs each command against a closed descriptor, a full device, and a pipe without a reader, the
// latter once with SIGPIPE ignored and once with its default action.
TEST_F(OutputFiles, EveryCommandFailsWhenStandardOutputCannotBeWritten) {
  // Only the full-device part depends on this; without the right to make the node, the other parts
  // still run.
  const bool have_full = make_device(dir_ / "full", 7);
  const std::vector<std::vector<std::string>> commands = {
      {"calc", "r0"},
      {"calc", "lambert-w", "1", "--format", "json"},
      {"front", "contiguous", "--step", "1"},
      {"build", "smooth", "--r", "3"},
      {"eval", (dir_ / "bids.txt").string(), "--at", "1.5"},
      {"--version"},
      {"2"},  // the number entry
  };
  // The eval row above only names this file. It must exist before the loop, or eval would fail for
  // its input and not for its output.
  std::ofstream(dir_ / "bids.txt") << "0\n1\n2\n";
  for (const auto& command : commands) {
    const std::string context = command.front() + (command.size() > 1 ? " " + command[1] : "");
    SpawnOptions closed;
    // Here -2 asks for a program started with descriptor 1 closed, as the shell does for >&-.
    closed.stdout_fd = -2;
    expect_failure_line(ratiolab(command, closed), 1, "standard output: Bad file descriptor",
                        context + " >&-");
    if (have_full) {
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
    // With the read end closed before the program starts, the pipe has no reader, and the first
    // write to it fails without any race.
    close(broken[0]);
    SpawnOptions ignoring;
    ignoring.stdout_fd = broken[1];
    // An ignored signal stays ignored across exec, so the program sees EPIPE from its write and
    // lives on to report it.
    ignoring.ignored_signals = {SIGPIPE};
    expect_failure_line(ratiolab(command, ignoring), 1, "standard output: Broken pipe",
                        context + " | (closed)");
    SpawnOptions by_default;
    by_default.stdout_fd = broken[1];
    const SpawnResult killed = ratiolab(command, by_default);
    EXPECT_EQ(killed.signal, SIGPIPE) << context << ": " << killed.err;
    // The write end serves both runs above, so it is closed only after the second.
    close(broken[1]);
  }
}

// A gnuplot that never ends: a script on PATH that waits.
class SlowGnuplot : public OutputFiles {
 protected:
  // The base comes first: it makes the reference run while PATH is still unchanged, and the script
  // is then written below dir_.
  void SetUp() override {
    OutputFiles::SetUp();
    fs::create_directories(dir_ / "bin");
    const fs::path script = dir_ / "bin/gnuplot";
    // The marker file shows that the script has begun. exec turns the shell into sleep under the
    // same process ID, so a signal sent to that process ends the wait and leaves no sleep behind.
    std::ofstream(script) << "#!/bin/sh\ntouch '" << (dir_ / "gnuplot-started").string()
                          << "'\nexec sleep 60\n";
    // Without the execute bit a search along PATH would pass over the script.
    fs::permissions(script, fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    saved_path_ = path == nullptr ? "" : path;
    // The scratch bin goes in front, so the script is found before an installed gnuplot. The old
    // PATH stays behind it, because the script itself needs touch and sleep.
    setenv("PATH", ((dir_ / "bin").string() + ":" + saved_path_).c_str(), 1);
  }
  // The environment belongs to the whole test process and is inherited by the programs it spawns,
  // so both variables must be undone before the next test.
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
  expect_failure_line(r, 3, "gnuplot did not finish within 0.5 s", "slow gnuplot");
  EXPECT_EQ(read_file(dir_ / "out/fronts.dat"), expected_);
  // The set is exhaustive: no fronts.svg and no temporary may be left, while out stays because it
  // holds the finished data file.
  EXPECT_EQ(entries(), (std::set<std::string>{"bin", "bin/gnuplot", "gnuplot-started", "out",
                                              "out/fronts.dat"}));
}

TEST_F(SlowGnuplot, ASignalRemovesTheTemporaryAndTheDirectoriesMade) {
  for (const int signal_number : {SIGTERM, SIGINT}) {
    // A marker left from the SIGTERM round would make the condition below true at once, and SIGINT
    // could arrive before gnuplot has started.
    fs::remove(dir_ / "gnuplot-started");
    SpawnOptions options;
    options.signal_to_send = signal_number;
    options.send_when = [this] { return fs::exists(dir_ / "gnuplot-started"); };
    const SpawnResult r =
        ratiolab(with(kFront, {"-o", "-", "--plot", (dir_ / "a/b/fronts.svg").string()}),
                 options);
    EXPECT_FALSE(r.timed_out);
    // The run must die of the signal itself; an ordinary exit with an error status is not enough.
    EXPECT_EQ(r.signal, signal_number) << r.err;
    EXPECT_EQ(entries(), (std::set<std::string>{"bin", "bin/gnuplot", "gnuplot-started"}))
        << "signal " << signal_number;
  }
}

TEST_F(OutputFiles, AFailedRunRemovesTheDirectoriesItMade) {
  // This directory exists before the run and must survive it; only new/deeper, which the run makes
  // below it, may be removed.
  fs::create_directories(dir_ / "kept");
  // A prefix this wide breaks the bound before any gap is chosen.
  const SpawnResult r = ratiolab({"build", "tight", "--r", "3", "--params", "5,0.5,1", "-o",
                                  (dir_ / "kept/new/deeper/tight.txt").string()});
  expect_failure_line(r, 1, "Initial sequence has out of bounds robustness", "tight");
  EXPECT_EQ(entries(), std::set<std::string>{"kept"});
}

// Each row feeds in text that is too long or holds control characters, and the one error line has
// to stay short and printable.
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
    EXPECT_LT(r.err.size(), 400u) << c.fragment;
    // The last byte is left out because it is the newline that ends the line, itself a control
    // character.
    for (char ch : r.err.substr(0, r.err.size() - 1)) {
      // Where char is signed, bytes from 0x80 up are negative, and without the cast they would
      // count as control characters.
      EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) << r.err;
    }
  }
}

}  // namespace
