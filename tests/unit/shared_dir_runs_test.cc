// Runs that share a working directory, as two images of one Makefile do under
// "make -j": they take turns, so that neither reads the other's generated
// sources, rewritten linker script or check-byte temporaries. Started side by
// side, each run makes the very image it makes alone; a run that finds the
// directory taken says so once and writes nothing until the other has ended;
// a run killed in its link leaves no turn behind, not even to the command it
// started; and none of that depends on a lock that other tools take, on the
// directory itself, on a directory that its user may not read, nor on which
// user made the lock file.
#include "shared_dir_run.h"
#include "workdir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <grp.h>
#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace shareddir;

// One run of a pair: its arguments and the images it makes.
struct run_of_pair {
  std::vector<std::string> args;
  std::vector<std::string> images;
};

// Two runs started side by side in one directory, round after round.
struct pair_case {
  const char *what;
  run_of_pair first, second;
};

// app.elf and other.elf, different programs, and the ROM-resident app.o.
void pair_inputs(const fs::path &dir) {
  write_app(dir / "app.elf");
  write_app(dir / "other.elf", 0x40010000);
  resident_object({})(dir);
}

const pair_case pair_cases[] = {
    {"two images of two programs",
     {{"-freq", "50", "-o", "a.prom", "app.elf"}, {"a.prom"}},
     {{"-freq", "50", "-o", "b.prom", "other.elf"}, {"b.prom"}}},
    {"an image beside a ROM-resident one",
     {{"-freq", "50", "-o", "a.prom", "app.elf"}, {"a.prom"}},
     {{"-freq", "50", "-romres", "-o", "r.prom", "app.o"}, {"r.prom", "r.prom.sym"}}},
    {"two images of two programs, each with check bytes",
     {{"-freq", "50", "-bch8", "-o", "a.prom", "app.elf"}, {"a.prom", "a.prom.bch8"}},
     {{"-freq", "50", "-bch8", "-o", "b.prom", "other.elf"}, {"b.prom", "b.prom.bch8"}}},
    {"an image with check bytes beside a ROM-resident one with check bytes",
     {{"-freq", "50", "-bch8", "-o", "a.prom", "app.elf"}, {"a.prom", "a.prom.bch8"}},
     {{"-freq", "50", "-romres", "-bch8", "-o", "r.prom", "app.o"},
      {"r.prom", "r.prom.sym", "r.prom.bch8"}}},
    {"two ROM-resident images for RAM at 0 at two ROM addresses: one rewritten script",
     {{"-freq", "50", "-romres", "-sparckoru0rom", "-o", "r.prom", "app.o"},
      {"r.prom", "r.prom.sym"}},
     {{"-freq", "50", "-romres", "-sparckoru0rom", "-rstaddr", "0x10000000", "-o", "s.prom",
       "app.o"},
      {"s.prom", "s.prom.sym"}}},
};

// The two runs of `c` side by side in `dir`, round after round, each making
// the image it makes alone there first; `more` sets up every tool process.
// No run leaves its lock file behind.
void side_by_side(const fs::path &dir, const pair_case &c, int rounds,
                  const std::vector<std::string> &before = {}, environment_fn more = nullptr) {
  auto with = [&](const run_of_pair &r) {
    std::vector<std::string> args = before;
    args.insert(args.end(), r.args.begin(), r.args.end());
    return args;
  };
  // Alone first, in this very directory: the link records it in the image.
  auto first_alone = made_alone(dir, with(c.first), c.first.images, more);
  auto second_alone = made_alone(dir, with(c.second), c.second.images, more);
  const std::set<std::string> left_alone = names_in(dir);
  EXPECT_EQ(left_alone.count(lockname), 0u) << "a run alone left its lock file";

  for (int round = 0; round < rounds; ++round) {
    const std::string when = std::string(c.what) + ", round " + std::to_string(round + 1);
    for (const auto *images : {&c.first.images, &c.second.images})
      for (const auto &name : *images)
        fs::remove(dir / name);
    // Either run may come first.
    const bool swapped = round % 2 == 1;
    const run_of_pair &early = swapped ? c.second : c.first;
    const run_of_pair &late = swapped ? c.first : c.second;
    auto e = start_run(dir, "early", with(early), more);
    auto l = start_run(dir, "late", with(late), more);
    ASSERT_GT(e.pid, 0);
    ASSERT_GT(l.pid, 0);
    bool e_ended = false, l_ended = false;
    result re = wait_run(e, e_ended);
    result rl = wait_run(l, l_ended);
    EXPECT_TRUE(e_ended && l_ended) << when << ": a run did not end";
    for (const result *r : {&re, &rl})
      expect_made_beside_others(*r, when);
    // Only one of the two can have found the directory taken.
    EXPECT_FALSE(re.err == waiting_line && rl.err == waiting_line) << when;
    expect_images(dir, first_alone, when);
    expect_images(dir, second_alone, when);
    // Nothing left behind that the runs alone did not leave.
    EXPECT_EQ(names_in(dir), left_alone) << when;
  }
}

