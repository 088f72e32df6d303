// Runs of the real tool side by side in one working directory, each with its
// streams of its own, and as other users: how the run tests of a shared
// directory start, wait for and judge them. A run that ends makes the image
// it makes alone and says at most that it waited for the turn.
#pragma once

#include "sound_run.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace shareddir {

using namespace soundrun;

inline const std::string waiting_line =
    "kilnforge2: another run works in this directory; waiting for it to end\n";

// Starts the tool in `dir` as start_staged_tool does, but with its streams in
// "<dir>.<name>.out" and "<dir>.<name>.err", so that runs in one directory
// keep theirs apart.
inline testutil::started_tool start_run(const fs::path &dir, const std::string &name,
                                        const std::vector<std::string> &args,
                                        environment_fn more = nullptr) {
  const std::string out = dir.string() + "." + name + ".out";
  const std::string err = dir.string() + "." + name + ".err";
  environment_fn own_streams = [out, err, more] {
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0)
      _exit(97);
    dup2(o, 1);
    dup2(e, 2);
    close(o);
    close(e);
    if (more)
      more();
  };
  auto t = testutil::start_staged_tool(dir, args, io::apart, staged(RLIM_INFINITY, own_streams));
  t.out = out;
  t.err = err;
  return t;
}

// What a run that has ended with wait status `ws` wrote.
inline result ended_run(testutil::started_tool &t, int ws) {
  result r;
  r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 1000 + WTERMSIG(ws);
  r.out = testutil::read_output(t);
  r.err = slurp(t.err);
  return r;
}

// Waits for the run to end, at most `limit`; one that has not ended by then is
// killed, and the result says so (status 1000 + SIGKILL) beside `ended`.
inline result wait_run(testutil::started_tool &t, bool &ended,
                       std::chrono::seconds limit = std::chrono::seconds(30)) {
  int ws = 0;
  ended = within(limit, [&] { return waitpid(t.pid, &ws, WNOHANG) == t.pid; });
  if (!ended) {
    kill(t.pid, SIGKILL);
    waitpid(t.pid, &ws, 0);
  }
  return ended_run(t, ws);
}

// Runs the tool in `dir` alone and keeps the images it makes, each by name.
inline std::map<std::string, std::string> made_alone(const fs::path &dir,
                                                     const std::vector<std::string> &args,
                                                     const std::vector<std::string> &images,
                                                     environment_fn more = nullptr) {
  auto t = start_run(dir, "alone", args, more);
  bool ended = false;
  result r = wait_run(t, ended);
  EXPECT_TRUE(ended) << "a run alone did not end";
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(in_order(r.out, {"Success!\n"})) << r.out;
  EXPECT_EQ(r.err, "");
  std::map<std::string, std::string> made;
  for (const auto &name : images) {
    EXPECT_TRUE(fs::exists(dir / name)) << "no " << name;
    made[name] = slurp(dir / name);
  }
  return made;
}

// Each image stands in the directory, byte for byte as made alone.
inline void expect_images(const fs::path &dir, const std::map<std::string, std::string> &alone,
                          const std::string &when) {
  for (const auto &[name, bytes] : alone) {
    ASSERT_TRUE(fs::exists(dir / name)) << when << ": no " << name;
    EXPECT_TRUE(slurp(dir / name) == bytes)
        << when << ": " << name << " differs from the image made alone";
  }
}

inline std::set<std::string> names_in(const fs::path &dir) {
  std::set<std::string> names;
  for (const auto &f : fs::directory_iterator(dir))
    names.insert(f.path().filename().string());
  return names;
}

// A run started beside others made its image, and said at most that it waited.
inline void expect_made_beside_others(const result &r, const std::string &when) {
  EXPECT_EQ(r.status, 0) << when << "\n" << r.out << r.err;
  EXPECT_TRUE(in_order(r.out, {"Creating ", "Success!\n"})) << when;
  EXPECT_TRUE(r.err.empty() || r.err == waiting_line) << when << ":\n" << r.err;
}

// The compiler driver for "-ccprefix ./w/k": while the file that $GATE names
// ("gate" where it is not set) stands, it notes that its link has begun
// ("<gate>.linking") and waits, a minute at most, for the gate to go.
inline const std::string gated_driver =
    "g=${GATE:-gate}\n"
    "if [ -e \"$g\" ]; then\n"
    "  : > \"$g.linking\"\n"
    "  n=0\n"
    "  while [ -e \"$g\" ] && [ $n -lt 1200 ]; do sleep 0.05; n=$((n+1)); done\n"
    "fi\n"
    "exec " KILN_STAGE "/bin/sparc-elf-gcc \"$@\"\n";

// In the tool's process: the gated driver waits on the file `name`.
inline environment_fn gate(const char *name) {
  return [name] { setenv("GATE", name, 1); };
}

// Whether `p` comes to exist within 30 s.
inline bool appears(const fs::path &p) {
  return within(std::chrono::seconds(30), [&] { return fs::exists(p); });
}

// In the tool's process: the user nobody, with no other group.
inline void as_nobody() {
  const gid_t nogroup = 65534;
  if (setgroups(0, nullptr) != 0 || setgid(nogroup) != 0 || setuid(65534) != 0)
    _exit(96);
}

// Whether the test runs as root, which it needs to run the tool as another
// user; says so where it does not.
inline bool runs_as_root(const char *what) {
  if (geteuid() == 0)
    return true;
  std::cout << "not run here (needs root to run as another user): " << what << "\n";
  return false;
}

inline void owned_by_nobody(const fs::path &dir) { ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0); }

inline void sticky_for_all(const fs::path &dir) { fs::permissions(dir, fs::perms(01777)); }

// A run's arguments and the set-up of its process.
using run_as = std::pair<std::vector<std::string>, environment_fn>;

// Runs started at once in one directory: every one makes the images it makes
// alone (each of `alone`), and at least one of them waits for its turn.
inline void all_at_once(const fs::path &dir, const std::vector<run_as> &runs,
                        const std::vector<std::map<std::string, std::string>> &alone,
                        const std::string &when) {
  std::vector<testutil::started_tool> started;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    started.push_back(start_run(dir, "run" + std::to_string(k), runs[k].first, runs[k].second));
    ASSERT_GT(started.back().pid, 0);
  }
  int waited = 0;
  for (auto &t : started) {
    bool ended = false;
    result r = wait_run(t, ended);
    EXPECT_TRUE(ended) << when << ": a run did not end";
    expect_made_beside_others(r, when);
    waited += r.err == waiting_line;
  }
  EXPECT_GE(waited, 1) << when << ": no run waited";
  for (const auto &images : alone)
    expect_images(dir, images, when);
}

// In the tool's process: user `uid`, in its own group `uid` and in `group`,
// under umask `mask`, as a login of a user who shares a group with others.
inline environment_fn as_user(uid_t uid, gid_t group, mode_t mask) {
  return [uid, group, mask] {
    const gid_t groups[] = {static_cast<gid_t>(uid), group};
    if (setgroups(2, groups) != 0 || setgid(uid) != 0 || setuid(uid) != 0)
      _exit(96);
    umask(mask);
  };
}

} // namespace shareddir
