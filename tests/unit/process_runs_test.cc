// What the tool's process hands to its commands and takes from its caller:
// a command sees only its standard input, output and error, whatever files
// the run has open; a caller that ignores SIGCHLD costs the run nothing; and
// once a command has ended, an interrupt ends the tool even while a process
// the command left behind still holds the output that the tool passes on.
#include "sound_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace soundrun;

// The tool starts with no descriptor beyond 0, 1 and 2, so that every other
// one a command sees was opened by the tool.
void only_standard_descriptors() { close_range(3, ~0u, 0); }

// Every program the run starts, each a script first on PATH that appends
// "== <name>" and the listing of its own descriptors to "fds.log" in the
// run's directory, then runs the program it stands for.
void listing_programs(const fs::path &dir) {
  const fs::path bin = dir / "p";
  fs::create_directories(bin);
  const std::vector<std::pair<std::string, std::string>> programs = {
      {"sparc-elf-gcc", KILN_STAGE "/bin/sparc-elf-gcc"},
      {"sparc-elf-ld", KILN_STAGE "/bin/sparc-elf-ld"},
      {"sparc-elf-objcopy", KILN_STAGE "/bin/sparc-elf-objcopy"},
      {"cp", "/bin/cp"},
      {"rm", "/bin/rm"}};
  const std::string log = (dir / "fds.log").string();
  for (const auto &[name, real] : programs) {
    testutil::spit(bin / name, "#!/bin/sh\necho '== " + name + "' >> '" + log +
                                   "'\nls -l /proc/self/fd >> '" + log + "'\nexec " + real +
                                   " \"$@\"\n");
    fs::permissions(bin / name, fs::perms::owner_all);
  }
}

environment_fn listed_and_clean() {
  return [] {
    std::string path = fs::current_path().string() + "/p:" + std::getenv("PATH");
    setenv("PATH", path.c_str(), 1);
    only_standard_descriptors();
  };
}

// Each program in `seen` was started, and no started program had a
// descriptor beyond 0, 1 and 2 but the one "ls" opens on the listed folder.
std::function<void(const fs::path &)> only_standard_streams(std::vector<std::string> seen) {
  return [seen](const fs::path &dir) {
    std::istringstream log(slurp(dir / "fds.log"));
    std::string line, program;
    std::vector<std::string> started;
    while (std::getline(log, line)) {
      if (line.rfind("== ", 0) == 0) {
        started.push_back(program = line.substr(3));
        continue;
      }
      auto arrow = line.find(" -> ");
      if (arrow == std::string::npos)
        continue; // "total 0"
      std::string target = line.substr(arrow + 4);
      std::size_t blank = line.rfind(' ', arrow - 1);
      std::string fd = line.substr(blank + 1, arrow - blank - 1);
      if (fd == "0" || fd == "1" || fd == "2" || target.rfind("/proc/", 0) == 0)
        continue;
      ADD_FAILURE() << program << " has descriptor " << fd << " open on " << target;
    }
    for (const auto &p : seen)
      EXPECT_NE(std::find(started.begin(), started.end(), p), started.end()) << p << " not started";
  };
}

void resident_and_listed(const fs::path &dir) {
  resident_object({})(dir);
  listing_programs(dir);
}

environment_fn sigchld_ignored() {
  return [] { std::signal(SIGCHLD, SIG_IGN); };
}

const sound_case descriptor_cases[] = {
    {.what = "an image with check bytes: the input file stays open, closed on exec",
     .args = {"-freq", "50", "-bch8", "app.elf"},
     .streams = io::apart,
     .status = 0,
     .out = {"Success!\n"},
     .err = "",
     .files = {"prom.out", "prom.out.bch8"},
     .prepare = listing_programs,
     .after = only_standard_streams({"sparc-elf-gcc", "sparc-elf-ld", "sparc-elf-objcopy", "rm"}),
     .environment = listed_and_clean()},
    {.what = "a ROM-resident image read back, output passed on through the tool",
     .args = {"-freq", "50", "-romres", "app.o"},
     .streams = io::out_read,
     .status = 0,
     .out = {"Success!\n"},
     .err = "",
     .files = {"prom.out", "prom.out.sym"},
     .prepare = resident_and_listed,
     .after = only_standard_streams(
         {"sparc-elf-gcc", "sparc-elf-ld", "sparc-elf-objcopy", "cp", "rm"}),
     .environment = listed_and_clean()},
};

