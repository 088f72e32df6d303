// Runs of the real tool under the conditions users and their scripts make:
// standard streams closed or without a reader, both streams in one log, and
// option values, input files and names that must be refused with a message.
// Each row starts the staged kilnforge2 with the staged installation and
// toolchain in a fresh directory, so a run that should succeed links a real
// image.
#include "kiln_testing.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using testutil::slurp;

// How the tool's standard streams are set up.
enum class io {
  apart,      // output and error into two files
  merged,     // both into one file, as "2>&1 | tee log" does
  in_closed,  // descriptor 0 closed
  out_closed, // descriptor 1 closed
  err_closed, // descriptor 2 closed
  all_closed, // descriptors 0, 1 and 2 closed
  out_unread, // output is a pipe whose reader has gone
  err_unread, // error is a pipe whose reader has gone
};

struct result {
  int status = -1; // exit status; 1000 + signal for a death by signal
  std::string out, err;
};

fs::path work_root() {
  static fs::path root = fs::path(testing::TempDir()) / ("kiln_sound_" + std::to_string(getpid()));
  return root;
}

struct remove_work_root : testing::Environment {
  void TearDown() override { fs::remove_all(work_root()); }
};
testing::Environment *const cleanup = testing::AddGlobalTestEnvironment(new remove_work_root);

fs::path fresh_dir() {
  static int n = 0;
  fs::path d = work_root() / std::to_string(n++);
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

// Starts the tool in `dir` with the staged installation and toolchain.
result run_tool(const fs::path &dir, const std::vector<std::string> &args, io streams) {
  fs::path out = dir.string() + ".out", err = dir.string() + ".err";
  std::string bin = testutil::tool_path();
  std::vector<std::string> words = {bin};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (auto &w : words)
    argv.push_back(w.data());
  argv.push_back(nullptr);
  std::string path = std::string(KILN_STAGE) + "/bin:" + std::getenv("PATH");

  int unread[2] = {-1, -1};
  if ((streams == io::out_unread || streams == io::err_unread) && pipe(unread) != 0)
    return {};
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0 || chdir(dir.c_str()) != 0)
      _exit(99);
    dup2(o, 1);
    dup2(streams == io::merged ? o : e, 2);
    if (unread[1] >= 0) {
      dup2(unread[1], streams == io::out_unread ? 1 : 2);
      close(unread[0]); // no reader is left anywhere
      close(unread[1]);
    }
    close(o);
    close(e);
    if (streams == io::in_closed || streams == io::all_closed)
      close(0);
    if (streams == io::out_closed || streams == io::all_closed)
      close(1);
    if (streams == io::err_closed || streams == io::all_closed)
      close(2);
    setenv("KILNFORGE_HOME", KILN_STAGE, 1);
    setenv("PATH", path.c_str(), 1);
    execv(bin.c_str(), argv.data());
    _exit(98);
  }
  if (unread[0] >= 0) {
    close(unread[0]);
    close(unread[1]);
  }
  result r;
  int ws = 0;
  waitpid(pid, &ws, 0);
  r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 1000 + WTERMSIG(ws);
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

// A small SPARC ELF32 executable: 64 bytes of code in one LOAD segment.
void write_app(const fs::path &p, uint32_t addr = 0x40000000) {
  kt::bytes code;
  for (int k = 0; k < 16; ++k)
    code.insert(code.end(), {0x01, 0x00, 0x00, 0x00}); // nop
  kt::write_file(p, kt::build_elf({{".text", addr, code}}, {{1, 1, addr, addr}}, addr).b);
}

std::string banner() {
  return "KILNFORGE " KILN_VERSION " - boot image generator for KORU applications\n"
         "kilnforge2 builds bootable PROM images from SPARC executables\n\n";
}

// Pieces of text that must stand in `text` in this order.
::testing::AssertionResult in_order(const std::string &text, const std::vector<std::string> &pieces) {
  std::size_t at = 0;
  for (const auto &p : pieces) {
    auto next = text.find(p, at);
    if (next == std::string::npos)
      return ::testing::AssertionFailure() << "missing (in this order) \"" << p << "\" in:\n" << text;
    at = next + p.size();
  }
  return ::testing::AssertionSuccess();
}

struct sound_case {
  const char *what;
  std::vector<std::string> args;
  io streams;
  int status;
  std::vector<std::string> out; // pieces of standard output (of the log when merged), in order
  const char *err;              // the whole error stream; nullptr: not compared
  std::vector<std::string> err_has = {}; // pieces of the error stream, in order
  std::vector<std::string> files = {};   // files the run leaves in its directory
  std::function<void(const fs::path &)> prepare = nullptr; // more input, made in the directory
};