TEST(SharedDirectoryRuns, SideBySideRunsMakeTheImagesTheyMakeAlone) {
  for (const auto &c : pair_cases) {
    SCOPED_TRACE(c.what);
    fs::path dir = fresh_dir();
    pair_inputs(dir);
    side_by_side(dir, c, 5);
  }
}

// A lock on the directory itself, taken by this process and handed down to
// every run started while it stands, as "flock . kilnforge2 ..." and
// "flock . make -j" hand theirs down.
struct directory_lock {
  int fd;
  explicit directory_lock(const fs::path &dir) : fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY)) {
    EXPECT_GE(fd, 0);
    EXPECT_EQ(flock(fd, LOCK_EX), 0);
  }
  ~directory_lock() { close(fd); }
  directory_lock(const directory_lock &) = delete;
  directory_lock &operator=(const directory_lock &) = delete;
};

// What stands around the runs of a directory besides the tool itself.
struct surrounding {
  const char *what;
  std::vector<std::string> before;                          // words before each run's own
  std::function<void(const fs::path &)> prepare = nullptr; // the directory, once its inputs stand
  environment_fn more = nullptr;                            // each tool's process
  bool directory_locked = false; // the directory locked around every run, alone or side by side
  bool needs_root = false;       // to run as another user
};

const surrounding surroundings[] = {
    {"flock . around every run, alone and side by side", {}, nullptr, nullptr, true},
    {"a compiler driver that locks the directory",
     {"-ccprefix", "./w/k"},
     [](const fs::path &dir) {
       wrapped_toolchain(dir, {{"gcc", "exec flock . " KILN_STAGE "/bin/sparc-elf-gcc \"$@\"\n"}});
     }},
    // Run by a user other than the directory's owner, who may write and
    // search it but not read it.
    {"a directory its user may write but not read",
     {},
     [](const fs::path &dir) { fs::permissions(dir, fs::perms(0733)); },
     as_nobody,
     false,
     true},
};

TEST(SharedDirectoryRuns, RunsTakeTurnsWhateverElseLocksTheDirectory) {
  for (const auto &s : surroundings) {
    SCOPED_TRACE(s.what);
    if (s.needs_root && !runs_as_root(s.what))
      continue;
    // Two programs, and a ROM-resident image with check bytes beside an
    // image with them: every file of the run's own.
    for (const pair_case *c : {&pair_cases[0], &pair_cases[3]}) {
      SCOPED_TRACE(c->what);
      fs::path dir = fresh_dir();
      pair_inputs(dir);
      if (s.prepare)
        s.prepare(dir);
      std::optional<directory_lock> locked;
      if (s.directory_locked)
        locked.emplace(dir);
      side_by_side(dir, *c, 2, s.before, s.more);
    }
  }
}

// app.elf and other.elf, and the gated driver in "w".
void gated_inputs(const fs::path &dir) {
  write_app(dir / "app.elf");
  write_app(dir / "other.elf", 0x40010000);
  wrapped_toolchain(dir, {{"gcc", gated_driver}});
}

std::vector<std::string> through_wrapper(const char *image, const char *input) {
  return {"-freq", "50", "-ccprefix", "./w/k", "-o", image, input};
}

