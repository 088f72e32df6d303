// The image link as the tool builds it: the multi-lib choice, the start-up
// object, the link command for every image kind (checked word for word without
// running anything), the probe, and the rewrite of the linker script.
#include "config.h"
#include "link.h"
#include "testutil.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using words = std::vector<std::string>;

using testutil::expand;
using testutil::slurp;

// As in the run tests: "D/" stands for the expected object directory given to expand.
const std::string D = "/opt/kilnforge2/lib/vq310";
// A home of 601 characters, "/" followed by 600 'h'. It must appear whole in the -T word and in
// the object directory.
const std::string long_home = std::string(1, '/').append(600, 'h');
const std::string normal_head = "-O2; -g; -N; -T/opt/kilnforge2/linkkiln; -Ttext=0x0; ";
const std::string normal_tail = "D/kilnbdinit.o; D/kilninit_extra.o; dump.s; -o; prom.out";
const std::string resident_tail =
    "D/kilninit.o; D/kilninit_koru3.o; D/kilnbdinit.o; D/kilninit_extra.o; dump.s; app.elf; -e; "
    "start; -lm; -o; prom.out";

// Makes the model ROM-resident: flash on, compression off, and app.elf as the only input. It must
// follow reset_model.
void resident_image() {
  run.flash = 1;
  cfg.comp = 0;
  run.flist = {"app.elf"};
}

