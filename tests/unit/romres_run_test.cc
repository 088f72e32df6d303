// Whole runs of the tool against the stand-in toolchain: after the image link
// of a ROM-resident image come the second pass and then the check-byte step,
// which works on the relinked image; a failing command of either ends the run
// with status 2 and without "Success!".
#include "elfimage.h"
#include "runner.h"
#include "standin.h"

#include <gtest/gtest.h>

namespace {

using standin::spit;
using standin::fs::exists;

class RomresRun : public testing::Test {
protected:
  standin::toolchain tc;
  std::string out;

  void SetUp() override {
    // The input: first section at address 0. The stand-in compiler driver
    // hands the same image back as the linked output.
    spit("app.elf", elfimage::build({{".text", 0, std::string(0x40, 't')},
                                     {".data", 0x40000000, std::string(0x10, 'd'),
                                      elfimage::progbits, elfimage::alloc | elfimage::write}}));
    setenv("KILN_IMAGE", (tc.work() / "app.elf").c_str(), 1);
    spit(tc.dir / "raw.bin", std::string(20, 'r'));
    setenv("KILN_RAW", (tc.dir / "raw.bin").c_str(), 1);
    setenv("KILNFORGE_HOME", tc.dir.c_str(), 1);
  }

  // Every run gets "-freq 50 -ccprefix <tc.prefix>" ahead of the test's own arguments. The result
  // is runcommand's status unchanged, which the failure test compares with 512, that is, exit
  // status 2 shifted left by eight bits.
  int tool(std::vector<std::string> args) {
    args.insert(args.begin(), {"-freq", "50", "-ccprefix", tc.prefix});
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int r = runcommand({KILN_STAGE "/bin/kilnforge2", args});
    err = testing::internal::GetCapturedStderr();
    out = testing::internal::GetCapturedStdout();
    return r;
  }
  std::string err;