// Run A (`a_args`, through the gated driver) is held in its link; run B,
// started in the same directory, says once that it waits and writes nothing
// until A has ended; then both make the images they make alone. `a_more` and
// `b_more` set up each run's process.
void second_run_waits(const fs::path &dir, const std::vector<std::string> &a_args,
                      const std::vector<std::string> &b_args, environment_fn a_more = nullptr,
                      environment_fn b_more = nullptr) {
  auto a_alone = made_alone(dir, a_args, {"a.prom"}, a_more);
  auto b_alone = made_alone(dir, b_args, {"b.prom"}, b_more);
  fs::remove(dir / "a.prom");
  fs::remove(dir / "b.prom");

  testutil::spit(dir / "gate", "");
  auto a = start_run(dir, "a", a_args, a_more);
  ASSERT_GT(a.pid, 0);
  EXPECT_TRUE(appears(dir / "gate.linking")) << "run A did not reach its link";
  // The sources A links, as A wrote them.
  const std::string xdump = slurp(dir / "xdump.s"), dump = slurp(dir / "dump.s");
  EXPECT_FALSE(dump.empty());

  auto b = start_run(dir, "b", b_args, b_more);
  ASSERT_GT(b.pid, 0);
  // Until B says it waits, or has gone ahead (it touched A's sources or ended);
  // what it did is checked below.
  int ws = 0;
  bool b_ended = false;
  within(std::chrono::seconds(30), [&] {
    if (waitpid(b.pid, &ws, WNOHANG) == b.pid)
      return b_ended = true;
    return slurp(b.err).find(waiting_line) != std::string::npos ||
           slurp(dir / "xdump.s") != xdump || slurp(dir / "dump.s") != dump;
  });
  // A moment for a run that said it waits but went on all the same.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(slurp(b.err), waiting_line) << "while A is held";
  int still = 0;
  if (!b_ended && waitpid(b.pid, &still, WNOHANG) == b.pid) {
    b_ended = true;
    ws = still;
  }
  EXPECT_FALSE(b_ended) << "B ended while A was held";
  EXPECT_EQ(slurp(b.out).find("Creating"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "b.prom")) << "B made its image while A was held";
  EXPECT_TRUE(slurp(dir / "xdump.s") == xdump) << "B wrote over A's xdump.s";
  EXPECT_TRUE(slurp(dir / "dump.s") == dump) << "B wrote over A's dump.s";
  EXPECT_EQ(slurp(a.err), "");

  fs::remove(dir / "gate");
  bool a_done = false, b_done = b_ended;
  result ra = wait_run(a, a_done);
  result rb = b_ended ? ended_run(b, ws) : wait_run(b, b_done);
  EXPECT_TRUE(a_done) << "A did not end";
  EXPECT_TRUE(b_done) << "B did not end";
  EXPECT_EQ(ra.status, 0) << ra.out << ra.err;
  EXPECT_EQ(rb.status, 0) << rb.out << rb.err;
  EXPECT_TRUE(in_order(ra.out, {banner(), "Creating KORU3 boot prom: a.prom\n", "Success!\n"}));
  EXPECT_TRUE(in_order(rb.out, {banner(), "Creating KORU3 boot prom: b.prom\n", "Success!\n"}));
  EXPECT_EQ(ra.err, "");
  EXPECT_EQ(rb.err, waiting_line); // once, and nothing else
  expect_images(dir, a_alone, "after both");
  expect_images(dir, b_alone, "after both");
}

TEST(SharedDirectoryRuns, SecondRunWaitsForTheFirst) {
  fs::path dir = fresh_dir();
  gated_inputs(dir);
  second_run_waits(dir, through_wrapper("a.prom", "app.elf"),
                   through_wrapper("b.prom", "other.elf"));
}

// Runs of two users in one directory: root's run holds the turn, and a run of
// nobody's waits for it on root's lock file, which nobody may only read.
struct users_case {
  const char *what;
  std::function<void(const fs::path &)> prepare; // the directory, once its inputs stand
  environment_fn holder = nullptr;               // root's run
};

