// The configuration source: the exact text of the words for a default run, the
// branch and list variants, the refusals that leave a partial file, the values
// kept for later steps, and the boot message with the copy of "xdump.s".
#include "bootparams.h"
#include "testutil.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using testutil::slurp;

// Each test works in a fresh directory with a fresh model holding what the
// walk and the checks after it would have left for "-freq 50 hello.elf".
class ConfigSource : public testing::Test {
protected:
  // SetUp runs before every test, so each one starts from the model `fresh_model` builds, and no
  // setting made by an earlier test carries over.
  void SetUp() override { fresh_model(); }
  // Static so the death test can rebuild the model between its cases without a new fixture.
  // `reset_model` clears everything first, then only these four values are set. `freq` is in Hz:
  // 50 * 1000000.0 is printed as "freq: 50" and "freqkhz: 50000".
  static void fresh_model() {
    reset_model();
    cfg.freq = 50 * 1000000.0;
    cfg.uaddr[0] = 0x80000100;
    cfg.uartnr = 1;
    cfg.entry[0] = 0x40000000;
  }
  // Writes the words (and the message with `xdump_size` bytes of "xdump.s"
  // when asked) into "dump.s", returns it.
  std::string dump(bool message = false, std::uint64_t xdump_size = 0) {
    // "w+" truncates, so each call writes "dump.s" afresh; `MpListsTakeTheirCounts` calls `dump`
    // twice and checks only the second text. The file is closed before `slurp` so the buffered
    // words are on disk.
    FILE *f = std::fopen("dump.s", "w+");
    // The refusals in `ChecksLeaveThePartialFile` end the process inside this call, since they
    // pass `message` false; what it had written by then stays in "dump.s".
    write_config_words(f);
    if (message)
      write_boot_message(f, xdump_size);
    std::fclose(f);
    return slurp("dump.s");
  }
  // Declared before `dir`, so `scratch` is built first and the reference below binds to a member
  // that already exists; `dir` is valid only as long as `scratch` is.
  testutil::scratch_dir scratch{"cfgsrc"};
  const fs::path &dir = scratch.dir;
};

// Expected ahead of every word. Each full comparison starts with it, and the partial file left by
// a refusal holds it too.
const std::string declarations =
    "\n\t.text\n"
    "\n\t.global _memcfg1, _memcfg2, _memcfg3, _sdmemcfg1,  _memcaddr, _uart, _scaler,  _uaddr, _gptaddr, "
    "_intqxaddr, _iserc32, _agga4, _doedac, _doft, _clean_ram0, _clean_ram0_size, _clean_ram1, "
    "_clean_ram1_size, _ddrqx_cfg1, _ddr2qx_cfg1, _ddr2qx_cfg3, _ddr2qx_cfg4, _dsustart, _dsutrace, _nopnp, "
    "_isddr, _pnp, _mp, _dramc_sdcfg, _spimcfg, _dsuctrl \n"
    "\n\t.global _uartnr, _sparckoru0, _mpstart, freqkhz\n"
    "\n\t.global _mpirqsel0, _mpirqsel1, ftdramc64_pwr, ftdramc64_cfg, ftdramc64_edac, ftocram_cfg\n"
    "\n\t.global _l1scrub, _l1scrubperiod\n"
    "\n\t.global _fix_sdram_init\n"
    "\n\t.global ramsize, _stack, _entry\n"
    "\t.global freq, configmsg, bmsg, noinit\n";

// Words written in every configuration. Tests that change the clock or select erc32 edit a copy
// with find/replace instead of repeating the block.
const std::string common_run1 = "freq:\n\t.word\t50\n"
                                "freqkhz:\n\t.word\t50000\n"
                                "bmsg:\n\t.word\t1\n"
                                "_iserc32:\n\t.word\t0\n"
                                "_agga4:\n\t.word\t0\n"
                                "_doedac:\n\t.word\t0\n"
                                "_doft:\n\t.word\t0\n"
                                "_sparckoru0:\n\t.word\t0\n"
                                "_mpstart:\n\t.word\t0\n"
                                "_mpirqsel0:\n\t.word\t0x00000000\n"
                                "_mpirqsel1:\n\t.word\t0x00000000\n"
                                "_dsustart:\n\t.word\t0x90000000\n"
                                "_dsutrace:\n\t.word\t0\n"
                                "_nopnp:\n\t.word\t0\n"
                                "_isddr:\n\t.word\t0\n"
                                "_pnp:\n\t.word\t-2048\n"
                                "_mp:\n\t.word\t0\n"
                                "_dsuctrl:\n\t.word\t0xcf\n"
                                "_l1scrub:\n\t.word\t0\n"
                                "_l1scrubperiod:\n\t.word\t0\n"
                                "_fix_sdram_init:\n\t.word\t1\n";

