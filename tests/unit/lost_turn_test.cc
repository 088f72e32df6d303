// A run whose lock file is taken away while it works: everything it would
// still do in the working directory (write out a generated source, make one,
// start a command, say "Success!") ends it with status 1 and the lost-turn
// message instead, and what stands under its fixed names, another run's now,
// keeps every byte, also what the run had still to write out as it ended.
#include "finish.h"
#include "outfile.h"
#include "runner.h"
#include "testutil.h"
#include "workdir.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

using testutil::slurp;
namespace fs = std::filesystem;

class LostTurnDeathTest : public testing::Test {
protected:
  testutil::scratch_dir scratch{"lost_turn"};
};

const char lost_turn[] =
    "^KILNFORGE2 ERROR: the turn on \\.kilnforge2\\.lock was lost while the run worked \\(the "
    "file was removed or replaced\\), so its image may hold another run's work\n$";

const std::string others = "another run's source\n";

// The run takes its turn and writes part of "xdump.s"; then its lock file is
// removed and another run empties "xdump.s" and writes its own there. `then`
// is what the first run does next, with "xdump.s" still open.
void after_the_turn_is_lost(const std::function<void(FILE *)> &then) {
  hold_working_directory();
  FILE *f = create_output("xdump.s", true);
  std::fputs("the run's first lines\n", f);
  std::fflush(f);
  fs::remove(lockname);
  testutil::spit(lockname, "");
  testutil::spit("xdump.s", others);
  std::fputs("and more of the run's lines\n", f);
  then(f);
}

TEST_F(LostTurnDeathTest, NothingMoreReachesTheDirectory) {
  struct Case {
    const char *what;
    std::function<void(FILE *)> then;
    const char *message;
  } cases[] = {
      {"the source is closed", [](FILE *f) { close_output_checked(f); }, lost_turn},
      {"the source is written out", [](FILE *f) { flush_output(f); }, lost_turn},
      {"the source is closed, the failure weighed by the caller",
       [](FILE *f) { close_output(f); }, lost_turn},
      {"the next source is made", [](FILE *) { create_output("dump.s"); }, lost_turn},
      {"a command starts", [](FILE *) { runcommand({"true", {}}); }, lost_turn},
      {"the sources are removed",
       [](FILE *) { runcommand_unless_interrupted({"rm", {"-f", "xdump.s"}}); }, lost_turn},
      {"the run is about to say Success!", [](FILE *) { keep_turn(); }, lost_turn},
      // Any other end writes out what the run holds: not here.
      {"the run fails for another reason",
       [](FILE *) { fail(exit_status::failed, stderr, "something else\n"); },
       "^something else\n$"},
  };
  for (const auto &c : cases) {
    fs::remove("xdump.s");
    fs::remove("dump.s");
    EXPECT_EXIT(after_the_turn_is_lost(c.then), testing::ExitedWithCode(1), c.message) << c.what;
    EXPECT_EQ(slurp("xdump.s"), others) << c.what;
    EXPECT_FALSE(fs::exists("dump.s")) << c.what;
    // The lock file the other run made is not the first run's to remove.
    EXPECT_TRUE(fs::exists(lockname)) << c.what;
    fs::remove(lockname);
  }
}

} // namespace
