// The files the tool writes: what reaches a file and what is reported when
// it does not, for a plain file, a full device and a file-size limit; that a
// failed file takes no byte more; and that children do not inherit the
// descriptor.
#include "outfile.h"
#include "runner.h"
#include "testutil.h"

#include <cerrno>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using testutil::slurp;
namespace fs = std::filesystem;

class Outfile : public testing::Test {
protected:
  testutil::scratch_dir scratch{"outfile"};
};

// Writes `size` bytes of 'x' in pieces of 1000 through a stream of `name`.
void write_bytes(FILE *f, std::size_t size) {
  const std::string piece(1000, 'x');
  for (std::size_t done = 0; done < size; done += piece.size())
    std::fwrite(piece.data(), 1, std::min(piece.size(), size - done), f);
}

TEST_F(Outfile, WhatReachesTheFileAndTheFirstFailure) {
  struct Case {
    const char *what;
    std::function<void()> prepare;
    std::size_t size;
    int error;
    std::uint64_t written;
  } cases[] = {
      {"a plain file takes everything", [] {}, 300000, 0, 300000},
      {"an empty file", [] {}, 0, 0, 0},
      {"an existing file is emptied first",
       [] { testutil::spit("out.txt", std::string(5000, 'o')); }, 10, 0, 10},
      {"a full device takes nothing", [] { fs::create_symlink("/dev/full", "out.txt"); }, 300000,
       ENOSPC, 0},
  };
  for (const auto &c : cases) {
    fs::remove("out.txt");
    c.prepare();
    FILE *f = create_output("out.txt");
    ASSERT_NE(f, nullptr) << c.what;
    write_bytes(f, c.size);
    std::uint64_t written = 99;
    EXPECT_EQ(close_output(f, &written), c.error) << c.what;
    EXPECT_EQ(written, c.written) << c.what;
    if (c.error == 0) {
      EXPECT_EQ(slurp("out.txt"), std::string(c.size, 'x')) << c.what;
    }
  }
}

TEST_F(Outfile, FailureIsSeenAsSoonAsAPieceIsHandedOn) {
  fs::create_symlink("/dev/full", "out.txt");
  FILE *f = create_output("out.txt");
  ASSERT_NE(f, nullptr);
  std::fputs("short", f);
  EXPECT_EQ(output_error(f), 0) << "still in the buffer";
  std::fflush(f);
  EXPECT_EQ(output_error(f), ENOSPC);
  close_output(f);
}

TEST_F(Outfile, CreationFailureGivesTheReason) {
  errno = 0;
  EXPECT_EQ(create_output("no/such/dir/out.txt"), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(Outfile, StreamsMadeElsewhereHaveNothingRecorded) {
  FILE *f = std::tmpfile();
  std::fputs("text", f);
  EXPECT_EQ(output_error(f), 0);
  check_output(f);
  flush_output(f);
  std::fclose(f);
}

TEST_F(Outfile, ChildrenDoNotInheritTheDescriptor) {
  FILE *f = create_output("held.txt");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(runcommand({"sh", {"-c", "ls -l /proc/$$/fd > fds.txt"}}), 0);
  close_output(f);
  std::string fds = slurp("fds.txt");
  EXPECT_NE(fds.find("fds.txt"), std::string::npos) << fds;
  EXPECT_EQ(fds.find("held.txt"), std::string::npos) << fds;
}

using OutfileDeathTest = Outfile;

// Ignores the file-size limit signal, as the tool does, and limits files to
// `limit` bytes (the soft limit; the hard one stays).
void limit_files(rlim_t limit) {
  std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit r {};
  getrlimit(RLIMIT_FSIZE, &r);
  r.rlim_cur = limit;
  setrlimit(RLIMIT_FSIZE, &r);
}

TEST_F(OutfileDeathTest, FailedWritesEndTheRunNamingFileAndReason) {
  struct Case {
    const char *what;
    std::function<void()> body;
    const char *message;
  } cases[] = {
      {"check after a piece to a full device",
       [] {
         fs::create_symlink("/dev/full", "full.s");
         FILE *f = create_output("full.s");
         write_bytes(f, 10000);
         std::fflush(f);
         check_output(f);
       },
       "^KILNFORGE2 ERROR: cannot write full.s: No space left on device\n$"},
      {"flush of a short text to a full device",
       [] {
         fs::create_symlink("/dev/full", "full.s");
         FILE *f = create_output("full.s");
         std::fputs("short", f);
         flush_output(f);
       },
       "^KILNFORGE2 ERROR: cannot write full.s: No space left on device\n$"},
      {"close of a file beyond the size limit",
       [] {
         limit_files(4096);
         FILE *f = create_output("limited.s");
         write_bytes(f, 10000);
         close_output_checked(f);
       },
       "^KILNFORGE2 ERROR: cannot write limited.s: File too large\n$"},
  };
  for (const auto &c : cases) {
    fs::remove("full.s");
    EXPECT_EXIT(c.body(), testing::ExitedWithCode(1), c.message) << c.what;
  }
  // The file that hit the limit holds what the limit let through.
  EXPECT_EQ(slurp("limited.s"), std::string(4096, 'x'));
}

TEST_F(OutfileDeathTest, NothingMoreIsWrittenAfterAFailure) {
  EXPECT_EXIT(
      {
        limit_files(4096);
        FILE *f = create_output("limited.s");
        write_bytes(f, 10000);
        std::fflush(f);
        struct rlimit r {};
        getrlimit(RLIMIT_FSIZE, &r);
        limit_files(r.rlim_max); // the file could grow again now
        write_bytes(f, 10000);
        std::uint64_t written = 0;
        int error = close_output(f, &written);
        _exit(error == EFBIG && written == 4096 ? 7 : 8);
      },
      testing::ExitedWithCode(7), "");
  EXPECT_EQ(slurp("limited.s").size(), 4096u);
}

} // namespace