// No generated source may hold a message of the tool.
void expect_clean_sources(const fs::path &dir, const char *what) {
  for (const char *name : {"xdump.s", "dump.s", "dolinkromimg"}) {
    std::string text = slurp(dir / name);
    for (const char *message : {"KILNFORGE ", "WARNING", "ERROR", "section: ", "Creating"})
      EXPECT_EQ(text.find(message), std::string::npos) << what << ": " << name << " holds \""
                                                       << message << "\"";
  }
}

void check(const sound_case &c) {
  fs::path dir = fresh_dir();
  write_app(dir / "app.elf");
  if (c.prepare)
    c.prepare(dir);
  result r = run_tool(dir, c.args, c.streams);
  EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out << r.err;
  EXPECT_TRUE(in_order(r.out, c.out)) << c.what;
  if (c.err) {
    EXPECT_EQ(r.err, c.err) << c.what;
  }
  EXPECT_TRUE(in_order(r.err, c.err_has)) << c.what;
  for (const auto &f : c.files)
    EXPECT_TRUE(fs::exists(dir / f)) << c.what << ": no " << f;
  if (c.status != 0) {
    EXPECT_FALSE(fs::exists(dir / "prom.out")) << c.what;
  }
  expect_clean_sources(dir, c.what);
}

// A program of the toolchain that cannot be found, for every reason a shell
// calls "not found", and one that is found but cannot be run.
void missing_programs(const fs::path &dir) {
  fs::create_symlink("loop-gcc", dir / "loop-gcc");
  testutil::spit(dir / "plain", "");
  testutil::spit(dir / "data-gcc", "not a program\n");
}

const std::string long_name(300, 'n');

const sound_case descriptor_cases[] = {
    {"error stream closed: the warning goes nowhere, not into xdump.s",
     {"-freq", "50", "-romres", "-dump", "app.elf"}, io::err_closed, 0,
     {"Creating KORU3 boot prom: prom.out\n", "Success!\n"}, "", {}, {"prom.out", "xdump.s"}},
    {"output closed: banner and section lines go nowhere",
     {"-freq", "50", "-v", "-dump", "app.elf"}, io::out_closed, 0, {}, "", {},
     {"prom.out", "xdump.s", "dump.s"}},
    {"input closed", {"-freq", "50", "-dump", "app.elf"}, io::in_closed, 0, {banner(), "Success!\n"},
     "", {}, {"prom.out"}},
    {"input, output and error closed", {"-freq", "50", "-v", "-romres", "-dump", "app.elf"},
     io::all_closed, 0, {}, "", {}, {"prom.out"}},
};

const sound_case reader_cases[] = {
    {"output without a reader: the image is made", {"-freq", "50", "-v", "app.elf"},
     io::out_unread, 0, {}, "", {}, {"prom.out"}},
    {"error without a reader: the image is made", {"-freq", "50", "-romres", "app.elf"},
     io::err_unread, 0, {"Success!\n"}, nullptr, {}, {"prom.out"}},
    {"output without a reader: a refused run keeps its status", {"-baud", "08", "app.elf"},
     io::out_unread, 1, {}, "Unable to parse value \"08\"!\n"},
    {"output without a reader: usage", {}, io::out_unread, 0, {}, ""},
};

const sound_case order_cases[] = {
    {"one log: the banner before the option error", {"-baud", "08", "app.elf"}, io::merged, 1,
     {banner() + "Unable to parse value \"08\"!\n"}, ""},
    {"one log: loader lines before the warning of the same section",
     {"-freq", "50", "-v", "-romres", "app.elf"}, io::merged, 0,
     {banner(), "section: .text at 0x40000000, size 64 bytes\n",
      "WARNING: Option -romres expects section address 0.\n", "Creating KORU3 boot prom: prom.out\n",
      "Success!\n"},
     ""},
    {"one log: the link's failure after its echo",
     {"-freq", "50", "-v", "-ccprefix", "./missing", "app.elf"}, io::merged, 2,
     {"Creating KORU3 boot prom: prom.out\n", "./missing-gcc ", "KILNFORGE2 ERROR: <./missing-gcc ",
      "> returned 32512\n"},
     ""},
};

