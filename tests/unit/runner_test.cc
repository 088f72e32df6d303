// The command runner: raw statuses, argument words passed byte for byte, and
// the exits of trysystem.
#include "runner.h"
#include "testutil.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using testutil::slurp;

TEST(Runcommand, RawStatuses) {
  std::string plain = testing::TempDir() + "kiln_not_executable";
  std::ofstream(plain) << "data\n";
  struct Case {
    command cmd;
    int status;
  } cases[] = {
      {{"true", {}}, 0},
      {{"sh", {"-c", "exit 3"}}, 768},
      {{"kiln-no-such-program", {}}, 32512},
      {{plain, {}}, 126 * 256},
      {{"/no/such/dir/prog", {}}, 32512},
  };
  for (const auto &c : cases)
    EXPECT_EQ(runcommand(c.cmd), c.status) << c.cmd.text();
}

TEST(Runcommand, EveryWordIsOneArgument) {
  std::string out = testing::TempDir() + "kiln_args.txt";
  const std::vector<std::string> words = {"a b", "\"q\"", "x;rm -rf /", "$(id)", "'s'", "", "*"};
  command c{"sh", {"-c", "for a in \"$@\"; do printf '%s|' \"$a\"; done > \"$0\"", out}};
  c.args.insert(c.args.end(), words.begin(), words.end());
  ASSERT_EQ(runcommand(c), 0);
  std::string expect;
  for (const auto &w : words)
    expect += w + "|";
  EXPECT_EQ(slurp(out), expect);
}

TEST(Runcommand, QuietSendsOutputToNullDevice) {
  testing::internal::CaptureStdout();
  command c{"sh", {"-c", "echo noise; echo more >&2"}, true};
  EXPECT_EQ(runcommand(c), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Whether a process started by runcommand ignores the file-size limit signal,
// read from its own status; -1 when it cannot be read.
int child_ignores_xfsz() {
  std::string out = testing::TempDir() + "kiln_sigign_" + std::to_string(getpid());
  command c{"sh", {"-c", "grep '^SigIgn:' /proc/$$/status > \"$0\"", out}};
  if (runcommand(c) != 0)
    return -1;
  std::string line = slurp(out);
  std::remove(out.c_str());
  if (line.size() < 8)
    return -1;
  unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
  return static_cast<int>((mask >> (SIGXFSZ - 1)) & 1);
}

// The tool ignores the file-size limit signal; its children start with the
// handling it was started with.
TEST(RuncommandDeathTest, ChildrenGetTheFileSizeSignalAsTheToolGotIt) {
  for (auto start : {SIG_DFL, SIG_IGN}) {
    EXPECT_EXIT(
        {
          std::signal(SIGXFSZ, start);
          ignore_file_size_signal();
          struct sigaction now {};
          sigaction(SIGXFSZ, nullptr, &now);
          int child = child_ignores_xfsz();
          std::exit(now.sa_handler == SIG_IGN && child == (start == SIG_IGN) ? 0 : 10 + child);
        },
        testing::ExitedWithCode(0), "")
        << (start == SIG_IGN ? "ignored" : "default") << " at start";
  }
}

TEST(Command, TextJoinsWithSingleBlanks) {
  command c{"sparc-elf-gcc", {"-O2", "a b", "-o", "prom.out"}};
  EXPECT_EQ(c.text(), "sparc-elf-gcc -O2 a b -o prom.out");
}

TEST(Trysystem, ReturnsOnSuccess) { trysystem({"true", {}}); }

TEST(TrysystemDeathTest, NonZeroStatusEndsWithTwo) {
  EXPECT_EXIT(trysystem({"sh", {"-c", "exit 3"}}), testing::ExitedWithCode(2),
              "KILNFORGE2 ERROR: <sh -c exit 3> returned 768\n");
  EXPECT_EXIT(trysystem({"kiln-absent", {"x"}}), testing::ExitedWithCode(2),
              "KILNFORGE2 ERROR: <kiln-absent x> returned 32512\n");
}

// The probe and the removals weigh or ignore every result but an interrupt
// or quit, which ends the run as for any command.
TEST(RuncommandUnlessInterruptedDeathTest, OnlyAnInterruptEndsTheRun) {
  EXPECT_EQ(runcommand_unless_interrupted({"sh", {"-c", "exit 3"}}), 768);
  EXPECT_EQ(runcommand_unless_interrupted({"sh", {"-c", "kill -TERM $$"}}), SIGTERM);
  EXPECT_EQ(runcommand_unless_interrupted({"kiln-absent", {}}), 32512);
  EXPECT_EXIT(runcommand_unless_interrupted({"sh", {"-c", "kill -INT $$"}}),
              testing::ExitedWithCode(2), "^KILNFORGE2 ERROR: <sh -c kill -INT \\$\\$> returned 2\n$");
  EXPECT_EXIT(runcommand_unless_interrupted({"sh", {"-c", "kill -QUIT $$"}, true}),
              testing::ExitedWithCode(2), "^KILNFORGE2 ERROR: <sh -c kill -QUIT \\$\\$> returned (3|131)\n$");
}

} // namespace
