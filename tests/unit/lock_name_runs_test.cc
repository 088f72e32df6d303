// What stands at the lock name decides how runs take turns there. The tool
// makes an empty file that stands at its name readable for all and locked,
// whatever sets a new file's mode, so runs of two users under umasks or
// default ACLs that keep others out take turns on it; any other file
// that stands there keeps its mode, content and names; and where something
// stands there that gives no turn, a run ends with status 1 before it writes
// anything and leaves the thing as it was. The rows that need other users run
// as root and say that they are skipped elsewhere.
#include "shared_dir_run.h"
#include "workdir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <sstream>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>

namespace {

using namespace shareddir;

constexpr uid_t first_user = 4001, second_user = 4002;
constexpr gid_t shared_group = 4000; // both users are in it

// A directory of root's for the users of `shared_group`, whose files take its
// group: mode 2775.
void group_dir(const fs::path &dir) {
  ASSERT_EQ(chown(dir.c_str(), 0, shared_group), 0);
  ASSERT_EQ(chmod(dir.c_str(), 02775), 0);
}

// How the thing at `p` stands, as root sees it: kind and mode, owner, names,
// size and, for a file, content; for a directory, its entries.
std::string standing(const fs::path &p) {
  struct stat st {};
  if (lstat(p.c_str(), &st) != 0)
    return "nothing";
  std::ostringstream o;
  o << std::oct << st.st_mode << std::dec << " " << st.st_uid << ":" << st.st_gid << " inode "
    << st.st_ino << " names " << st.st_nlink << " size " << st.st_size;
  if (S_ISREG(st.st_mode))
    o << " [" << slurp(p) << "]";
  else if (S_ISLNK(st.st_mode))
    o << " -> " << fs::read_symlink(p).string();
  else if (S_ISDIR(st.st_mode))
    o << " entries " << std::distance(fs::directory_iterator(p), fs::directory_iterator{});
  return o.str();
}

// A file at `p` of `uid`'s in its own group, with `mode` and `text`.
void private_file(const fs::path &p, uid_t uid, mode_t mode, const std::string &text) {
  testutil::spit(p, text);
  ASSERT_EQ(chown(p.c_str(), uid, uid), 0);
  ASSERT_EQ(chmod(p.c_str(), mode), 0);
}

// A run that finds `place` at the lock name of the directory set up by
// `prepare` ends as `c` says, and leaves the thing there as it was; where
// `nothing_written`, it leaves the directory as it was.
sound_case with_lock_name(sound_case c, std::function<void(const fs::path &)> prepare,
                          std::function<void(const fs::path &)> place, bool nothing_written) {
  auto thing = std::make_shared<std::string>();
  auto names = std::make_shared<std::set<std::string>>();
  c.prepare = [prepare, place, thing, names](const fs::path &dir) {
    if (prepare)
      prepare(dir);
    place(dir / lockname);
    *thing = standing(dir / lockname);
    *names = names_in(dir);
  };
  c.after = [thing, names, nothing_written](const fs::path &dir) {
    EXPECT_EQ(standing(dir / lockname), *thing) << "the thing at the lock name changed";
    if (nothing_written) {
      EXPECT_EQ(names_in(dir), *names) << "the run wrote something";
    }
  };
  return c;
}

std::string no_turn(const std::string &reason) {
  return "KILNFORGE2 ERROR: cannot take the turn on .kilnforge2.lock: " + reason +
         "; it may be removed once no run works in this directory\n";
}

// Something at the lock name that no turn can be taken on.
struct no_turn_row {
  const char *what;
  std::function<void(const fs::path &)> place; // at the lock name
  const char *reason;
  bool needs_root = false;
  environment_fn user = nullptr; // the tool's, in a sticky directory of root's
};

void socket_at(const fs::path &p) {
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  ASSERT_LT(p.string().size(), sizeof a.sun_path);
  std::strcpy(a.sun_path, p.c_str());
  EXPECT_EQ(bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  close(s);
}

const no_turn_row no_turn_rows[] = {
    {"a directory", [](const fs::path &p) { fs::create_directory(p); }, "not a regular file"},
    {"a symbolic link to a file",
     [](const fs::path &p) {
       testutil::spit(p.parent_path() / "notes", "kept\n");
       fs::create_symlink("notes", p);
     },
     "not a regular file"},
    {"a symbolic link to nothing", [](const fs::path &p) { fs::create_symlink("gone", p); },
     "not a regular file"},
    {"a FIFO", [](const fs::path &p) { ASSERT_EQ(mkfifo(p.c_str(), 0666), 0); },
     "not a regular file"},
    {"a socket", socket_at, "not a regular file"},
    {"a device",
     [](const fs::path &p) { ASSERT_EQ(mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0); },
     "not a regular file", true},
    {"another user's empty lock file, mode 0600",
     [](const fs::path &p) { private_file(p, first_user, 0600, ""); }, "Permission denied", true,
     as_user(second_user, shared_group, 077)},
    {"another user's empty lock file for its own group, mode 0640",
     [](const fs::path &p) { private_file(p, first_user, 0640, ""); }, "Permission denied", true,
     as_user(second_user, shared_group, 022)},
};

TEST(LockNameRuns, NothingIsWrittenWhereNoTurnCanBeHad) {
  for (const auto &r : no_turn_rows) {
    if (r.needs_root && !runs_as_root(r.what))
      continue;
    sound_case c{.what = r.what,
                 .args = {"-freq", "50", "app.elf"},
                 .streams = io::apart,
                 .status = 1,
                 .out = {banner()},
                 .err = nullptr,
                 .refused_after_walk = true, // the banner alone
                 .environment = r.user};
    const std::string message = no_turn(r.reason);
    c.err = message.c_str();
    auto sticky_for_other_user = [&r](const fs::path &dir) {
      if (r.user)
        sticky_for_all(dir);
    };
    c = with_lock_name(c, sticky_for_other_user, r.place, true);
    check(c);
  }
}

// A file of someone's at the lock name serves for the turn, and keeps its mode,
// content and names: the run of its owner, under umask 077, in a directory of
// their group.
struct kept_row {
  const char *what;
  std::function<void(const fs::path &)> place; // at the lock name
};

// A second name `p` of a private file of the first user's holding `text`.
void second_name(const fs::path &p, const std::string &text) {
  const fs::path first = p.parent_path() / "private.key";
  private_file(first, first_user, 0600, text);
  fs::create_hard_link(first, p);
}

const kept_row kept_rows[] = {
    {"a private file that a member of the group renamed onto the lock name",
     [](const fs::path &p) { private_file(p, first_user, 0600, "secret key\n"); }},
    {"a second name of an empty private file", [](const fs::path &p) { second_name(p, ""); }},
    {"a second name of a private file", [](const fs::path &p) { second_name(p, "secret key\n"); }},
};

TEST(LockNameRuns, AFileOfSomeonesAtTheLockNameIsKept) {
  if (!runs_as_root("files of another user at the lock name"))
    return;
  for (const auto &r : kept_rows) {
    sound_case c{.what = r.what,
                 .args = {"-freq", "50", "app.elf"},
                 .streams = io::apart,
                 .status = 0,
                 .out = {"Creating ", "Success!\n"},
                 .err = "",
                 .files = {"prom.out"},
                 .environment = as_user(first_user, shared_group, 077)};
    check(with_lock_name(c, group_dir, r.place, false));
  }
}

// Where nothing stands at the lock name and the user may not make a file in
// the directory, the run ends at once, as it always has.
TEST(LockNameRuns, ADirectoryTheUserMayNotWriteEndsTheRunAtOnce) {
  if (!runs_as_root("a directory of root's, run by nobody"))
    return;
  fs::path dir = fresh_dir();
  write_app(dir / "app.elf");
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  auto t = start_run(dir, "run", {"-freq", "50", "app.elf"}, as_nobody);
  ASSERT_GT(t.pid, 0);
  bool ended = false;
  result r = wait_run(t, ended, std::chrono::seconds(10));
  EXPECT_TRUE(ended) << "the run did not end";
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.out, banner() + "Failed to open temporary file\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(names_in(dir), std::set<std::string>{"app.elf"});
}

// Runs of two users started at once, round after round, under a umask that
// keeps others out, each link slowed so that runs wait for their turns: every
// run makes the image it makes alone.
struct strict_case {
  const char *what;
  std::function<void(const fs::path &)> prepare; // the directory
  mode_t mask;
};

const strict_case strict_cases[] = {
    {"a sticky directory of root's, umask 077", sticky_for_all, 077},
    {"a sticky directory of root's, umask 027", sticky_for_all, 027},
    {"a directory of the users' group, umask 077", group_dir, 077},
    {"a directory of the users' group, umask 027", group_dir, 027},
};

const std::string slowed_driver = "sleep 0.1\nexec " KILN_STAGE "/bin/sparc-elf-gcc \"$@\"\n";

TEST(LockNameRuns, TwoUsersUnderStrictUmasksTakeTurns) {
  for (const auto &c : strict_cases) {
    SCOPED_TRACE(c.what);
    if (!runs_as_root(c.what))
      continue;
    fs::path dir = fresh_dir();
    write_app(dir / "app.elf");
    write_app(dir / "other.elf", 0x40010000);
    wrapped_toolchain(dir, {{"gcc", slowed_driver}});
    fs::permissions(dir / "w" / "k-gcc", fs::perms(0755));
    c.prepare(dir);

    std::vector<run_as> runs;
    std::vector<std::string> images;
    std::vector<std::map<std::string, std::string>> alone;
    for (uid_t uid : {first_user, second_user})
      for (int k = 0; k < 4; ++k) {
        const std::string image = "u" + std::to_string(uid) + "_" + std::to_string(k) + ".prom";
        const auto &run =
            runs.emplace_back(std::vector<std::string>{"-freq", "50", "-ccprefix", "./w/k", "-o",
                                                       image, k % 2 ? "other.elf" : "app.elf"},
                              as_user(uid, shared_group, c.mask));
        images.push_back(image);
        alone.push_back(made_alone(dir, run.first, {image}, run.second));
      }
    std::set<std::string> left_alone = names_in(dir);

    for (int round = 0; round < 3; ++round) {
      const std::string when = std::string(c.what) + ", round " + std::to_string(round + 1);
      for (const auto &image : images)
        fs::remove(dir / image);
      all_at_once(dir, runs, alone, when);
      // A lock file that the last run could not remove (the other user's, in
      // a sticky directory) stays, readable for all; nothing else is left.
      std::set<std::string> left = names_in(dir);
      struct stat st {};
      if (left.erase(lockname) && lstat((dir / lockname).c_str(), &st) == 0) {
        EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_size == 0) << when;
        EXPECT_EQ(st.st_mode & 0444, 0444u) << when << ": the lock file keeps others out";
      }
      EXPECT_EQ(left, left_alone) << when;
    }
  }
}

// How a new file in the directory gets its mode, and how the maker's own run
// is set up. Every row runs in a sticky directory of root's that both users
// may write; the maker's calls that make the lock file stand at its name are
// held for a moment, while the test looks at the file and starts a run of a
// user outside the maker's groups beside it.
struct mode_row {
  const char *what;
  std::function<bool(const fs::path &)> prepare; // false: it cannot be set up here
  mode_t mask;             // the maker's umask
  bool no_tmpfile = false; // the file system cannot make a file without a name
};

// A default ACL of `entries` on `dir`, set through its attribute, as
// "setfacl -d" sets it, and then in force: a file made there keeps others
// out whatever the umask. False, said, where the file system has no ACLs.
bool default_acl(const fs::path &dir, const std::vector<std::array<uint32_t, 3>> &entries) {
  std::vector<unsigned char> value;
  auto put = [&value](uint32_t v, int bytes) {
    for (int k = 0; k < bytes; ++k)
      value.push_back(static_cast<unsigned char>(v >> (8 * k)));
  };
  put(2, 4); // the attribute's version
  for (const auto &[tag, perm, id] : entries) {
    put(tag, 2);
    put(perm, 2);
    put(id, 4);
  }
  if (setxattr(dir.c_str(), "system.posix_acl_default", value.data(), value.size(), 0) != 0) {
    std::cout << "not run here (no ACLs on this file system: " << std::strerror(errno) << ")\n";
    return false;
  }
  const fs::path probe = dir / "probe";
  int fd = open(probe.c_str(), O_CREAT | O_WRONLY, 0666);
  struct stat st {};
  EXPECT_TRUE(fd >= 0 && fstat(fd, &st) == 0);
  close(fd);
  fs::remove(probe);
  EXPECT_EQ(st.st_mode & 07, 0u) << "the default ACL lets others in";
  return (st.st_mode & 07) == 0;
}

constexpr uint32_t acl_user_obj = 0x01, acl_group_obj = 0x04, acl_group = 0x08, acl_mask = 0x10,
                   acl_other = 0x20, anyone = 0xFFFFFFFF;

const mode_row mode_rows[] = {
    {"umask 077", [](const fs::path &) { return true; }, 077},
    {"a default ACL that keeps others out",
     [](const fs::path &d) {
       return default_acl(d, {{acl_user_obj, 7, anyone}, {acl_group_obj, 7, anyone},
                              {acl_other, 0, anyone}});
     },
     022},
    {"a default ACL for a named group, with a mask, that keeps others out",
     [](const fs::path &d) {
       return default_acl(d, {{acl_user_obj, 7, anyone}, {acl_group_obj, 5, anyone},
                              {acl_group, 7, shared_group}, {acl_mask, 7, anyone},
                              {acl_other, 0, anyone}});
     },
     022},
    // Made at its name, under a umask that keeps no read bit from it.
    {"a file system with no files without a name, umask 077", [](const fs::path &) { return true; },
     077, true},
};

// The maker's run: the first user, under `r`'s umask, its calls on the lock
// name held for 700 ms once the name stands.
environment_fn slowed_maker(const mode_row &r) {
  return [&r] {
    as_user(first_user, shared_group, r.mask)();
    setenv("LD_PRELOAD", KILN_LOCK_NAME_SLOWED, 1);
    setenv("KILN_LOCK_NAME_DELAY_MS", "700", 1);
    if (r.no_tmpfile)
      setenv("KILN_NO_TMPFILE", "1", 1);
    // The sanitized tool would refuse a library loaded before its runtime.
    const char *asan = std::getenv("ASAN_OPTIONS");
    std::string options = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
    setenv("ASAN_OPTIONS", options.c_str(), 1);
  };
}

TEST(LockNameRuns, TheLockFileStandsAtItsNameReadableForAll) {
  for (const auto &r : mode_rows) {
    SCOPED_TRACE(r.what);
    if (!runs_as_root(r.what))
      continue;
    fs::path dir = fresh_dir();
    write_app(dir / "app.elf");
    write_app(dir / "other.elf", 0x40010000);
    sticky_for_all(dir);
    if (!r.prepare(dir))
      continue;
    const std::vector<std::string> a_args = {"-freq", "50", "-o", "a.prom", "app.elf"};
    const std::vector<std::string> b_args = {"-freq", "50", "-o", "b.prom", "other.elf"};
    const environment_fn maker = slowed_maker(r);
    const environment_fn other = as_user(second_user, second_user, 022); // outside the group
    auto a_alone = made_alone(dir, a_args, {"a.prom"}, maker);
    auto b_alone = made_alone(dir, b_args, {"b.prom"}, other);
    fs::remove(dir / "a.prom");
    fs::remove(dir / "b.prom");

    // Every mode the lock file shows at its name, from the moment the maker
    // makes it until both runs have ended; the other user's run starts as
    // soon as the name stands.
    auto a = start_run(dir, "a", a_args, maker);
    ASSERT_GT(a.pid, 0);
    std::optional<testutil::started_tool> b;
    std::set<mode_t> seen;
    int a_ws = 0, b_ws = 0;
    bool a_ended = false, b_ended = false;
    within(std::chrono::seconds(60), [&] {
      struct stat st {};
      if (lstat((dir / lockname).c_str(), &st) == 0) {
        seen.insert(st.st_mode & 07777);
        if (!b)
          b = start_run(dir, "b", b_args, other);
      }
      a_ended = a_ended || waitpid(a.pid, &a_ws, WNOHANG) == a.pid;
      b_ended = b_ended || (b && waitpid(b->pid, &b_ws, WNOHANG) == b->pid);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return a_ended && (!b || b_ended);
    });
    if (!a_ended || (b && !b_ended)) {
      for (pid_t pid : {a.pid, b ? b->pid : -1})
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
          kill(pid, SIGKILL);
          waitpid(pid, nullptr, 0);
        }
      FAIL() << "a run did not end";
    }
    ASSERT_TRUE(b) << "the lock file never stood at its name";
    for (mode_t mode : seen)
      EXPECT_EQ(mode & 0444, 0444u) << "the lock file stood at its name with mode 0" << std::oct
                                    << mode;
    result ra = ended_run(a, a_ws), rb = ended_run(*b, b_ws);
    expect_made_beside_others(ra, "the maker's run");
    expect_made_beside_others(rb, "the other user's run");
    // A file made without a name is the maker's turn from the moment it
    // stands; one made at its name may be the other run's first.
    if (!r.no_tmpfile) {
      EXPECT_EQ(rb.err, waiting_line) << "the other user's run did not wait";
    }
    EXPECT_FALSE(ra.err == waiting_line && rb.err == waiting_line) << "both runs waited";
    expect_images(dir, a_alone, "the maker's run");
    expect_images(dir, b_alone, "the other user's run");
  }
}

} // namespace