const sound_case runner_cases[] = {
    {"not found: no such file", {"-freq", "50", "-ccprefix", "./absent", "app.elf"}, io::apart, 2,
     {}, nullptr, {"KILNFORGE2 ERROR: <./absent-gcc ", "> returned 32512\n"}},
    {"not found: no such folder", {"-freq", "50", "-ccprefix", "./no/such/dir/x", "app.elf"},
     io::apart, 2, {}, nullptr, {"> returned 32512\n"}},
    {"not found: a file where a folder should be",
     {"-freq", "50", "-ccprefix", "./plain/x", "app.elf"}, io::apart, 2, {}, nullptr,
     {"> returned 32512\n"}, {}, missing_programs},
    {"not found: a loop of links", {"-freq", "50", "-ccprefix", "./loop", "app.elf"}, io::apart, 2,
     {}, nullptr, {"KILNFORGE2 ERROR: <./loop-gcc ", "> returned 32512\n"}, {}, missing_programs},
    {"not found: a name too long", {"-freq", "50", "-ccprefix", "./" + long_name, "app.elf"},
     io::apart, 2, {}, nullptr, {"> returned 32512\n"}},
    {"found but not a program", {"-freq", "50", "-ccprefix", "./data", "app.elf"}, io::apart, 2, {},
     nullptr, {"KILNFORGE2 ERROR: <./data-gcc ", "> returned 32256\n"}, {}, missing_programs},
};

// A FIFO "app.fifo" that a child process fills with "app.elf" once the tool
// opens it; the child gives up after a minute if nobody does.
void fifo_with_app(const fs::path &dir) {
  const std::string fifo = (dir / "app.fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string app = slurp(dir / "app.elf");
  if (fork() == 0) {
    alarm(60);
    int fd = open(fifo.c_str(), O_WRONLY);
    for (std::size_t done = 0; fd >= 0 && done < app.size();) {
      ssize_t k = write(fd, app.data() + done, app.size() - done);
      if (k <= 0)
        break;
      done += static_cast<std::size_t>(k);
    }
    _exit(0);
  }
}

// Input files that are not regular files are read as the reading steps read
// any file: what their bytes give.
const sound_case input_cases[] = {
    {"/dev/zero: zeros are neither format", {"-freq", "50", "/dev/zero"}, io::apart, 1, {banner()},
     "/dev/zero must be in SPARC elf32 or aout format!\n", {}, {"xdump.s"}},
    {"/dev/null: an empty file", {"-freq", "50", "/dev/null"}, io::apart, 1,
     {banner() + "file read error\n"}, "/dev/null is a not a valid aout file!\n"},
    {"a directory: nothing to read", {"-freq", "50", "."}, io::apart, 1,
     {banner() + "file read error\n"}, ". is a not a valid aout file!\n"},
    {"a /proc file, whose size reads as 0: its text", {"-freq", "50", "/proc/self/status"},
     io::apart, 1, {banner()}, "/proc/self/status must be in SPARC elf32 or aout format!\n"},
    {"a FIFO carrying the executable loads like the file", {"-freq", "50", "-v", "app.fifo"},
     io::apart, 0,
     {banner(), "phead0: type: 1, off: ", "section: .text at 0x40000000, size 64 bytes\n",
      "Creating KORU3 boot prom: prom.out\n", "Success!\n"},
     "", {}, {"prom.out"}, fifo_with_app},
};

const sound_case output_name_cases[] = {
    {"an output name that looks like an option", {"-freq", "50", "-o", "-mfoo", "app.elf"},
     io::apart, 0, {"Creating KORU3 boot prom: -mfoo\n", "Success!\n"}, "", {}, {"-mfoo"}},
    {"the same with check bytes", {"-freq", "50", "-o", "-mfoo", "-bch8", "app.elf"}, io::apart, 0,
     {"Create bch8-containing -mfoo.bch8 from -mfoo", "Success!\n"}, "", {}, {"-mfoo", "-mfoo.bch8"}},
};

TEST(SoundRuns, StandardDescriptorsClosed) {
  for (const auto &c : descriptor_cases)
    check(c);
}

TEST(SoundRuns, ReaderGone) {
  for (const auto &c : reader_cases)
    check(c);
}

TEST(SoundRuns, OneLogInTheOrderOfTheRun) {
  for (const auto &c : order_cases)
    check(c);
}

TEST(SoundRuns, ProgramsNotFound) {
  for (const auto &c : runner_cases)
    check(c);
}

TEST(SoundRuns, InputsThatAreNotRegularFiles) {
  for (const auto &c : input_cases)
    check(c);
  // The FIFO's writer has ended by now (or gives up).
  while (waitpid(-1, nullptr, 0) > 0) {
  }
}

TEST(SoundRuns, OutputNameIsAFileOperand) {
  for (const auto &c : output_name_cases)
    check(c);
}

} // namespace