// The memory and UART block for the default configuration; the erc32 test expects five different
// words in its place.
const std::string koru_run1 = "_memcfg1:\n\t.word\t0x107980ff\n"
                              "_memcfg2:\n\t.word\t0x820102f\n"
                              "_sdmemcfg1:\n\t.word\t0x820102f\n"
                              "ftdramc64_cfg:\n\t.word\t0x0\n"
                              "ftdramc64_pwr:\n\t.word\t0x0\n"
                              "ftdramc64_edac:\n\t.word\t0x0\n"
                              "ftocram_cfg:\n\t.word\t0x0\n"
                              "_ddr2qx_cfg1:\n\t.word\t0x91a082bc\n"
                              "_ddr2qx_cfg3:\n\t.word\t0x02290000\n"
                              "_ddr2qx_cfg4:\n\t.word\t0x00000000\n"
                              "_ddrqx_cfg1:\n\t.word\t0xa1a082bc\n"
                              "_dramc_sdcfg:\n\t.word\t0x00000000\n"
                              "_spimcfg:\n\t.word\t0x00000000\n"
                              "_uart:\n\t.word\t0x00000145\n"
                              "_uaddr:\n\t.word\t0x80000100\n"
                              "_uartnr:\n\t.word\t 1\n"
                              "_memcfg3:\n\t.word\t0x0\n";

// `_stack` is the RAM top less 0x20: 0x40000000 + `ramsize` 0x200000 - 0x20 = 0x401fffe0. The
// erc32 test's 0x21fffe0 follows the same rule from 0x2000000.
const std::string tail_run1 = "noinit:\n\t.word\t0\n"
                              "_clean_ram0:\n\t.word\t0x60000000\n"
                              "_clean_ram0_size:\n\t.word\t0x0\n"
                              "_clean_ram1:\n\t.word\t0x0\n"
                              "_clean_ram1_size:\n\t.word\t0x0\n"
                              "_entry:\n\t.word\t0x40000000\n"
                              "ramsize:\n\t.word\t0x200000\n"
                              "_stack:\n\t.word\t0x401fffe0\n"
                              "_memcaddr:\n\t.word\t0x80000000\n"
                              "_gptaddr:\n\t.word\t0x80000300\n"
                              "_intqxaddr:\n\t.word\t0x80000200\n";

TEST_F(ConfigSource, DefaultRunWordByWord) {
  // Exact comparison: any change in spacing, order or hex case of a single word fails here.
  EXPECT_EQ(dump(), declarations + common_run1 + koru_run1 + tail_run1);
}

TEST_F(ConfigSource, Erc32WritesItsFiveBranchWords) {
  // Both koru flags are cleared so the erc32 branch is taken. 14e6 Hz prints as 14 and 14000. The
  // replaced lengths are 4, 7 and 18, the exact lengths of the text found; "\t50\n" matches only
  // the "freq:" line, because "\t50000\n" does not contain it.
  cfg.koru = cfg.koru3 = 0;
  cfg.erc32 = 1;
  cfg.freq = 14e6;
  cfg.dobch8 = cfg.dobch8q = 1;
  std::string common = common_run1;
  common.replace(common.find("\t50\n"), 4, "\t14\n");
  common.replace(common.find("\t50000\n"), 7, "\t14000\n");
  common.replace(common.find("_iserc32:\n\t.word\t0"), 18, "_iserc32:\n\t.word\t1");
  EXPECT_EQ(dump(), declarations + common +
                        "_memcfg1:\n\t.word\t0xc1000\n"
                        "_uart:\n\t.word\t0x16080000\n"
                        "_uaddr:\n\t.word\t0x80000100\n"
                        "_uartnr:\n\t.word\t 1\n"
                        "_memcfg3:\n\t.word\t0x0\n"
                        "noinit:\n\t.word\t0\n"
                        "_clean_ram0:\n\t.word\t0x0\n"
                        "_clean_ram0_size:\n\t.word\t0x0\n"
                        "_clean_ram1:\n\t.word\t0x0\n"
                        "_clean_ram1_size:\n\t.word\t0x0\n"
                        "_entry:\n\t.word\t0x40000000\n"
                        "ramsize:\n\t.word\t0x200000\n"
                        "_stack:\n\t.word\t0x21fffe0\n"
                        "_memcaddr:\n\t.word\t0x80000000\n"
                        "_gptaddr:\n\t.word\t0x80000300\n"
                        "_intqxaddr:\n\t.word\t0x80000200\n");
  // Besides the words, the erc32 branch clears both bch8 flags, leaves `romedacaddr` at 0 and sets
  // `refr` 390 and `trp` 20 in the model.
  EXPECT_EQ(cfg.dobch8, 0);
  EXPECT_EQ(cfg.dobch8q, 0);
  EXPECT_EQ(run.romedacaddr, 0);
  EXPECT_EQ(cfg.refr, 390);
  EXPECT_EQ(cfg.trp, 20);
}