// Builds the link command without running anything. Each case resets the model, applies its setup,
// chooses the multi-lib directory, then the linker script, and only then asks for the command,
// which reads both choices. The cases also cover a home of "." (giving ./linkkiln) and a home
// starting with "-", which gets "./" in front.
TEST(LinkCommand, EveryImageKind) {
  struct Case {
    const char *name;
    std::function<void()> setup;
    std::string args;
    std::string dir = D;
  } cases[] = {
      {"default", [] {},
       normal_head + "D/kilncore.o; D/kilninit.o; D/kilninit_koru3.o; D/kilncrt0.o; D/kilnload.o; "
                     "D/kilndecomp.o; -nostdlib; " + normal_tail},
      {"nocomp", [] { cfg.comp = 0; },
       normal_head + "D/kilncore.o; D/kilninit.o; D/kilninit_koru3.o; D/kilncrt0.o; "
                     "D/kilnload_copyonly.o; -nostdlib; " + normal_tail},
      {"erc32",
       [] {
         // The default model links the koru3 init object, so erc32 cases clear koru3 and koru
         // together.
         cfg.koru3 = 0, cfg.erc32 = 1, cfg.koru = 0;
       },
       "-O2; -g; -N; -T/opt/kilnforge2/linkkilnerc32; -Ttext=0x0; D/kilncore.o; D/kilninit.o; "
       "D/kilninit_erc32.o; D/kilncrt0.o; D/kilnload.o; D/kilndecomp.o; -nostdlib; " + normal_tail},
      {"erc32 ecos",
       [] {
         // eCos on erc32 switches the script to linkkilnecos; the objects stay those of erc32.
         cfg.koru3 = 0, cfg.erc32 = 1, cfg.koru = 0, cfg.ecos = 1;
       },
       "-O2; -g; -N; -T/opt/kilnforge2/linkkilnecos; -Ttext=0x0; D/kilncore.o; D/kilninit.o; "
       "D/kilninit_erc32.o; D/kilncrt0.o; D/kilnload.o; D/kilndecomp.o; -nostdlib; " + normal_tail},
      {"koru2",
       [] {
         cfg.koru3 = 0, cfg.koru2 = 1;
       },
       normal_head + "D/kilncore.o; D/kilninit.o; D/kilninit_koru2.o; D/kilncrt0.o; D/kilnload.o; "
                     "D/kilndecomp.o; -nostdlib; " + normal_tail},
      {"edac koru3", [] { cfg.edac = 1; },
       normal_head + "D/kilncore.o; D/kilninit.o; D/kilninit_koru3.o; D/kilncrt0.o; D/kilnload.o; "
                     "D/kilndecomp.o; -nostdlib; D/kilnft_koru3.o; " + normal_tail},
      {"edac koru2",
       [] {
         // With EDAC, both koru2 and agga4 link kilnft_koru2.o, though agga4 has its own init
         // object.
         cfg.edac = 1, cfg.koru3 = 0, cfg.koru2 = 1;
       },
       normal_head + "D/kilncore.o; D/kilninit.o; D/kilninit_koru2.o; D/kilncrt0.o; D/kilnload.o; "
                     "D/kilndecomp.o; -nostdlib; D/kilnft_koru2.o; " + normal_tail},
      {"edac agga4",
       [] {
         cfg.edac = 1, cfg.koru3 = 0, cfg.agga4 = 1;
       },
       normal_head + "D/kilncore.o; D/kilninit.o; D/kilninit_agga4.o; D/kilncrt0.o; D/kilnload.o; "
                     "D/kilndecomp.o; -nostdlib; D/kilnft_koru2.o; " + normal_tail},
      {"edac erc32",
       [] {
         cfg.edac = 1, cfg.koru3 = 0, cfg.erc32 = 1, cfg.koru = 0;
       },
       "-O2; -g; -N; -T/opt/kilnforge2/linkkilnerc32; -Ttext=0x0; D/kilncore.o; D/kilninit.o; "
       "D/kilninit_erc32.o; D/kilncrt0.o; D/kilnload.o; D/kilndecomp.o; -nostdlib; "
       "D/kilnft_erc32.o; " + normal_tail},
      {"mp", [] { cfg.mp = 1; },
       normal_head + "D/kilncore.o; D/kilninit.o; D/kilninit_koru3.o; D/kilncrt0.o; D/kilnload.o; "
                     "D/kilndecomp.o; -nostdlib; D/mp.o; " + normal_tail},
      {"edac mp",
       [] {
         // The fault-tolerance object always comes before mp.o.
         cfg.mp = 1, cfg.edac = 1;
       },
       normal_head + "D/kilncore.o; D/kilninit.o; D/kilninit_koru3.o; D/kilncrt0.o; D/kilnload.o; "
                     "D/kilndecomp.o; -nostdlib; D/kilnft_koru3.o; D/mp.o; " + normal_tail},
      {"resident", resident_image,
       "-O2; -g; -N; -T/opt/kilnforge2/linkkilnflash; -Ttext=0x0; D/kilninit_resident_mvt.o; " +
           resident_tail},
      {"resident qsvt",
       [] {
         // The resident start-up object switches to the svt variant, and the passed-on "-qsvt"
         // ends the command.
         resident_image();
         cfg.qsvt = 1;
         cfg.xlist = {"-qsvt"};
       },
       "-O2; -g; -N; -T/opt/kilnforge2/linkkilnflash; -Ttext=0x0; D/kilninit_resident_svt.o; " +
           resident_tail + "; -qsvt"},
      {"resident two files bdinit edac",
       [] {
         // In a resident link, kilnft comes right after the resident object. A file name with a
         // space stays one word, and bdinit.o follows "-e start".
         resident_image();
         run.flist = {"a.elf", "b c.elf"};
         cfg.bdinit = 1;
         cfg.edac = 1;
       },
       "-O2; -g; -N; -T/opt/kilnforge2/linkkilnflash; -Ttext=0x0; D/kilninit_resident_mvt.o; "
       "D/kilnft_koru3.o; D/kilninit.o; D/kilninit_koru3.o; D/kilnbdinit.o; D/kilninit_extra.o; "
       "dump.s; a.elf; b c.elf; -e; start; bdinit.o; -lm; -o; prom.out"},
      {"argument-file names: input files, output and home",
       [] {
         resident_image();
         run.flist = {"@opts", "a@b.o"};
         cfg.ofile = "@out";
         run.prefix = "@kiln";
       },
       "-O2; -g; -N; -T./@kiln/linkkilnflash; -Ttext=0x0; ./@kiln/lib/vq310/kilninit_resident_mvt.o; "
       "./@kiln/lib/vq310/kilninit.o; ./@kiln/lib/vq310/kilninit_koru3.o; "
       "./@kiln/lib/vq310/kilnbdinit.o; ./@kiln/lib/vq310/kilninit_extra.o; dump.s; ./@opts; "
       "a@b.o; -e; start; -lm; -o; ./@out"},
      {"qsvt",
       [] {
         cfg.qsvt = 1;
         cfg.xlist = {"-qsvt"};
       },
       normal_head + "D/kilncore_svt.o; D/kilninit.o; D/kilninit_koru3.o; D/kilncrt0.o; "
                     "D/kilnload.o; D/kilndecomp.o; -nostdlib; " + normal_tail + "; -qsvt"},
      {"qsvt checksvt",
       [] {
         // checksvt changes the core object only together with qsvt; the "checksvt alone" case
         // keeps kilncore.o.
         cfg.qsvt = 1, cfg.checksvt = 1;
         cfg.xlist = {"-qsvt"};
       },
       normal_head + "D/kilncore_svt_vhdl.o; D/kilninit.o; D/kilninit_koru3.o; D/kilncrt0.o; "
                     "D/kilnload.o; D/kilndecomp.o; -nostdlib; " + normal_tail + "; -qsvt"},
      {"checksvt alone", [] { cfg.checksvt = 1; },
       normal_head + "D/kilncore.o; D/kilninit.o; D/kilninit_koru3.o; D/kilncrt0.o; D/kilnload.o; "
                     "D/kilndecomp.o; -nostdlib; " + normal_tail},
      {"soft flat",
       [] {
         // The multi-lib flags choose the object directory; the option words themselves go last.
         cfg.multiflags = MULTIFLAG_SOFT | MULTIFLAG_FLAT;
         cfg.xlist = {"-msoft-float", "-mflat"};
       },
       normal_head + "D/kilncore.o; D/kilninit.o; D/kilninit_koru3.o; D/kilncrt0.o; D/kilnload.o; "
                     "D/kilndecomp.o; -nostdlib; " + normal_tail + "; -msoft-float; -mflat",
       "/opt/kilnforge2/lib/vq310_soft_flat"},
      {"V",
       [] {
         // The verbose flags add -v, -Wl,-verbose and -Wl,-M just before dump.s.
         cfg.verbose = 1, cfg.vverbose = 1;
       },
       normal_head + "D/kilncore.o; D/kilninit.o; D/kilninit_koru3.o; D/kilncrt0.o; D/kilnload.o; "
                     "D/kilndecomp.o; -nostdlib; D/kilnbdinit.o; D/kilninit_extra.o; -v; "
                     "-Wl,-verbose; -Wl,-M; dump.s; -o; prom.out"},
      {"bdinit, output name, start address, passed-on words",
       [] {
         cfg.bdinit = 1;
         cfg.ofile = "my prom.out";
         // The start address is written in lowercase hex: -Ttext=0xa0000000.
         cfg.startaddr = 0xA0000000;
         cfg.xlist = {"-", "-DX=a b", "-mflat"};
         cfg.multiflags = MULTIFLAG_FLAT;
       },
       "-O2; -g; -N; -T/opt/kilnforge2/linkkiln; -Ttext=0xa0000000; D/kilncore.o; D/kilninit.o; "
       "D/kilninit_koru3.o; D/kilncrt0.o; D/kilnload.o; D/kilndecomp.o; -nostdlib; "
       "D/kilnbdinit.o; D/kilninit_extra.o; dump.s; bdinit.o; -o; my prom.out; -; -DX=a b; -mflat",
       "/opt/kilnforge2/lib/vq310_flat"},
      {"empty home", [] { run.prefix.assign(1, '.'); },
       "-O2; -g; -N; -T./linkkiln; -Ttext=0x0; D/kilncore.o; D/kilninit.o; D/kilninit_koru3.o; "
       "D/kilncrt0.o; D/kilnload.o; D/kilndecomp.o; -nostdlib; " + normal_tail,
       "./lib/vq310"},
      {"home that looks like an option", [] { run.prefix = "-kiln"; },
       "-O2; -g; -N; -T./-kiln/linkkiln; -Ttext=0x0; D/kilncore.o; D/kilninit.o; D/kilninit_koru3.o; "
       "D/kilncrt0.o; D/kilnload.o; D/kilndecomp.o; -nostdlib; " + normal_tail,
       "./-kiln/lib/vq310"},
      {"long home",
       [] {
         run.prefix = long_home;
         // The program name checked below is the prefix followed by "-gcc", so here it is
         // my-cross-gcc.
         cfg.ccprefix = "my-cross";
       },
       "-O2; -g; -N; -T" + long_home + "/linkkiln; -Ttext=0x0; D/kilncore.o; "
       "D/kilninit.o; D/kilninit_koru3.o; D/kilncrt0.o; D/kilnload.o; D/kilndecomp.o; -nostdlib; " +
           normal_tail,
       long_home + "/lib/vq310"},
  };
  for (const auto &c : cases) {
    // Each case starts again from the default model, so one case's setup cannot leak into the
    // next.
    reset_model();
    c.setup();
    choose_multidir();
    choose_lscript();
    command cmd = link_command();
    // The default model's prefix is checked the same way in every case.
    EXPECT_EQ(cmd.program, cfg.ccprefix + "-gcc") << c.name;
    EXPECT_EQ(cmd.args, expand(c.args, c.dir)) << c.name;
  }
}

