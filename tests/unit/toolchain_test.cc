// The toolchain and file-utility commands: program names from the prefix and
// every argument list word for word.
#include "config.h"
#include "toolchain.h"

#include <gtest/gtest.h>

namespace {

using words = std::vector<std::string>;

// Each case pairs a built command with the program and argument list it must carry, word for word.
// All programs except probe_command's take their name from cfg.ccprefix; probe_command gets its
// prefix as an argument.
TEST(Toolchain, CommandsWordForWord) {
  reset_model();
  // With this prefix, objcopy becomes "sparc-rtems-objcopy" and ld becomes "sparc-rtems-ld".
  // gcc_program at the end reads the same prefix.
  cfg.ccprefix = "sparc-rtems";
  // The later cases show how file words are guarded. A name starting with '@' or '-' gets "./" in
  // front: "@p" becomes "./@p", "-p.data.b.elf" becomes "./-p.data.b.elf" and a script path
  // becomes "-T./@home/linkbch". A name with a space, such as "a b.b", stays a single word.
  struct Case {
    command cmd;
    std::string program;
    words args;
  } cases[] = {
      {probe_command("sparc-linux"), "sparc-linux-gcc", {"--version"}},
      {raw_image_command("prom.out", "prom.out.bin"), "sparc-rtems-objcopy",
       {"-O", "binary", "prom.out", "prom.out.bin"}},
      {raw_section_command(".text", "prom.out", "prom.out.text.b"), "sparc-rtems-objcopy",
       {"--output-target=binary", "--only-section=.text", "prom.out", "prom.out.text.b"}},
      {wrap_bytes_command("a b.b", "a b.o"), "sparc-rtems-ld",
       {"-r", "-b", "binary", "a b.b", "-o", "a b.o"}},
      {rename_data_command(".rodata", "in.o", "out.o"), "sparc-rtems-objcopy",
       {"--rename-section", ".data=.rodata", "in.o", "out.o"}},
      {drop_text_command("x.o", "x.o", false), "sparc-rtems-objcopy",
       {"--remove-section", ".text", "x.o", "x.o"}},
      {drop_text_command("x.o", "y.o", true), "sparc-rtems-objcopy",
       {"--remove-section", ".text", "--rename-section", ".data=.text", "x.o", "y.o"}},
      {scripted_link_command("dolinkromimg", "prom.out", {"a.o", "b.o"}), "sparc-rtems-ld",
       {"-o", "prom.out", "-Tdolinkromimg", "a.o", "b.o"}},
      {scripted_link_at_command("./linkbch", 0, 0x60000, "p.bch8", {"d.o.w", "b.w"}),
       "sparc-rtems-ld",
       {"-T./linkbch", "-Ttext=0x0", "-Tdata=0x60000", "-o", "p.bch8", "d.o.w", "b.w"}},
      {remove_command("dump.s"), "rm", {"-f", "dump.s"}},
      {copy_command("prom.out", "prom.out.sym"), "cp", {"-T", "prom.out", "prom.out.sym"}},
      {scripted_link_command("dolinkromimg", "@p", {"@p.text.b.elf", "-p.data.b.elf"}),
       "sparc-rtems-ld",
       {"-o", "./@p", "-Tdolinkromimg", "./@p.text.b.elf", "./-p.data.b.elf"}},
      {raw_section_command(".text", "@p", "@p.text.b"), "sparc-rtems-objcopy",
       {"--output-target=binary", "--only-section=.text", "./@p", "./@p.text.b"}},
      {wrap_bytes_command("@p.text.b", "@p.text.b.elf.data"), "sparc-rtems-ld",
       {"-r", "-b", "binary", "./@p.text.b", "-o", "./@p.text.b.elf.data"}},
      {copy_command("@p", "@p.sym"), "cp", {"-T", "./@p", "./@p.sym"}},
      {remove_command("@p.text.b"), "rm", {"-f", "./@p.text.b"}},
      {scripted_link_at_command("@home/linkbch", 0, 0x60000, "p.bch8", {"d.o.w", "b.w"}),
       "sparc-rtems-ld",
       {"-T./@home/linkbch", "-Ttext=0x0", "-Tdata=0x60000", "-o", "p.bch8", "d.o.w", "b.w"}},
  };
  // Program and arguments are checked separately; text() is printed on failure so the whole
  // command shows.
  for (const auto &c : cases) {
    EXPECT_EQ(c.cmd.program, c.program) << c.cmd.text();
    EXPECT_EQ(c.cmd.args, c.args) << c.cmd.text();
  }
  // Case 0, the version probe, is quiet, while case 1, the raw image copy, is not.
  EXPECT_TRUE(cases[0].cmd.quiet);
  EXPECT_FALSE(cases[1].cmd.quiet);
  EXPECT_EQ(gcc_program(), "sparc-rtems-gcc");
}

// hexaddr writes lowercase hex with no "0x" and no padding. Zero gives "0", not an empty string,
// as in the "-Ttext=0x0" word above.
TEST(Toolchain, HexAddressesHaveNoLeadingZeros) {
  EXPECT_EQ(hexaddr(0), "0");
  EXPECT_EQ(hexaddr(0x10000000), "10000000");
  EXPECT_EQ(hexaddr(0xABCDEF01), "abcdef01");
  EXPECT_EQ(hexaddr(0x800), "800");
}

} // namespace
