// Which names reach one file: spelling aside, links followed by hand (also to
// files not made yet), directories known by what they are, and hard links.
#include "ownfiles.h"
#include "testutil.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

TEST(SameFile, NamesThatReachOneFile) {
  testutil::scratch_dir scratch("ownfiles");
  const std::string here = fs::current_path().string();
  fs::create_directories("sub/deeper");
  testutil::spit("app.elf", "x");
  fs::create_hard_link("app.elf", "hard.prom");
  fs::create_symlink("xdump.s", "to_xdump");             // to a file not made yet
  fs::create_symlink("to_xdump", "to_to_xdump");         // a link to that link
  fs::create_symlink(here + "/dump.s", "abs_to_dump");   // absolute
  fs::create_symlink("../dump.s", "sub/up_to_dump");     // relative to its own directory
  fs::create_symlink(here, "sub/back");                  // the directory by another name
  fs::create_symlink("loop_b", "loop_a");
  fs::create_symlink("loop_a", "loop_b");

  struct {
    const char *a, *b;
    bool same;
  } cases[] = {
      {"xdump.s", "./xdump.s", true},
      {"xdump.s", "sub/../xdump.s", true},
      {"xdump.s", "sub/back/xdump.s", true},
      {"xdump.s", "to_xdump", true},
      {"xdump.s", "to_to_xdump", true},
      {"dump.s", "abs_to_dump", true},
      {"dump.s", "sub/up_to_dump", true},
      {"app.elf", "hard.prom", true},
      {"app.elf", "sub/back/app.elf", true},
      {"xdump.s", "dump.s", false},
      {"xdump.s", "sub/xdump.s", false},
      {"xdump.s", "xdump.s.prom", false},
      {"xdump.s", "sub/deeper/../../nothere/xdump.s", false},
      {"loop_a", "xdump.s", false},
      {"", "xdump.s", false},
      {".", "xdump.s", false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(same_file(c.a, c.b), c.same) << c.a << " ~ " << c.b;
    EXPECT_EQ(same_file(c.b, c.a), c.same) << c.b << " ~ " << c.a;
  }
  EXPECT_TRUE(same_file(here + "/xdump.s", "xdump.s"));
}

} // namespace