// Only the four combinations of MULTIFLAG_SOFT and MULTIFLAG_FLAT have a directory. Keys 2 and 8
// give null.
TEST(Multidir, TableAndStartupObject) {
  EXPECT_STREQ(get_multidir(0), "/lib/vq310");
  EXPECT_STREQ(get_multidir(MULTIFLAG_SOFT), "/lib/vq310_soft");
  EXPECT_STREQ(get_multidir(MULTIFLAG_FLAT), "/lib/vq310_flat");
  EXPECT_STREQ(get_multidir(MULTIFLAG_SOFT | MULTIFLAG_FLAT), "/lib/vq310_soft_flat");
  EXPECT_EQ(get_multidir(2), nullptr);
  EXPECT_EQ(get_multidir(8), nullptr);
}

TEST(Multidir, UnknownKeyEndsTheRun) {
  reset_model();
  cfg.multiflags = 2;
  // EXPECT_EXIT runs the call in a child process; a key with no directory ends the run with status
  // 1.
  EXPECT_EXIT(choose_multidir(), testing::ExitedWithCode(1), "");
}

TEST(Probe, AnswersOnlyForStatusZero) {
  std::string dir = testing::TempDir() + "kiln_probe/";
  fs::create_directories(dir);
  std::ofstream(dir + "ok-cross-gcc") << "#!/bin/sh\necho chatter; echo more >&2\n"
                                         "[ \"$1\" = --version ] && exit 0\nexit 1\n";
  std::ofstream(dir + "bad-cross-gcc") << "#!/bin/sh\nexit 1\n";
  fs::permissions(dir + "ok-cross-gcc", fs::perms::owner_all);
  fs::permissions(dir + "bad-cross-gcc", fs::perms::owner_all);
  testing::internal::CaptureStdout();
  EXPECT_EQ(searchforcc(dir + "ok-cross"), 1);
  EXPECT_EQ(searchforcc(dir + "bad-cross"), 0);
  EXPECT_EQ(searchforcc(dir + "absent-cross"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// The rewrite runs in a scratch working directory with its own script.
class Rewrite : public testing::Test {
protected:
  // The home is the scratch directory. The resident model with both sparckoru0 flags and reset
  // address 0x10000000 has its directory and script chosen before each test calls rewrite_lscript.
  void SetUp() override {
    reset_model();
    run.prefix = dir.string();
    resident_image();
    cfg.sparckoru0 = cfg.sparckoru0rom = 1;
    cfg.startaddr = 0x10000000;
    choose_multidir();
    choose_lscript();
  }
  testutil::scratch_dir scratch{"rewrite"};
  // Members are initialised in declaration order. This reference is valid only because scratch is
  // declared above it.
  const fs::path &dir = scratch.dir;
};

// In this script the lines replaced by a rom line are the rom line, prom_alias and the comment of
// more than 600 characters. The ram line and the last line without a line end become ram lines.
// Lines without LENGTH, the lowercase "Rom" line and the 700-character comment line without LENGTH
// stay as they are.
TEST_F(Rewrite, ReplacesRomAndRamLines) {
  std::string longline = "  /* " + std::string(600, 'x') + " rom 0x00000000 ORIGIN LENGTH */\n";
  std::string longkeep = "/* " + std::string(700, 'y') + " */ rom 0x00000000 ORIGIN\n";
  std::string script = "MEMORY\n{\n"
                       "  rom     : ORIGIN = 0x00000000, LENGTH = 8M\n"
                       "  ram     : ORIGIN = 0x40000000, LENGTH = 256M\n"
                       "  prom_alias : ORIGIN = 0x00000000, LENGTH = 4M\n"
                       "  ram2    : ORIGIN = 0x40000000\n"
                       "  rom_nolength : ORIGIN = 0x00000000\n"
                       "  Rom : origin = 0x00000000, length = 8M\n" +
                       longline + longkeep + "}\n" +
                       "ram 0x40000000 ORIGIN LENGTH without line end";
  std::ofstream(dir / "linkkilnflash") << script;

  testing::internal::CaptureStdout();
  rewrite_lscript();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Rewrite " + (dir / "linkkilnflash").string() + "\n");

  const std::string rom = "  rom     : ORIGIN = 0x10000000, LENGTH = 1024M\n";
  const std::string ram = "  ram     : ORIGIN = 0x00000000, LENGTH = 1024M\n";
  // The copy is written to the current directory, not into the home.
  EXPECT_EQ(slurp("sparckoru0.in.prom"),
            "MEMORY\n{\n" + rom + ram + rom +
                "  ram2    : ORIGIN = 0x40000000\n"
                "  rom_nolength : ORIGIN = 0x00000000\n"
                "  Rom : origin = 0x00000000, length = 8M\n" +
                rom + longkeep + "}\n" + ram);
  // The copy becomes both the script of the link and the file to delete afterwards.
  EXPECT_EQ(run.lscriptpath, "sparckoru0.in.prom");
  EXPECT_EQ(run.lscriptpathdel, "sparckoru0.in.prom");
  // Index 3 is the -T word, after -O2, -g and -N.
  EXPECT_EQ(link_command().args[3], "-Tsparckoru0.in.prom");
  EXPECT_EQ(link_command().args[4], "-Ttext=0x10000000");
}

using RewriteDeathTest = Rewrite;

// The board's RAM lies at 0 only in the copy: one that cannot be made whole
// ends the run before the link.
TEST_F(RewriteDeathTest, CopyThatCannotBeMadeEndsTheRun) {
  // The installed script holds a rom line and a line of 70000 characters.
  std::ofstream(dir / "linkkilnflash") << "  rom : ORIGIN = 0x00000000, LENGTH = 8M\n"
                                       << std::string(70000, 'z') << "\n";
  struct Case {
    const char *what;
    std::function<void()> prepare;
    const char *message;
  } cases[] = {
      {"a directory of that name", [] { fs::create_directory("sparckoru0.in.prom"); },
       "^KILNFORGE2 ERROR: cannot create sparckoru0.in.prom: Is a directory\n$"},
      {"a full device", [] { fs::create_symlink("/dev/full", "sparckoru0.in.prom"); },
       "^KILNFORGE2 ERROR: cannot write sparckoru0.in.prom: No space left on device\n$"},
  };
  for (const auto &c : cases) {
    // remove_all clears a directory or a symbolic link left by the previous case; for a link it
    // removes the link, not its target.
    fs::remove_all("sparckoru0.in.prom");
    c.prepare();
    // The child must exit with status 1, and its stderr must match the message exactly, anchored
    // at both ends.
    EXPECT_EXIT(rewrite_lscript(), testing::ExitedWithCode(1), c.message) << c.what;
  }
}

// The installed script is read whole before the copy is made: one that
// cannot be opened or read ends the run, and no copy is left.
TEST_F(RewriteDeathTest, InstalledScriptThatCannotBeReadEndsTheRun) {
  const std::string script = (dir / "linkkilnflash").string();
  struct Case {
    const char *what;
    std::function<void()> prepare;
    std::string message;
  } cases[] = {
      {"missing", [] {}, "No such file or directory"},
      {"a dangling link", [&] { fs::create_symlink(dir / "nowhere", script); },
       "No such file or directory"},
      {"a directory", [&] { fs::create_directory(script); }, "Is a directory"},
  };
  for (const auto &c : cases) {
    // Each case starts with no file of that name, then builds its own kind of unreadable script.
    fs::remove_all(script);
    c.prepare();
    // EXPECT_EXIT matches only stderr. Sending stdout to a file inside the child keeps the
    // "Rewrite" notice readable after the child has exited.
    EXPECT_EXIT(
        {
          std::freopen("out.txt", "w", stdout);
          rewrite_lscript();
        },
        testing::ExitedWithCode(1),
        "^KILNFORGE2 ERROR: cannot read " + script + ": " + c.message + "\n$")
        << c.what;
    // The notice is printed before the read fails.
    EXPECT_EQ(slurp("out.txt"), "Rewrite " + script + "\n") << c.what;
    // The failed read leaves no copy behind.
    EXPECT_FALSE(fs::exists("sparckoru0.in.prom")) << c.what;
  }
}

} // namespace