const users_case users_cases[] = {
    {"a sticky directory of root's, mode 1777", sticky_for_all},
    {"a directory of nobody's, root's run under umask 077", owned_by_nobody, [] { umask(077); }},
};

TEST(SharedDirectoryRuns, RunOfAnotherUserWaitsForTheTurn) {
  for (const auto &c : users_cases) {
    SCOPED_TRACE(c.what);
    if (!runs_as_root(c.what))
      continue;
    fs::path dir = fresh_dir();
    gated_inputs(dir);
    c.prepare(dir);
    second_run_waits(dir, through_wrapper("a.prom", "app.elf"),
                     {"-freq", "50", "-o", "b.prom", "other.elf"}, c.holder, as_nobody);
    EXPECT_FALSE(fs::exists(dir / lockname)) << "the last run left the lock file";
  }
}

// A lock file that a run of root's left (killed, or stopped with Ctrl-C), mode
// 0644, in a directory where runs of nobody's make their images side by side.
struct left_lock_case {
  const char *what;
  std::function<void(const fs::path &)> prepare; // the directory, once its inputs stand
  bool stays;                                     // nobody may not remove root's file there
};

const left_lock_case left_lock_cases[] = {
    {"a directory of nobody's", owned_by_nobody, false},
    {"a sticky directory of root's, mode 1777", sticky_for_all, true},
};

void roots_lock_file(const fs::path &dir) {
  if (fs::exists(dir / lockname))
    return;
  testutil::spit(dir / lockname, "");
  fs::permissions(dir / lockname, fs::perms(0644));
}

const run_of_pair nobodys_runs[] = {
    {{"-freq", "50", "-bch8", "-o", "a.prom", "app.elf"}, {"a.prom", "a.prom.bch8"}},
    {{"-freq", "50", "-o", "b.prom", "other.elf"}, {"b.prom"}},
    {{"-freq", "50", "-romres", "-bch8", "-o", "r.prom", "app.o"},
     {"r.prom", "r.prom.sym", "r.prom.bch8"}},
    {{"-freq", "40", "-bch8q", "-o", "c.prom", "app.elf"}, {"c.prom", "c.prom.bch8q"}},
};

TEST(SharedDirectoryRuns, RunsOfAnotherUserTakeTurnsOnALeftLockFile) {
  for (const auto &c : left_lock_cases) {
    SCOPED_TRACE(c.what);
    if (!runs_as_root(c.what))
      continue;
    fs::path dir = fresh_dir();
    pair_inputs(dir);
    c.prepare(dir);
    std::vector<std::map<std::string, std::string>> alone;
    std::vector<run_as> runs;
    for (const auto &r : nobodys_runs) {
      roots_lock_file(dir);
      alone.push_back(made_alone(dir, r.args, r.images, as_nobody));
      runs.emplace_back(r.args, as_nobody);
    }
    EXPECT_EQ(fs::exists(dir / lockname), c.stays);
    const std::set<std::string> left_alone = names_in(dir);

    for (int round = 0; round < 2; ++round) {
      const std::string when = std::string(c.what) + ", round " + std::to_string(round + 1);
      for (const auto &r : nobodys_runs)
        for (const auto &name : r.images)
          fs::remove(dir / name);
      roots_lock_file(dir);
      all_at_once(dir, runs, alone, when);
      // The last run removed the lock file, or left root's where it may not.
      EXPECT_EQ(names_in(dir), left_alone) << when;
      struct stat st {};
      if (c.stays && lstat((dir / lockname).c_str(), &st) == 0) {
        EXPECT_EQ(st.st_uid, 0u) << when << ": the lock file is not root's any more";
      }
    }
  }
}

// Whether process `pid` runs `program` (the start of its command line).
bool runs(pid_t pid, const std::string &program) {
  std::string cmdline = slurp("/proc/" + std::to_string(pid) + "/cmdline");
  return cmdline.rfind(program + '\0', 0) == 0;
}

