// What the tool's process hands to its commands and takes from its caller:
// a command sees only its standard input, output and error, whatever files
// the run has open; a caller that ignores SIGCHLD costs the run nothing; once
// a command has ended, an interrupt ends the tool even while a process the
// command left behind still holds the output that the tool passes on; and a
// command that an interrupt ends, the probe and the removals included, is
// reported at once, however its output goes and whatever it left behind.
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
  const std::vector<std::pair<std::string, std::string>> real = {
      {"sparc-elf-gcc", KILN_STAGE "/bin/sparc-elf-gcc"},
      {"sparc-elf-ld", KILN_STAGE "/bin/sparc-elf-ld"},
      {"sparc-elf-objcopy", KILN_STAGE "/bin/sparc-elf-objcopy"},
      {"cp", "/bin/cp"},
      {"rm", "/bin/rm"}};
  const std::string log = (dir / "fds.log").string();
  std::vector<std::pair<std::string, std::string>> programs;
  for (const auto &[name, program] : real)
    programs.emplace_back(name, "echo '== " + name + "' >> '" + log + "'\nls -l /proc/self/fd >> '" +
                                    log + "'\nexec " + program + " \"$@\"\n");
  programs_in(dir, programs);
}

environment_fn listed_and_clean() {
  return [] {
    first_on_path();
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

// Waits up to `limit` for process `pid` to end, its wait status into `ws`;
// false when it did not, and then `target` (the process or its group) is
// killed and waited for.
bool ends_within(std::chrono::seconds limit, pid_t pid, int &ws, pid_t target) {
  if (within(limit, [&] { return waitpid(pid, &ws, WNOHANG) == pid; }))
    return true;
  kill(target, SIGKILL);
  waitpid(pid, &ws, 0);
  return false;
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
  bool ended = ends_within(std::chrono::seconds(10), t.pid, ws, t.pid);
  left_behind();
  EXPECT_TRUE(ended) << "the interrupted tool waited for the process left behind";
  EXPECT_TRUE(WIFSIGNALED(ws) && WTERMSIG(ws) == SIGINT) << "wait status " << ws;
  std::string out = testutil::read_output(t);
  EXPECT_TRUE(in_order(out, {banner(), "Creating KORU3 boot prom: prom.out\n"})) << out;
  EXPECT_EQ(out.find("Success!"), std::string::npos) << out;
}

// A command interrupted from the terminal: the interrupt goes to the tool's
// whole process group while the command runs. The command is a script that
// touches "busy" once it has begun; either the compiler driver of
// "-ccprefix ./w/k" (`wrapped`, the body of "k-gcc") or a program first on
// PATH (`on_path`: name and body). `ignore_interrupt` starts the tool with the
// interrupt ignored, as "nohup" and background jobs of a shell do.
struct interrupt_case {
  const char *what;
  io streams;
  const char *wrapped;
  std::vector<std::pair<std::string, std::string>> on_path;
  std::vector<std::string> args;
  bool ignore_interrupt;
  int status;
  std::vector<std::string> out; // pieces of standard output, in order
  std::vector<std::string> err; // pieces of the error stream, in order
  bool image = false;           // the image was linked before the interrupt
};

// The link as the tool runs it with "-ccprefix ./w/k" on app.elf.
const std::string interrupted_link =
    "KILNFORGE2 ERROR: <./w/k-gcc -O2 -g -N -T" KILN_STAGE "/linkkiln -Ttext=0x0 ";
const std::vector<std::string> wrapped_link = {"-freq", "50", "-ccprefix", "./w/k", "app.elf"};

// A program on PATH that stops at its `when` (a shell test of its
// arguments) until the interrupt comes, and else is `program`.
std::string stops_when(const std::string &when, const std::string &program) {
  return "if " + when + "; then : > busy; exec sleep 60; fi\nexec " + program + " \"$@\"\n";
}

const std::string staged_gcc = KILN_STAGE "/bin/sparc-elf-gcc";

const interrupt_case interrupt_cases[] = {
    {"output passed on, a process left behind that ignores the interrupt and holds it",
     io::out_read,
     // A process started with "&" by a script ignores the interrupt.
     "sleep 120 &\necho $! > left.pid\necho linking\n: > busy\nexec sleep 60\n", {}, wrapped_link,
     false, 2, {"Creating KORU3 boot prom: prom.out\n", "linking\n"},
     {interrupted_link, "> returned 2\n"}},
    {"output passed on, nothing left behind", io::out_read,
     "echo linking\n: > busy\nexec sleep 60\n", {}, wrapped_link, false, 2,
     {"Creating KORU3 boot prom: prom.out\n", "linking\n"},
     {interrupted_link, "> returned 2\n"}},
    {"output to a file", io::apart, "echo linking\n: > busy\nexec sleep 60\n", {}, wrapped_link,
     false, 2, {"Creating KORU3 boot prom: prom.out\n", "linking\n"},
     {interrupted_link, "> returned 2\n"}},
    {"started with the interrupt ignored: the link goes on", io::out_read,
     ": > busy\nwhile [ ! -e go ]; do sleep 0.05; done\nexec " KILN_STAGE
     "/bin/sparc-elf-gcc \"$@\"\n",
     {}, wrapped_link, true, 0, {"Creating KORU3 boot prom: prom.out\n", "Success!\n"}, {}},
    // The probe's result only chooses a prefix, but an interrupted probe
    // ends the run: the next prefix, which would link, is not tried.
    {"the probe of the first prefix", io::apart, nullptr,
     {{"sparc-elf-gcc", stops_when("[ \"$1\" = --version ]", staged_gcc)},
      {"sparc-varnel-elf-gcc", "exec " + staged_gcc + " \"$@\"\n"}},
     {"-freq", "50", "app.elf"}, false, 2, {"Creating KORU3 boot prom: prom.out\n"},
     {"KILNFORGE2 ERROR: <sparc-elf-gcc --version> returned 2\n"}},
    // A removal's failure is ignored, its interrupt is not.
    {"the removal of a generated source", io::out_read, nullptr,
     {{"rm", stops_when("[ \"$2\" = dump.s ]", "/bin/rm")}}, {"-freq", "50", "app.elf"}, false, 2,
     {"Creating KORU3 boot prom: prom.out\n"}, {"KILNFORGE2 ERROR: <rm -f dump.s> returned 2\n"},
     true},
    {"the removal of a check-byte temporary", io::apart, nullptr,
     {{"rm", stops_when("[ \"$2\" = dump_obj.o ]", "/bin/rm")}},
     {"-freq", "50", "-bch8", "app.elf"}, false, 2,
     {"Create bch8-containing prom.out.bch8 from prom.out at "},
     {"KILNFORGE2 ERROR: <rm -f dump_obj.o> returned 2\n"}, true},
    {"the removal of a section piece of a ROM-resident image", io::apart, nullptr,
     {{"rm", stops_when("[ \"$2\" = prom.out.text.b ]", "/bin/rm")}},
     {"-freq", "50", "-romres", "app.o"}, false, 2, {"Creating KORU3 boot prom: prom.out\n"},
     {"KILNFORGE2 ERROR: <rm -f prom.out.text.b> returned 2\n"}, true},
    {"started with the interrupt ignored: the removal goes on", io::apart, nullptr,
     {{"rm", ": > busy\nwhile [ ! -e go ]; do sleep 0.05; done\nexec /bin/rm \"$@\"\n"}},
     {"-freq", "50", "app.elf"}, true, 0, {"Creating KORU3 boot prom: prom.out\n", "Success!\n"},
     {}, true},
};

TEST(ProcessRuns, InterruptedCommandIsReportedAtOnce) {
  for (const auto &c : interrupt_cases) {
    SCOPED_TRACE(c.what);
    fs::path dir = fresh_dir();
    write_app(dir / "app.elf");
    resident_object({})(dir);
    if (c.wrapped)
      wrapped_toolchain(dir, {{"gcc", c.wrapped}});
    programs_in(dir, c.on_path);
    const bool ignore = c.ignore_interrupt;
    auto t = testutil::start_staged_tool(dir, c.args, c.streams, staged(RLIM_INFINITY, [ignore] {
                                           first_on_path();
                                           setpgid(0, 0); // a job of its own, as a shell makes it
                                           if (ignore)
                                             std::signal(SIGINT, SIG_IGN);
                                         }));
    ASSERT_GT(t.pid, 0);
    EXPECT_TRUE(within(std::chrono::seconds(30), [&] { return fs::exists(dir / "busy"); }))
        << "the command did not start";
    kill(-t.pid, SIGINT);
    testutil::spit(dir / "go", "");

    // Well before the process left behind goes.
    int ws = 0;
    bool ended = ends_within(std::chrono::seconds(10), t.pid, ws, -t.pid);
    std::string left = slurp(dir / "left.pid");
    if (!left.empty())
      kill(std::stoi(left), SIGKILL);
    EXPECT_TRUE(ended) << "the tool did not report the interrupted link";
    EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == c.status) << "wait status " << ws;

    std::string out = testutil::read_output(t);
    std::string err = slurp(t.err);
    EXPECT_TRUE(in_order(out, c.out)) << out;
    EXPECT_TRUE(in_order(err, c.err)) << err;
    if (c.status != 0) {
      EXPECT_EQ(out.find("Success!"), std::string::npos) << out;
    }
    EXPECT_EQ(fs::exists(dir / "prom.out"), c.image || c.status == 0);
  }
}

} // namespace