  // The log from the ".sym" copy on.
  std::vector<std::string> after_link() {
    auto all = tc.commands();
    EXPECT_FALSE(all.empty());
    if (!all.empty()) {
      EXPECT_EQ(all[0].rfind("rec-gcc ", 0), 0u) << all[0];
    }
    // Everything before the first ".sym" copy is dropped, the link included. With no such copy the
    // result is empty, which fails any comparison with a non-empty expected list.
    for (std::size_t i = 0; i < all.size(); ++i)
      if (all[i].rfind("cp <-T> <prom.out> <prom.out.sym>", 0) == 0)
        return {all.begin() + static_cast<long>(i), all.end()};
    return {};
  }
};

// Each log entry is the program followed by its arguments, each in angle brackets. For .text and
// then .data, the pass dumps the section to raw binary, wraps that in an object whose .data is
// renamed ".data.<section>" and removes the binary. It then relinks prom.out with dolinkromimg and
// removes the two wrapped objects; no entry removes the ".elf.data" pieces.
const std::vector<std::string> second_pass = {
    "cp <-T> <prom.out> <prom.out.sym>",
    "rec-objcopy <--output-target=binary> <--only-section=.text> <prom.out> <prom.out.text.b>",
    "rec-ld <-r> <-b> <binary> <prom.out.text.b> <-o> <prom.out.text.b.elf.data>",
    "rec-objcopy <--rename-section> <.data=.data.text> <prom.out.text.b.elf.data> "
    "<prom.out.text.b.elf>",
    "rm <-f> <prom.out.text.b>",
    "rec-objcopy <--output-target=binary> <--only-section=.data> <prom.out> <prom.out.data.b>",
    "rec-ld <-r> <-b> <binary> <prom.out.data.b> <-o> <prom.out.data.b.elf.data>",
    "rec-objcopy <--rename-section> <.data=.data.data> <prom.out.data.b.elf.data> "
    "<prom.out.data.b.elf>",
    "rm <-f> <prom.out.data.b>",
    "rec-ld <-o> <prom.out> <-Tdolinkromimg> <prom.out.text.b.elf> <prom.out.data.b.elf>",
    "rm <-f> <prom.out.text.b.elf>",
    "rm <-f> <prom.out.data.b.elf>",
};

// The check-byte commands follow the whole second pass, since they are appended to it and compared
// as one list. The address 0x7fff8 printed for them is 8 bytes below the romsize 0x80000 printed
// with it.
TEST_F(RomresRun, SecondPassThenCheckBytes) {
  ASSERT_EQ(tool({"-romres", "-bch8", "app.elf"}), 0) << out;
  auto expect = second_pass;
  for (const std::string &l : std::vector<std::string>{
           "rec-objcopy <-O> <binary> <prom.out> <dump_obj.o>",
           "rec-ld <-r> <-b> <binary> <dump_bch8.b> <-o> <dump_bch8.b.w>",
           "rec-objcopy <--remove-section> <.text> <dump_bch8.b.w> <dump_bch8.b.w>",
           "rec-ld <-r> <-b> <binary> <dump_obj.o> <-o> <dump_obj.o.w>",
           "rec-objcopy <--remove-section> <.text> <--rename-section> <.data=.text> "
           "<dump_obj.o.w> <dump_obj.o.w>",
           "rec-ld <-T" + tc.dir.string() +
               "/linkbch> <-Ttext=0x0> <-Tdata=0x7fff8> <-o> <prom.out.bch8> <dump_obj.o.w> "
               "<dump_bch8.b.w>",
           "rec-objcopy <--rename-section> <.data=.bch> <prom.out.bch8> <prom.out.bch8>",
           "rm <-f> <dump_obj.o>", "rm <-f> <dump_obj.o.w>", "rm <-f> <dump_bch8.b>",
           "rm <-f> <dump_bch8.b.w>"})
    expect.push_back(l);
  EXPECT_EQ(after_link(), expect);
  EXPECT_NE(out.find("Section in rom detected, switching off compression\n"), std::string::npos);
  EXPECT_NE(out.find("Create bch8-containing prom.out.bch8 from prom.out at 0x7fff8 "
                     "(romsize:0x80000)\nSuccess!\n"),
            std::string::npos)
      << out;
  // These are left behind, since no rm in the expected log names them.
  for (const char *f : {"prom.out.sym", "dolinkromimg", "prom.out.text.b.elf.data",
                        "prom.out.data.b.elf.data", "prom.out.bch8"})
    EXPECT_TRUE(exists(f)) << f;
}

TEST_F(RomresRun, VerboseEchoesEveryCommandOfThePass) {
  ASSERT_EQ(tool({"-v", "-romres", "app.elf"}), 0) << out;
  EXPECT_EQ(after_link(), second_pass);
  std::size_t at = 0;
  for (const auto &l : second_pass) {
    std::string t = l.rfind("rec-", 0) == 0 ? (tc.dir / "bin").string() + "/" : "";
    for (char ch : l)
      if (ch != '<' && ch != '>')
        t += ch;
    t += l.rfind("rm ", 0) == 0 ? "\n\n" : "\n";
    // Searching on from the last match counts the echoes only in the order the log has them.
    at = out.find(t, at);
    ASSERT_NE(at, std::string::npos) << t << "in\n" << out;
  }
}

// With -dump no rm runs after the link, so the generated sources, the section pieces and the
// -bch8q intermediates all stay.
TEST_F(RomresRun, DumpKeepsEverything) {
  ASSERT_EQ(tool({"-dump", "-romres", "-bch8q", "app.elf"}), 0) << out;
  for (const auto &l : after_link())
    EXPECT_EQ(l.rfind("rm ", 0), std::string::npos) << l;
  for (const char *f : {"dump.s", "xdump.s", "prom.out.text.b", "prom.out.text.b.elf",
                        "prom.out.data.b.elf", "dump_obj.o", "dump_bch8.b", "prom.out.bch8q.linked",
                        "prom.out.bch8q.renamed", "prom.out.bch8q"})
    EXPECT_TRUE(exists(f)) << f;
}

TEST_F(RomresRun, FailuresEndTheRunWithoutSuccess) {
  struct Case {
    const char *fail_on;
    const char *last;
  } cases[] = {
      {"<-Tdolinkromimg>", "rec-ld <-o> <prom.out> <-Tdolinkromimg>"},
      {"<--only-section=.data>", "rec-objcopy <--output-target=binary> <--only-section=.data>"},
      {"<.data=.bch>", "rec-objcopy <--rename-section> <.data=.bch>"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.fail_on);
    // The log is removed first so that its last entry belongs to this case's run. KILN_FAIL_ON
    // names one argument, brackets included, of the command made to fail.
    standin::fs::remove(tc.log);
    setenv("KILN_FAIL_ON", c.fail_on, 1);
    EXPECT_EQ(tool({"-romres", "-bch8", "app.elf"}), 512);
    EXPECT_EQ(out.find("Success!"), std::string::npos);
    auto log = tc.commands();
    ASSERT_FALSE(log.empty());
    // The failing command is the last one logged, so nothing after it ran. The ".sym" copy comes
    // before each of the three failures and so remains.
    EXPECT_EQ(log.back().rfind(c.last, 0), 0u) << log.back();
    EXPECT_TRUE(exists("prom.out.sym"));
  }
}

// ram.elf has its only section at 0x40000000, while app.elf starts at 0. Each row gives the
// arguments, whether the result is ROM-resident (seen from the compression message and
// prom.out.sym), the exact error stream, and whether linkkilnflash was rewritten. The same option
// placed before or after a file gives different rows.
TEST_F(RomresRun, TheSwitchToAResidentImage) {
  spit("ram.elf", elfimage::build({{".text", 0x40000000, std::string(8, 't')}}));
  const std::string unexpected =
      "WARNING: Unexpected section address 0. Use -romres to create ROM resident image.\n";
  const std::string expects = "WARNING: Option -romres expects section address 0.\n";
  const std::string rewrite = "Rewrite " + tc.dir.string() + "/linkkilnflash\n";
  spit(tc.dir / "linkkilnflash", "MEMORY\n{\n  rom : ORIGIN = 0x00000000, LENGTH = 8M\n}\n");
  struct Case {
    std::vector<std::string> args;
    bool resident;
    std::string err;
    bool rewritten;
  } cases[] = {
      {{"app.elf"}, true, unexpected, false},
      {{"-romres", "app.elf"}, true, "", false},
      {{"-romres", "ram.elf"}, false, expects, false},
      {{"ram.elf", "-romres", "app.elf"}, false, "", false},
      {{"-sparckoru0", "app.elf"}, false, "", false},
      {{"app.elf", "-sparckoru0"}, true, unexpected, true},
      {{"-sparckoru0rom", "-romres", "app.elf"}, true, "", true},
      {{"-sparckoru0rom", "app.elf"}, true, unexpected, true},
  };
  for (const auto &c : cases) {
    std::string what;
    for (const auto &a : c.args)
      what += a + " ";
    SCOPED_TRACE(what);
    // Removed for each case, so that its presence shows what this run made.
    standin::fs::remove("prom.out.sym");
    ASSERT_EQ(tool(c.args), 0) << out << err;
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(out.find("Section in rom detected, switching off compression\n") != std::string::npos,
              c.resident);
    EXPECT_EQ(exists("prom.out.sym"), c.resident);
    EXPECT_EQ(out.find(rewrite) != std::string::npos, c.rewritten) << out;
  }
}

} // namespace