const sound_case sigchld_cases[] = {
    {.what = "SIGCHLD ignored by the caller: the toolchain is found",
     .args = {"-freq", "50", "app.elf"},
     .streams = io::apart,
     .status = 0,
     .out = {"Creating KORU3 boot prom: prom.out\n", "Success!\n"},
     .err = "",
     .files = {"prom.out"},
     .nowhere = {"No suitable compiler found!"},
     .environment = sigchld_ignored()},
    {.what = "SIGCHLD ignored by the caller: the link's status is had",
     .args = {"-freq", "50", "-ccprefix", "sparc-elf", "app.elf"},
     .streams = io::apart,
     .status = 0,
     .out = {"Success!\n"},
     .err = "",
     .files = {"prom.out"},
     .environment = sigchld_ignored()},
    {.what = "SIGCHLD ignored by the caller: every command of a ROM-resident image",
     .args = {"-freq", "50", "-romres", "-bch8", "app.o"},
     .streams = io::apart,
     .status = 0,
     .out = {"Success!\n"},
     .err = "",
     .files = {"prom.out", "prom.out.sym", "prom.out.bch8"},
     .prepare = resident_object({}),
     .environment = sigchld_ignored()},
};

TEST(ProcessRuns, CommandsSeeOnlyTheirStandardStreams) {
  for (const auto &c : descriptor_cases)
    check(c);
}

TEST(ProcessRuns, SigchldIgnoredByTheCaller) {
  for (const auto &c : sigchld_cases)
    check(c);
}

// Whether process `pid` ignores `sig`, from its status; false when it cannot
// be read.
bool ignores(pid_t pid, int sig) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("SigIgn:", 0) == 0)
      return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
  return false;
}

// Waits up to `limit` for `done`; true when it came.
bool within(std::chrono::seconds limit, const std::function<bool()> &done) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The compiler driver leaves a process behind that holds its output for two
// minutes. The reader of the tool's output waits for the tool's exit. Once the
// link has ended, an interrupt ends the tool at once, not when that process
// goes.
TEST(ProcessRuns, InterruptOnceTheCommandHasEnded) {
  fs::path dir = fresh_dir();
  write_app(dir / "app.elf");
  wrapped_toolchain(dir, {{"gcc", "sleep 120 &\necho $! > left.pid\n" KILN_STAGE
                                  "/bin/sparc-elf-gcc \"$@\"\n"}});
  auto t = testutil::start_staged_tool(dir, {"-freq", "50", "-ccprefix", "./w/k", "app.elf"},
                                       io::out_read, staged(RLIM_INFINITY));
  ASSERT_GT(t.pid, 0);
  auto left_behind = [&] {
    std::string pid = slurp(dir / "left.pid");
    if (!pid.empty())
      kill(std::stoi(pid), SIGKILL);
  };

  // The image is linked and the link has ended: the tool answers interrupts
  // again while the process left behind still holds the output.
  bool answering = within(std::chrono::seconds(30), [&] {
    return fs::exists(dir / "left.pid") && fs::exists(dir / "prom.out") &&
           !ignores(t.pid, SIGINT);
  });
  EXPECT_TRUE(answering) << "the tool still ignores SIGINT after the link has ended";
  kill(t.pid, SIGINT);
  int ws = 0;
  bool ended = within(std::chrono::seconds(10), [&] { return waitpid(t.pid, &ws, WNOHANG) == t.pid; });
  if (!ended) {
    kill(t.pid, SIGKILL);
    waitpid(t.pid, &ws, 0);
  }
  left_behind();
  EXPECT_TRUE(ended) << "the interrupted tool waited for the process left behind";
  EXPECT_TRUE(WIFSIGNALED(ws) && WTERMSIG(ws) == SIGINT) << "wait status " << ws;
  std::string out;
  char buf[4096];
  for (ssize_t k; (k = read(t.out_pipe, buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<std::size_t>(k));
  close(t.out_pipe);
  EXPECT_TRUE(in_order(out, {banner(), "Creating KORU3 boot prom: prom.out\n"})) << out;
  EXPECT_EQ(out.find("Success!"), std::string::npos) << out;
}

} // namespace
