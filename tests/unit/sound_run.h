// Runs of the real tool as users and their scripts start it, one table row
// each: the staged kilnforge2 with the staged installation and toolchain in a
// fresh directory, so a run that should succeed links a real image. A row says
// the arguments, how the standard streams are set up, the status, what the
// streams hold, and which files the run leaves or must not leave; every row
// also checks that no generated source holds a message of the tool and that
// no file of the run grew beyond the row's file-size limit.
#pragma once

#include "kiln_testing.h"
#include "runner.h"
#include "testutil.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <utility>
#include <vector>

namespace soundrun {

namespace fs = std::filesystem;
using testutil::io;
using testutil::slurp;
using result = testutil::tool_result;

inline testutil::case_dirs &dirs = testutil::case_dirs_for("sound");

inline fs::path fresh_dir() { return dirs.fresh(); }

// Files of the tool's process and its children may grow to `bytes`; the
// limit signal keeps its default handling, as in a login shell.
inline void limit_files(rlim_t bytes) {
  struct rlimit r {};
  getrlimit(RLIMIT_FSIZE, &r);
  r.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &r);
}

// What a row changes in the tool's process just before the tool starts, in
// its working directory, after the staged installation and toolchain are set.
using environment_fn = std::function<void()>;

// The staged installation and toolchain, with files limited to `file_limit`
// bytes, then `more`.
inline environment_fn staged(rlim_t file_limit, environment_fn more = nullptr) {
  std::string path = std::string(KILN_STAGE) + "/bin:" + std::getenv("PATH");
  return [path, file_limit, more] {
    setenv("KILNFORGE_HOME", KILN_STAGE, 1);
    setenv("PATH", path.c_str(), 1);
    limit_files(file_limit);
    if (more)
      more();
  };
}

// The installation directory `value` in place of the staged one.
inline environment_fn home(const char *value) {
  return [value] { setenv("KILNFORGE_HOME", value, 1); };
}

// Starts the tool in `dir` with the staged installation and toolchain, its
// files limited to `file_limit` bytes, and `more` set up after them.
inline result run_tool(const fs::path &dir, const std::vector<std::string> &args, io streams,
                       rlim_t file_limit = RLIM_INFINITY, environment_fn more = nullptr) {
  return testutil::run_staged_tool(dir, args, streams, staged(file_limit, more));
}

// A small SPARC ELF32 executable: 64 bytes of code in one LOAD segment.
inline void write_app(const fs::path &p, uint32_t addr = 0x40000000) {
  kt::bytes code;
  for (int k = 0; k < 16; ++k)
    code.insert(code.end(), {0x01, 0x00, 0x00, 0x00}); // nop
  kt::write_file(p, kt::build_elf({{".text", addr, code}}, {{1, 1, addr, addr}}, addr).b);
}

inline std::string banner() {
  return "KILNFORGE " KILN_VERSION " - boot image generator for KORU applications\n"
         "kilnforge2 builds bootable PROM images from SPARC executables\n\n";
}

// Pieces of text that must stand in `text` in this order.
inline ::testing::AssertionResult in_order(const std::string &text,
                                          const std::vector<std::string> &pieces) {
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
  std::vector<std::string> absent = {};                   // files the run must not leave
  std::function<void(const fs::path &)> after = nullptr;   // more checks of the directory
  bool refused_after_walk = false; // refused before the image is announced: no "Creating", no "dump.s"
  std::vector<std::string> nowhere = {}; // texts neither stream may hold
  rlim_t file_limit = rlim_t{64} << 20;  // no file of the run grows beyond it: a run gone wrong cannot fill the disk
  environment_fn environment = nullptr;  // more set-up of the tool's process (sound_run.h)
};

// No generated source may hold a message of the tool (a link the row made
// in place of a source is not read).
inline void expect_clean_sources(const fs::path &dir, const char *what) {
  for (const char *name : {"xdump.s", "dump.s", "dolinkromimg"}) {
    if (fs::is_symlink(dir / name))
      continue;
    std::string text = slurp(dir / name);
    for (const char *message : {"KILNFORGE ", "WARNING", "ERROR", "phead", "section: ", "Creating"})
      EXPECT_EQ(text.find(message), std::string::npos) << what << ": " << name << " holds \""
                                                       << message << "\"";
  }
}