// These values are written back into `cfg` and `run` during the write for later steps. `sdramsz`
// 64 << 20 gives `ramsize` 0x4000000 and a stack of 0x40000000 + 0x4000000 - 0x20 = 0x43ffffe0.
// Unlike erc32, this path leaves `dobch8q` at 1.
TEST_F(ConfigSource, KeepsTheComputedValues) {
  cfg.sdramsz = 64 << 20;
  cfg.nosram = 1;
  cfg.dobch8q = 1;
  dump();
  EXPECT_EQ(cfg.trp, 0);
  EXPECT_EQ(cfg.trfc, 1);
  EXPECT_EQ(cfg.refr, 390);
  EXPECT_EQ(cfg.ramsize, 0x4000000);
  EXPECT_EQ(cfg.stack[0], 0x43ffffe0);
  EXPECT_EQ(run.romedacaddr, 0x60000);
  EXPECT_EQ(run.realbaud, 19171);
  EXPECT_EQ(cfg.dobch8q, 1);
}

// `_mpstart` and `_l1scrubperiod` print as signed decimal, so 0x80000000 appears as -2147483648.
// `_pnp` is decimal too: 0x12345678 prints as 305419896. `_dsustart` keeps hex.
TEST_F(ConfigSource, SignedAndUnsignedFormats) {
  cfg.mpstart = 0x80000000;
  cfg.mpirqsel[0] = {9, 3};
  cfg.mpirqselcnt = 1;
  cfg.bmsg = 0;
  cfg.l1scrub = 1;
  cfg.l1scrubperiod = -1;
  cfg.pnp = 0x12345678;
  cfg.dsu_start = 0xa00;
  std::string s = dump();
  EXPECT_NE(s.find("_mpstart:\n\t.word\t-2147483648\n"), std::string::npos);
  EXPECT_NE(s.find("_mpirqsel1:\n\t.word\t0x00000030\n"), std::string::npos);
  EXPECT_NE(s.find("bmsg:\n\t.word\t0\n"), std::string::npos);
  EXPECT_NE(s.find("_l1scrubperiod:\n\t.word\t-1\n"), std::string::npos);
  EXPECT_NE(s.find("_pnp:\n\t.word\t305419896\n"), std::string::npos);
  EXPECT_NE(s.find("_dsustart:\n\t.word\t0xa00\n"), std::string::npos);
}

// Without `-mp`, `_uaddr`, `_entry` and `_stack` each get only their first element, even with
// three UARTs and two processors; `_uartnr` still prints the count 3.
TEST_F(ConfigSource, ListWordsWithoutMpAreOneEach) {
  cfg.uartnr = 3;
  cfg.uaddr[1] = 0x80000200;
  cfg.ncpu = 2;
  cfg.entry[1] = 0x40001000;
  cfg.stack[1] = 0x40200000;
  std::string s = dump();
  EXPECT_NE(s.find("_uaddr:\n\t.word\t0x80000100\n_uartnr:\n\t.word\t 3\n"), std::string::npos);
  EXPECT_NE(s.find("_entry:\n\t.word\t0x40000000\nramsize:"), std::string::npos);
  EXPECT_NE(s.find("_stack:\n\t.word\t0x401fffe0\n_memcaddr:"), std::string::npos);
}

