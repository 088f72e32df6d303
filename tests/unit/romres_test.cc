// The second pass of a ROM-resident image against the stand-in toolchain: the
// generated "dolinkromimg", the commands of every section and of the relink,
// "-dump" and "-v", names that look like options, and the failures.
#include "config.h"
#include "elfimage.h"
#include "romres.h"
#include "standin.h"

#include <gtest/gtest.h>

namespace {

using elfimage::section;
using standin::slurp;
using standin::spit;
using standin::fs::exists;

class Romres : public testing::Test {
protected:
  standin::toolchain tc;

  void SetUp() override {
    reset_model();
    cfg.ccprefix = tc.prefix;
    run.flash = 1;
    run.secnum = 1; // the detection counted the first section
  }

  // Places the image as first linked under the output name.
  void image(const std::vector<section> &secs) { spit(cfg.ofile, elfimage::build(secs)); }

  std::string pass() {
    testing::internal::CaptureStdout();
    romres_pass();
    return testing::internal::GetCapturedStdout();
  }
};

const std::vector<section> example = {
    {".text", 0, std::string(0x1a2d, 'T')},
    {".data", 0x40000000, std::string(0x200, 'D'), elfimage::progbits,
     elfimage::alloc | elfimage::write},
    {".bss", 0x40000200, "", elfimage::nobits, elfimage::alloc | elfimage::write, 0x100},
};

// The commands of one section S of image O.
std::vector<std::string> section_commands(const std::string &o, const std::string &s,
                                          bool dump = false) {
  std::vector<std::string> c = {
      "rec-objcopy <--output-target=binary> <--only-section=" + s + "> <" + o + "> <" + o + s +
          ".b>",
      "rec-ld <-r> <-b> <binary> <" + o + s + ".b> <-o> <" + o + s + ".b.elf.data>",
      "rec-objcopy <--rename-section> <.data=.data" + s + "> <" + o + s + ".b.elf.data> <" + o + s +
          ".b.elf>",
  };
  if (!dump)
    c.push_back("rm <-f> <" + o + s + ".b>");
  return c;
}

TEST_F(Romres, ExampleImage) {
  image(example);
  EXPECT_EQ(pass(), "");
  EXPECT_EQ(slurp("dolinkromimg"), slurp(KILN_FIXTURES "/romres/dolinkromimg"));
  std::vector<std::string> expect = {"cp <-T> <prom.out> <prom.out.sym>"};
  for (const char *s : {".text", ".data"})
    for (const auto &c : section_commands("prom.out", s))
      expect.push_back(c);
  expect.push_back("rec-ld <-o> <prom.out> <-Tdolinkromimg> <prom.out.text.b.elf> "
                   "<prom.out.data.b.elf>");
  expect.push_back("rm <-f> <prom.out.text.b.elf>");
  expect.push_back("rm <-f> <prom.out.data.b.elf>");
  EXPECT_EQ(tc.commands(), expect);
  EXPECT_EQ(run.flash, 2);
  EXPECT_EQ(run.secnum, 3);
  // What stays: the copy, the script, the wrapped objects and the new image.
  EXPECT_EQ(slurp("prom.out.sym"), elfimage::build(example));
  for (const char *f : {"prom.out.text.b.elf.data", "prom.out.data.b.elf.data", "dolinkromimg"})
    EXPECT_TRUE(exists(f)) << f;
  for (const char *f : {"prom.out.text.b", "prom.out.text.b.elf", "prom.out.data.b.elf"})
    EXPECT_FALSE(exists(f)) << f;
}

TEST_F(Romres, ScriptPlacement) {
  auto data = [](const char *name, std::size_t n, uint32_t addr = 0x40000000) {
    return section{name, addr, std::string(n, 'x'), elfimage::progbits,
                   elfimage::alloc | elfimage::write};
  };
  const std::string head =
      "OUTPUT_FORMAT(\"elf32-sparc\", \"elf32-sparc\", \"elf32-sparc\")\nOUTPUT_ARCH(sparc)\n";
  struct Case {
    const char *what;
    std::vector<section> secs;
    std::string body;
    std::string relinked; // the objects of the relink
  } cases[] = {
      {"a section ahead of .text is placed from 0",
       {data(".rodata", 6), {".text", 0x1000, std::string(8, 't')}, data(".data", 3)},
       ". = 0x0;\n.rodata : { *(.data.rodata) }\nENTRY(start)\nSECTIONS \n{\n. = 0x1000;\n"
       "start = .;\n.text : { *(.data.text) }\n. = 0x1008;\n.data : { *(.data.data) }\n",
       " <prom.out.rodata.b.elf> <prom.out.text.b.elf> <prom.out.data.b.elf>"},
      {"a name that only begins with .text keeps no address",
       {{".text.start", 0x2000, "abcd"}, data(".data", 5)},
       ". = 0x0;\n.text.start : { *(.data.text.start) }\n. = 0x4;\n.data : { *(.data.data) }\n",
       " <prom.out.text.start.b.elf> <prom.out.data.b.elf>"},
      {"an image without sections", {{".comment", 0, "x", elfimage::progbits, 0}}, "", ""},
      {"sizes not a multiple of 4 leave the next section unaligned",
       {{".text", 0x10, std::string(5, 't')}, data(".a", 1), data(".b", 2)},
       "ENTRY(start)\nSECTIONS \n{\n. = 0x10;\nstart = .;\n.text : { *(.data.text) }\n"
       ". = 0x15;\n.a : { *(.data.a) }\n. = 0x16;\n.b : { *(.data.b) }\n",
       " <prom.out.text.b.elf> <prom.out.a.b.elf> <prom.out.b.b.elf>"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    reset_model();
    cfg.ccprefix = tc.prefix;
    run.flash = 1;
    image(c.secs);
    standin::fs::remove(tc.log);
    pass();
    EXPECT_EQ(slurp("dolinkromimg"), head + c.body + "\n}\n");
    // The relink names the objects in section order (none for an image
    // without sections), and each is removed after it.
    auto log = tc.commands();
    std::size_t n = c.secs.size() - (c.relinked.empty() ? 1 : 0);
    ASSERT_GE(log.size(), n + 1);
    EXPECT_EQ(log[log.size() - n - 1], "rec-ld <-o> <prom.out> <-Tdolinkromimg>" + c.relinked);
  }
}

TEST_F(Romres, DumpKeepsThePiecesAndVerboseEchoes) {
  cfg.ofile = "-erc32"; // "-o" "-erc32": every operand gets "./"
  cfg.dump = cfg.dodump = 1;
  image({example[0]});
  cfg.verbose = 1;
  std::string out = pass();
  std::vector<std::string> expect = {"cp <-T> <./-erc32> <./-erc32.sym>"};
  for (auto c : section_commands("./-erc32", ".text", true))
    expect.push_back(c);
  // Also after "-o": the linker reads any word that begins with "-m" as an
  // emulation, wherever it stands.
  expect.push_back("rec-ld <-o> <./-erc32> <-Tdolinkromimg> <./-erc32.text.b.elf>");
  EXPECT_EQ(tc.commands(), expect);
  for (const char *f :
       {"-erc32.sym", "-erc32.text.b", "-erc32.text.b.elf.data", "-erc32.text.b.elf"})
    EXPECT_TRUE(exists(f)) << f;
  // Every command is echoed, in order; the loader may add lines of its own.
  std::size_t at = 0;
  for (const auto &l : expect) {
    std::string t = l.rfind("rec-", 0) == 0 ? (tc.dir / "bin").string() + "/" : "";
    for (char ch : l)
      if (ch != '<' && ch != '>')
        t += ch;
    at = out.find(t + "\n", at);
    ASSERT_NE(at, std::string::npos) << t << " in\n" << out;
  }
}

TEST_F(Romres, VerboseRemovalLinesEndWithAnEmptyLine) {
  image({example[0]});
  cfg.verbose = 1;
  std::string out = pass();
  std::string bin = (tc.dir / "bin").string();
  EXPECT_NE(out.find("rm -f prom.out.text.b\n\n"), std::string::npos) << out;
  EXPECT_NE(out.find("rm -f prom.out.text.b.elf\n\n"), std::string::npos) << out;
  EXPECT_NE(out.find(bin + "/rec-ld -o prom.out -Tdolinkromimg prom.out.text.b.elf\n"),
            std::string::npos);
}

using RomresDeathTest = Romres;

TEST_F(RomresDeathTest, FailingCommandsEndTheRun) {
  image(example);
  struct Case {
    const char *fail_on;
    int status;
    const char *message;
  } cases[] = {
      {"<--only-section=.data>", 2,
       "rec-objcopy --output-target=binary --only-section=.data "
       "prom.out prom.out.data.b> returned 256\n"},
      {"<-r> <-b> <binary> <prom.out.text.b>", 2, "returned 256\n"},
      {"<.data=.data.data>", 2, "returned 256\n"},
      {"<-Tdolinkromimg>", 2,
       "rec-ld -o prom.out -Tdolinkromimg prom.out.text.b.elf "
       "prom.out.data.b.elf> returned 256\n"},
  };
  for (const auto &c : cases) {
    setenv("KILN_FAIL_ON", c.fail_on, 1);
    EXPECT_EXIT(romres_pass(), testing::ExitedWithCode(c.status), c.message) << c.fail_on;
    // The copy is made before anything can fail.
    EXPECT_TRUE(exists("prom.out.sym"));
    standin::fs::remove("prom.out.sym");
  }
  // A failing removal does not end the pass.
  setenv("KILN_FAIL_ON", "rm <-f>", 1);
  pass();
  // A failing copy does, before the image is cut up.
  image(example); // the relink replaced it
  standin::fs::remove("prom.out.text.b"); // kept by the failed removal
  setenv("KILN_FAIL_ON", "cp <", 1);
  EXPECT_EXIT(romres_pass(), testing::ExitedWithCode(2),
              "^KILNFORGE2 ERROR: <cp -T prom.out prom.out.sym> returned 256\n$");
  EXPECT_FALSE(exists("prom.out.text.b"));
}

TEST_F(RomresDeathTest, NamesAreCheckedBeforeAnythingIsWritten) {
  // A section of the reloaded image whose name would add a line of its own to
  // the script, behind sections that could be taken.
  const std::vector<section> secs = {example[0], example[1],
                                     {".x\nINJECTED = 1;", 0x40000200, "inj!",
                                      elfimage::progbits, elfimage::alloc | elfimage::write}};
  image(secs);
  EXPECT_EXIT(romres_pass(), testing::ExitedWithCode(1),
              "^KILNFORGE2 ERROR: ROM-resident image: section \".x\\\\nINJECTED = 1;\" cannot "
              "be relinked: its name holds the character \"\\\\n\"\n$");
  // No script, no copy, no command.
  EXPECT_FALSE(exists("dolinkromimg"));
  EXPECT_FALSE(exists("prom.out.sym"));
  EXPECT_TRUE(tc.commands().empty());
  EXPECT_EQ(slurp("prom.out"), elfimage::build(secs));
}

TEST_F(RomresDeathTest, ScriptThatCannotBeCreated) {
  image(example);
  standin::fs::create_directory("dolinkromimg");
  EXPECT_EXIT(romres_pass(), testing::ExitedWithCode(1),
              "^KILNFORGE2 ERROR: cannot create dolinkromimg: Is a directory\n$");
}

TEST_F(RomresDeathTest, MoreThanAHundredAndTwentyEightSectionsAreRefusedFirst) {
  std::vector<section> secs;
  for (int i = 0; i < 129; ++i)
    secs.push_back({".s" + std::to_string(i), 0x40000000u + i, "x", elfimage::progbits,
                    elfimage::alloc | elfimage::write});
  image(secs);
  EXPECT_EXIT(romres_pass(), testing::ExitedWithCode(1),
              "^KILNFORGE2 ERROR: ROM-resident image with more than 128 sections\n$");
  // No piece, no script, no copy, no command.
  EXPECT_FALSE(exists("dolinkromimg"));
  EXPECT_FALSE(exists("prom.out.sym"));
  EXPECT_FALSE(exists("prom.out.s0.b"));
  EXPECT_TRUE(tc.commands().empty());

  // 128 are taken.
  secs.pop_back();
  image(secs);
  pass();
  std::string script = slurp("dolinkromimg");
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = script.find("{ *(.data", at)) != std::string::npos; ++at)
    ++lines;
  EXPECT_EQ(lines, 128u);
}

} // namespace