// Waits up to `limit` for `done`, looking every 20 ms; true when it came.
inline bool within(std::chrono::seconds limit, const std::function<bool()> &done) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Runs one row in a fresh directory and checks everything the row says.
inline void check(const sound_case &c) {
  fs::path dir = fresh_dir();
  write_app(dir / "app.elf");
  if (c.prepare)
    c.prepare(dir);
  std::vector<fs::path> inputs;
  for (const auto &f : fs::directory_iterator(dir))
    inputs.push_back(f.path());
  result r = run_tool(dir, c.args, c.streams, c.file_limit, c.environment);
  EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out << r.err;
  EXPECT_TRUE(in_order(r.out, c.out)) << c.what;
  if (c.err) {
    EXPECT_EQ(r.err, c.err) << c.what;
  }
  EXPECT_TRUE(in_order(r.err, c.err_has)) << c.what;
  for (const auto &f : c.files)
    EXPECT_TRUE(fs::exists(dir / f)) << c.what << ": no " << f;
  for (const auto &f : c.absent)
    EXPECT_FALSE(fs::exists(dir / f)) << c.what << ": " << f;
  // A failing run makes no image, unless the row says that it keeps one.
  if (c.status != 0 && std::find(c.files.begin(), c.files.end(), "prom.out") == c.files.end()) {
    EXPECT_FALSE(fs::exists(dir / "prom.out")) << c.what;
  }
  if (c.refused_after_walk) {
    EXPECT_EQ(r.out, banner()) << c.what;
    EXPECT_FALSE(fs::exists(dir / "dump.s")) << c.what;
  }
  for (const auto &t : c.nowhere)
    EXPECT_EQ((r.out + r.err).find(t), std::string::npos) << c.what << ": \"" << t << "\"";
  // Every file the run wrote stays within the limit: nothing grew unchecked.
  for (const auto &f : fs::directory_iterator(dir))
    if (!f.is_symlink() && !f.is_directory() &&
        std::find(inputs.begin(), inputs.end(), f.path()) == inputs.end()) {
      EXPECT_LE(f.file_size(), c.file_limit) << c.what << ": " << f.path();
    }
  expect_clean_sources(dir, c.what);
  if (c.after)
    c.after(dir);
}

// A shell script at `p` with `body` after its "#!/bin/sh" line, runnable by
// its owner.
inline void shell_script(const fs::path &p, const std::string &body) {
  testutil::spit(p, "#!/bin/sh\n" + body);
  fs::permissions(p, fs::perms::owner_all);
}

// Programs of the run's own, each a shell script (name, body) in "p" of the
// run's directory; first_on_path() puts that folder in front of PATH.
inline void programs_in(const fs::path &dir,
                        const std::vector<std::pair<std::string, std::string>> &programs) {
  fs::create_directories(dir / "p");
  for (const auto &[name, body] : programs)
    shell_script(dir / "p" / name, body);
}

// In the tool's process, which runs in the run's directory.
inline void first_on_path() {
  std::string path = fs::current_path().string() + "/p:" + std::getenv("PATH");
  setenv("PATH", path.c_str(), 1);
}

// A toolchain "w/k-gcc", "w/k-ld", "w/k-objcopy" in the run's directory, for
// "-ccprefix ./w/k": each the staged program, except those that `scripts`
// names, which are shell scripts with the given body.
inline void wrapped_toolchain(const fs::path &dir,
                              const std::vector<std::pair<std::string, std::string>> &scripts) {
  fs::create_directories(dir / "w");
  for (const char *tool : {"gcc", "ld", "objcopy"}) {
    fs::path p = dir / "w" / (std::string("k-") + tool);
    auto own = std::find_if(scripts.begin(), scripts.end(),
                            [&](const auto &s) { return s.first == tool; });
    if (own == scripts.end()) {
      fs::create_symlink(std::string(KILN_STAGE) + "/bin/sparc-elf-" + tool, p);
      continue;
    }
    shell_script(p, own->second);
  }
}

// A relocatable ROM-resident object app.o, made by the staged cross
// assembler: `start` at the beginning of ".text" and a word of its own in a
// writable section of each given name, which the first link keeps under that
// name.
inline std::function<void(const fs::path &)> resident_object(std::vector<std::string> names) {
  return [names](const fs::path &dir) {
    std::string src = "\t.text\n\t.global start\nstart:\n\tb start\n\t nop\n";
    for (const auto &name : names) {
      std::string quoted;
      for (unsigned char ch : name) {
        char esc[8];
        if (ch == '"' || ch == '\\' || ch < 0x20 || ch >= 0x7f) {
          std::snprintf(esc, sizeof esc, "\\%03o", ch);
          quoted += esc;
        } else
          quoted += static_cast<char>(ch);
      }
      src += "\t.section \"" + quoted + "\", \"aw\"\n\t.word " + std::to_string(src.size()) + "\n";
    }
    src += "\t.section .note.GNU-stack, \"\", @progbits\n";
    testutil::spit(dir / "app.s", src);
    ASSERT_EQ(runcommand({KILN_STAGE "/bin/sparc-elf-gcc",
                          {"-c", (dir / "app.s").string(), "-o", (dir / "app.o").string()}}),
              0);
  };
}

} // namespace soundrun
