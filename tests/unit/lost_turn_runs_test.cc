// A run whose lock file is removed while it works has lost its turn: another
// run may come and take the directory, and the two runs' files then mix. The
// run that lost its turn finds that out before it writes, removes or starts
// anything more, and ends with status 1 and a message naming the lock file,
// never with "Success!"; it no longer touches the files of the run that took
// the directory, which makes the image it makes alone.
#include "shared_dir_run.h"
#include "workdir.h"

#include <gtest/gtest.h>

namespace {

using namespace shareddir;

const std::string lost_turn =
    "KILNFORGE2 ERROR: the turn on .kilnforge2.lock was lost while the run worked (the file was "
    "removed or replaced), so its image may hold another run's work\n";

// What comes after the lock file of run A, held in its link, is removed.
enum class after_removal {
  nobody,           // A goes on alone
  b_ends_first,     // run B comes, takes the directory and ends; then A goes on
  b_held_in_link,   // run B comes and is held in its link; A goes on, then B
};

struct lost_case {
  const char *what;
  after_removal then;
  std::vector<std::string> a_options; // more options of run A
  std::vector<std::string> a_images;
};

const lost_case lost_cases[] = {
    {"nobody comes", after_removal::nobody, {}, {"a.prom"}},
    {"nobody comes, -dump", after_removal::nobody, {"-dump"}, {"a.prom"}},
    {"another run comes and ends first", after_removal::b_ends_first, {}, {"a.prom"}},
    {"another run comes and ends first, -bch8", after_removal::b_ends_first, {"-bch8"},
     {"a.prom", "a.prom.bch8"}},
    {"another run comes and links after", after_removal::b_held_in_link, {}, {"a.prom"}},
    {"another run comes and links after, -dump", after_removal::b_held_in_link, {"-dump"},
     {"a.prom"}},
    {"another run comes and links after, -bch8", after_removal::b_held_in_link, {"-bch8"},
     {"a.prom", "a.prom.bch8"}},
};

TEST(LostTurnRuns, NoRunSucceedsWithAnotherRunsWork) {
  for (const auto &c : lost_cases) {
    SCOPED_TRACE(c.what);
    fs::path dir = fresh_dir();
    write_app(dir / "app.elf");
    write_app(dir / "other.elf", 0x40010000);
    wrapped_toolchain(dir, {{"gcc", gated_driver}});
    std::vector<std::string> a_args = {"-freq", "50", "-ccprefix", "./w/k", "-o", "a.prom"};
    a_args.insert(a_args.end(), c.a_options.begin(), c.a_options.end());
    a_args.push_back("app.elf");
    const std::vector<std::string> b_args = {"-freq", "50", "-ccprefix", "./w/k",
                                             "-o",    "b.prom", "other.elf"};
    auto a_alone = made_alone(dir, a_args, c.a_images, gate("gate_a"));
    auto b_alone = made_alone(dir, b_args, {"b.prom"}, gate("gate_b"));
    for (const auto *images : {&a_alone, &b_alone})
      for (const auto &[name, bytes] : *images)
        fs::remove(dir / name);

    testutil::spit(dir / "gate_a", "");
    auto a = start_run(dir, "a", a_args, gate("gate_a"));
    ASSERT_GT(a.pid, 0);
    ASSERT_TRUE(appears(dir / "gate_a.linking")) << "run A did not reach its link";
    ASSERT_TRUE(fs::remove(dir / lockname)) << "run A holds no lock file";

    std::optional<testutil::started_tool> b;
    if (c.then != after_removal::nobody) {
      if (c.then == after_removal::b_held_in_link)
        testutil::spit(dir / "gate_b", "");
      b = start_run(dir, "b", b_args, gate("gate_b"));
      ASSERT_GT(b->pid, 0);
      if (c.then == after_removal::b_ends_first) {
        bool ended = false;
        result rb = wait_run(*b, ended);
        EXPECT_TRUE(ended) << "B did not end";
        expect_made_beside_others(rb, "B, ended first");
        EXPECT_EQ(rb.err, "") << "B found the directory taken";
        expect_images(dir, b_alone, "B, ended first");
        b.reset();
      } else {
        ASSERT_TRUE(appears(dir / "gate_b.linking")) << "run B did not reach its link";
      }
    }

    fs::remove(dir / "gate_a");
    bool ended = false;
    result ra = wait_run(a, ended);
    EXPECT_TRUE(ended) << "A did not end";
    EXPECT_EQ(ra.status, 1) << ra.out << ra.err;
    // B removed the sources A was to link: the assembler says so first.
    if (c.then == after_removal::b_ends_first)
      EXPECT_TRUE(ra.err.ends_with(lost_turn)) << ra.err;
    else
      EXPECT_EQ(ra.err, lost_turn);
    EXPECT_TRUE(in_order(ra.out, {"Creating KORU3 boot prom: a.prom\n"})) << ra.out;
    EXPECT_EQ(ra.out.find("Success!"), std::string::npos) << ra.out;

    if (c.then == after_removal::b_held_in_link) {
      // A linked B's sources: the very image that must not pass for A's.
      EXPECT_FALSE(slurp(dir / "a.prom") == a_alone["a.prom"]) << "A linked its own sources";
    }
    if (b) {
      // A left B's sources as B wrote them: B links them and succeeds.
      fs::remove(dir / "gate_b");
      result rb = wait_run(*b, ended);
      EXPECT_TRUE(ended) << "B did not end";
      expect_made_beside_others(rb, "B, linked after A");
      EXPECT_EQ(rb.err, "") << "B found the directory taken";
      expect_images(dir, b_alone, "B, linked after A");
    }
    EXPECT_FALSE(fs::exists(dir / lockname)) << "a lock file was left";
  }
}

} // namespace