// With `mp`, `_entry` and `_stack` take `ncpu` words and `_uaddr` takes `uartnr` words. An unset
// stack entry prints as 0x0.
TEST_F(ConfigSource, MpListsTakeTheirCounts) {
  cfg.mp = 1;
  cfg.ncpu = 2;
  cfg.entry[0] = 0x40000000;
  cfg.entry[1] = 0x40100000;
  std::string s = dump();
  EXPECT_NE(s.find("_mp:\n\t.word\t1\n"), std::string::npos);
  EXPECT_NE(s.find("_uaddr:\n\t.word\t0x80000100\n_uartnr:\n\t.word\t 1\n"), std::string::npos);
  EXPECT_NE(s.find("_entry:\n\t.word\t0x40000000\n\t.word\t0x40100000\nramsize:"), std::string::npos);
  EXPECT_NE(s.find("_stack:\n\t.word\t0x401fffe0\n\t.word\t0x0\n_memcaddr:"), std::string::npos);

  // The second dump overwrites the first. The `stack[0]` set here is printed as given, replacing
  // the 0x401fffe0 stored by the first dump, and `stack[1]` stays 0.
  cfg.uartnr = 2;
  cfg.uaddr[1] = 0x80000200;
  cfg.ncpu = 3;
  cfg.stack[0] = 0x40400000;
  cfg.stack[2] = 0x40300000;
  s = dump();
  EXPECT_NE(s.find("_uaddr:\n\t.word\t0x80000100\n\t.word\t0x80000200\n_uartnr:\n\t.word\t 2\n"), std::string::npos);
  EXPECT_NE(s.find("_stack:\n\t.word\t0x40400000\n\t.word\t0x0\n\t.word\t0x40300000\n_memcaddr:"), std::string::npos);
}

// The message follows the words, then ".align 32" and two newlines, then the bytes of "xdump.s"
// verbatim. `xdump_size` equals the file's length here, so the whole file is copied.
TEST_F(ConfigSource, MessageAndCopyOfTheSections) {
  const std::string sections = "\t.text\nsections:\n\t.word\t0x0\n";
  std::ofstream("xdump.s") << sections;
  std::string s = dump(true, sections.size());
  EXPECT_EQ(s, declarations + common_run1 + koru_run1 + tail_run1 +
                   "configmsg:\n"
                   "\t.string\t\"  system clock   : 50.0 MHz\\n\\r"
                   "  baud rate      : 19171 baud\\n\\r"
                   "  prom           : 512 K, (15/15) ws (r/w)\\n\\r"
                   "  sram           : 2048 K, 1 bank(s), 3/3 ws (r/w)\\n\\r\"\n"
                   "\n\t.align 32\n"
                   "\n\n\t.text\nsections:\n\t.word\t0x0\n");
}

TEST_F(ConfigSource, LargeSectionFileIsCopiedWhole) {
  // 5000 lines of 18 bytes each ("\t.word\t0x", eight digits, a newline) make 90000 bytes, copied
  // in full.
  std::string big;
  for (int i = 0; i < 5000; ++i)
    big += "\t.word\t0x" + std::to_string(10000000 + i) + "\n";
  std::ofstream("xdump.s") << big;
  std::string s = dump(true, big.size());
  // Stops the test before `substr` when the output is shorter than the copy alone.
  ASSERT_GE(s.size(), big.size());
  EXPECT_EQ(s.substr(s.size() - big.size() - 2), "\n\n" + big);
}

// The copy takes the count of bytes written to "xdump.s", whatever the file
// behind the name gives beyond it.
TEST_F(ConfigSource, CopyTakesExactlyTheBytesWritten) {
  struct Case {
    const char *what;
    std::function<void()> make;
    std::uint64_t count;
    std::string copied;
  } cases[] = {
      {"a longer file: its first bytes", [] { std::ofstream("xdump.s") << "abcdefgh"; }, 3, "abc"},
      {"a device without end: the count of its bytes",
       [] { fs::create_symlink("/dev/zero", "xdump.s"); }, 5, std::string(5, '\0')},
      {"a count of 0: nothing", [] { std::ofstream("xdump.s") << "abc"; }, 0, ""},
  };
  for (const auto &c : cases) {
    // Clears the previous case's file or link: `create_symlink` throws when the name already
    // exists.
    fs::remove("xdump.s");
    c.make();
    // The count of 5 against /dev/zero yields five NULs, so the copy stops at the count and not at
    // the end of the file.
    std::string s = dump(true, c.count);
    EXPECT_TRUE(s.ends_with("\n\t.align 32\n\n\n" + c.copied)) << c.what;
  }
}

