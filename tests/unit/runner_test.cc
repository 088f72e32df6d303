// The command runner: raw statuses, argument words passed byte for byte, and
// the exits of trysystem.
#include "runner.h"
#include "testutil.h"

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

} // namespace