// A run killed with SIGKILL in its link leaves its compiler driver sleeping
// behind it, and no turn: the next run in the directory goes at once.
TEST(SharedDirectoryRuns, KilledRunLeavesNoTurnBehind) {
  fs::path dir = fresh_dir();
  write_app(dir / "app.elf");
  // The driver's pid is the sleep's.
  wrapped_toolchain(dir, {{"gcc", "echo $$ > sleeper.pid\n: > linking\nexec sleep 60\n"}});
  const std::vector<std::string> args = {"-freq", "50", "-o", "a.prom", "app.elf"};
  auto alone = made_alone(dir, args, {"a.prom"});
  fs::remove(dir / "a.prom");

  auto k =
      start_run(dir, "killed", {"-freq", "50", "-ccprefix", "./w/k", "-o", "k.prom", "app.elf"});
  ASSERT_GT(k.pid, 0);
  pid_t sleeper = -1;
  bool linking = within(std::chrono::seconds(30), [&] {
    std::string pid = slurp(dir / "sleeper.pid");
    if (!fs::exists(dir / "linking") || pid.empty() || pid.back() != '\n')
      return false;
    sleeper = std::stoi(pid);
    return runs(sleeper, "sleep");
  });
  struct kill_at_end {
    pid_t &pid;
    ~kill_at_end() {
      if (pid > 0 && runs(pid, "sleep"))
        kill(pid, SIGKILL);
    }
  } sleeper_goes{sleeper};
  EXPECT_TRUE(linking) << "the killed run did not reach its link";
  kill(k.pid, SIGKILL);
  int ws = 0;
  waitpid(k.pid, &ws, 0);
  EXPECT_TRUE(WIFSIGNALED(ws) && WTERMSIG(ws) == SIGKILL) << "wait status " << ws;
  EXPECT_TRUE(fs::exists(dir / lockname)) << "the killed run had no lock file to leave";
  // The command the killed run started lives on.
  ASSERT_GT(sleeper, 0);
  EXPECT_TRUE(runs(sleeper, "sleep"));

  // Well before the sleeper's minute is up.
  auto t = start_run(dir, "after", args);
  ASSERT_GT(t.pid, 0);
  bool ended = false;
  result r = wait_run(t, ended);
  EXPECT_TRUE(ended) << "the run after the killed one did not end";
  EXPECT_TRUE(runs(sleeper, "sleep")) << "the sleeper went before the run ended";
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(in_order(r.out, {"Creating KORU3 boot prom: a.prom\n", "Success!\n"})) << r.out;
  EXPECT_EQ(r.err, ""); // no waiting
  expect_images(dir, alone, "after the killed run");
  EXPECT_FALSE(fs::exists(dir / lockname)) << "the run after the killed one left the lock file";
}

// A run removes its lock file however it ends on its own.
sound_case lock_case(const char *what, std::vector<std::string> args, int status,
                     std::vector<std::string> out, std::function<void(const fs::path &)> prepare = nullptr,
                     std::function<void(const fs::path &)> after = nullptr) {
  return {.what = what,
          .args = std::move(args),
          .streams = io::apart,
          .status = status,
          .out = std::move(out),
          .err = nullptr,
          .prepare = std::move(prepare),
          .absent = {lockname},
          .after = std::move(after)};
}

const sound_case lock_cases[] = {
    lock_case("a run that succeeds", {"-freq", "50", "app.elf"}, 0, {"Success!\n"}),
    lock_case("a run that fails after the walk", {"app.elf"}, 1, {banner()}),
    lock_case("a run whose link fails", {"-freq", "50", "-ccprefix", "./none", "app.elf"}, 2,
              {"Creating "}),
    lock_case("a ROM-resident run with check bytes", {"-freq", "50", "-romres", "-bch8", "app.o"}, 0,
              {"Success!\n"}, resident_object({})),
    lock_case("a lock file left by a killed run", {"-freq", "50", "app.elf"}, 0, {"Success!\n"},
              [](const fs::path &d) { testutil::spit(d / lockname, ""); }),
};

TEST(SharedDirectoryRuns, NoRunLeavesItsLockFile) {
  for (const auto &c : lock_cases)
    check(c);
}

} // namespace