using ConfigSourceDeathTest = ConfigSource;

// Runs `body` in a death test with standard output going to "out.txt".
#define EXPECT_REFUSED(body, status)                                                                       \
  EXPECT_EXIT(                                                                                             \
      {                                                                                                    \
        std::freopen("out.txt", "w", stdout);                                                              \
        body;                                                                                              \
      },                                                                                                   \
      testing::ExitedWithCode(status), "")

// Each case runs in its own subdirectory, so "out.txt" and "dump.s" are never left over from an
// earlier case.
TEST_F(ConfigSourceDeathTest, ChecksLeaveThePartialFile) {
  struct Case {
    void (*set)();
    const char *text;
  } cases[] = {
      {[] { cfg.romcs = 2, cfg.dobch8 = 1; }, "Error: -bch8 needs \"-romcs 1\"\n"},
      {[] { cfg.romcs = 3; }, "Error: expecting 1,2,4,8 as -romcs parameter\n"},
      {[] {
         cfg.koru = cfg.koru3 = 0;
         cfg.erc32 = 1;
         cfg.ramcs = 3;
       },
       "expecting 1,2,4,8 as -rambanks  parameter for erc32 "},
  };
  int n = 0;
  for (const auto &c : cases) {
    fs::path sub = dir / std::to_string(n++);
    fs::create_directory(sub);
    fs::current_path(sub);
    // Rebuilds the model, because `c.set` runs in this process and would otherwise add to the
    // previous case's settings.
    fresh_model();
    c.set();
    std::string common = common_run1;
    // The erc32 case writes `_iserc32` 1 in the common block before its check refuses, so the
    // expected partial file is edited to match.
    if (cfg.erc32)
      common.replace(common.find("_iserc32:\n\t.word\t0"), 18, "_iserc32:\n\t.word\t1");
    // The death test runs `dump` in a child process whose standard output goes to "out.txt". Model
    // changes made there are lost, but the files it wrote remain for the checks below.
    EXPECT_REFUSED(dump(), 1);
    EXPECT_EQ(slurp("out.txt"), c.text);
    // The refusals come after the common words and before the configuration-specific block, so
    // only the declarations and common words are on disk.
    EXPECT_EQ(slurp("dump.s"), declarations + common);
  }
}

// With `mp`, zero processors is refused first, then zero or negative UART counts. One of each
// passes, and without `mp` zero processors is accepted.
TEST_F(ConfigSourceDeathTest, MpWithoutProcessorsOrUartsIsRefused) {
  cfg.mp = 1;
  EXPECT_EXIT(check_mp_lists(), testing::ExitedWithCode(1), "Error: -mp needs at least one processor");
  cfg.ncpu = 1;
  cfg.uartnr = 0;
  EXPECT_EXIT(check_mp_lists(), testing::ExitedWithCode(1), "Error: -mp needs at least one UART");
  cfg.uartnr = -2;
  EXPECT_EXIT(check_mp_lists(), testing::ExitedWithCode(1), "Error: -mp needs at least one UART");
  cfg.uartnr = 1;
  check_mp_lists();
  cfg.mp = 0;
  cfg.ncpu = 0;
  check_mp_lists();
}

// "xdump.s" read back short, unreadable or missing ends the run: the image
// would be linked without its sections.
TEST_F(ConfigSourceDeathTest, SectionFileNotReadBackEndsTheRun) {
  // The three ways the copy can fail all give the same message and exit status 1.
  const struct {
    const char *what;
    std::function<void()> prepare;
  } cases[] = {
      {"fewer bytes than were written", [] { std::ofstream("xdump.s") << "abc"; }},
      {"a directory: opens, but every read fails", [] { fs::create_directory("xdump.s"); }},
      {"missing: cannot be opened", [] {}},
  };
  for (const auto &c : cases) {
    // `remove_all`, because the directory case leaves a directory behind for the next case.
    fs::remove_all("xdump.s");
    c.prepare();
    // The count of 4 exceeds the 3 bytes of the short case, so the copy comes back short.
    EXPECT_REFUSED(dump(true, 4), 1);
    EXPECT_EQ(slurp("out.txt"), "Failed to read temporary file xdump.s\n") << c.what;
  }
}

} // namespace
