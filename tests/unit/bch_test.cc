// The BCH check code and the check-byte step: the code against the table of
// selected bits, the block layouts for raw images of several lengths, the
// command sequence with and without "-dump" and "-v", and the failures.
#include "bch.h"
#include "config.h"
#include "kiln_testing.h"
#include "standin.h"

#include <gtest/gtest.h>
#include <set>

namespace {

using standin::slurp;
using standin::spit;

// Each row below selects 16 data bits, an even count, so complementing a whole word flips every
// check bit an even number of times; that is why 0xFFFFFFFF keeps 0x0C, the code of the zero word.
TEST(Bch, KnownValues) {
  EXPECT_EQ(bch(0), 0x0C);
  EXPECT_EQ(bch(0xFFFFFFFF), 0x0C);
  // Worked: bit 0 lies in rows 0, 1, 2, 3 and 6, so the code is 0x0C ^ 0x4F = 0x43.
  EXPECT_EQ(bch(1), 0x43);
  EXPECT_EQ(bch(0x12345678), 0x07);
}

// The data bits each check bit covers, written out bit by bit.
const std::vector<int> selected[7] = {
    {0, 4, 6, 7, 8, 9, 11, 14, 17, 18, 19, 21, 26, 28, 29, 31},
    {0, 1, 2, 4, 6, 8, 10, 12, 16, 17, 18, 20, 22, 24, 26, 28},
    {0, 3, 4, 7, 9, 10, 13, 15, 16, 19, 20, 23, 25, 26, 29, 31},
    {0, 1, 5, 6, 7, 11, 12, 13, 16, 17, 21, 22, 23, 27, 28, 29},
    {2, 3, 4, 5, 6, 7, 14, 15, 18, 19, 20, 21, 22, 23, 30, 31},
    {8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31},
    {0, 1, 2, 3, 4, 5, 6, 7, 24, 25, 26, 27, 28, 29, 30, 31},
};

// The masks are rebuilt from the written-out bit lists, so a wrong bit in either the table or
// `bch_masks` shows up with the check-bit number.
TEST(Bch, EveryMaskRowSelectsItsTabledBits) {
  for (int k = 0; k < 7; ++k) {
    uint32_t m = 0;
    for (int j : selected[k])
      m |= 1u << j;
    EXPECT_EQ(bch_masks[k], m) << "check bit " << k;
  }
  // A single data bit flips exactly the check bits whose row holds it.
  for (int j = 0; j < 32; ++j) {
    // Start from the code of the zero word, then toggle each check bit whose row contains data bit
    // `j`.
    int expect = 0x0C;
    for (int k = 0; k < 7; ++k)
      for (int b : selected[k])
        if (b == j)
          expect ^= 1 << k;
    // This ties `bch` itself to the rows, not just the mask array: for bit 0 the loop gives 0x43,
    // matching the known value above.
    EXPECT_EQ(bch(1u << j), expect) << "data bit " << j;
  }
}

// A single-bit error is locatable only if its syndrome is nonzero and differs from every other
// single-bit syndrome; `seen.insert` fails on a repeat.
TEST(Bch, EveryDataBitHasItsOwnSyndrome) {
  std::set<int> seen;
  for (int j = 0; j < 32; ++j) {
    // XOR with `bch(0)` strips the constant 0x0C, leaving only the check bits the data bit flips;
    // for bit 0 that is 0x4F, weight 5.
    int syndrome = bch(1u << j) ^ bch(0);
    int weight = __builtin_popcount(syndrome);
    EXPECT_TRUE(weight == 3 || weight == 5) << "data bit " << j;
    EXPECT_TRUE(seen.insert(syndrome).second) << "data bit " << j;
  }
  // The code is linear apart from the complement: code(a ^ b) = code(a) ^ code(b) ^ code(0).
  for (uint32_t a : {0x12345678u, 0xDEADBEEFu, 0x80000001u})
    for (uint32_t b : {0x0F0F0F0Fu, 0x00000001u, 0xFFFF0000u})
      EXPECT_EQ(bch(a ^ b), bch(a) ^ bch(b) ^ bch(0));
}

// The check-byte step against the stand-in toolchain, run in this process.
class Appendbch8 : public testing::Test {
protected:
  standin::toolchain tc;

  void SetUp() override {
    reset_model();
    cfg.ccprefix = tc.prefix;
    // This prefix reappears in the expected linker-script argument `-T/opt/kilnforge2/linkbch`.
    run.prefix = "/opt/kilnforge2";
  }

  // A raw image of `len` bytes whose words all differ.
  std::string raw_image(std::size_t len) {
    std::string raw;
    for (std::size_t i = 0; i < len; ++i)
      raw.push_back(static_cast<char>((i * 37 + 11) ^ (i >> 3)));
    spit(tc.dir / "raw.bin", raw);
    setenv("KILN_RAW", (tc.dir / "raw.bin").c_str(), 1);
    return raw;
  }
};

// The check bytes of a raw image, in block order, for one layout.
std::string expected_block(const std::string &raw, bool rev) {
  // `w` counts words with a short tail rounded up, and `n` rounds `w` up to a multiple of 4: 18
  // bytes give w = 5 and n = 8, 4 bytes give 1 and 4, and 0 bytes give 0 and 0.
  std::size_t w = (raw.size() + 3) / 4, n = (w + 3) / 4 * 4;
  std::string block(n, '\0');
  for (std::size_t i = 0; i < w; ++i) {
    uint32_t word = 0;
    for (std::size_t b = 0; b < 4; ++b) {
      std::size_t at = 4 * i + b;
      // Bytes past the image end count as zero, so the last word of an 18-byte image is raw[16],
      // raw[17], 0, 0, most significant first.
      word = word << 8 | (at < raw.size() ? static_cast<unsigned char>(raw[at]) : 0u);
    }
    // In the reversed layout word 0's byte is last and the n - w zero bytes come first; in the
    // forward layout they trail.
    block[rev ? n - 1 - i : i] = static_cast<char>(bch(word));
  }
  return block;
}

// Reversed blocks end at 0x80000 plus the start address, so their address is that end minus n: 18
// bytes give 0x7fff8, 64 give 0x7fff0, and 4 give 0x7fffc; quarter blocks always start at 0x60000.
TEST_F(Appendbch8, BlockLayoutsAndPlaces) {
  struct Case {
    std::size_t len;
    bool quarter;
    uint32_t startaddr;
    const char *rompos;
  } cases[] = {
      {0, false, 0, "0x80000"},        {0, true, 0, "0x60000"},        {18, false, 0, "0x7fff8"},
      {18, true, 0, "0x60000"},        {64, false, 0, "0x7fff0"},      {64, true, 0, "0x60000"},
      {18, false, 0x10000, "0x8fff8"}, {18, true, 0x10000, "0x60000"}, {4, false, 0, "0x7fffc"},
      {17, true, 0, "0x60000"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.len << (c.quarter ? " -bch8q" : " -bch8") << " at 0x"
                                    << std::hex << c.startaddr);
    reset_model();
    cfg.ccprefix = tc.prefix;
    cfg.dump = cfg.dodump = 1; // keeps "dump_bch8.b"
    cfg.startaddr = c.startaddr;
    // Three quarters of the 0x80000 ROM size is 0x60000, the place of every quarter-layout block
    // here.
    run.romedacaddr = cfg.romsize / 4 * 3;
    std::string raw = raw_image(c.len);
    testing::internal::CaptureStdout();
    make_bch8(cfg.ofile + (c.quarter ? ".bch8q" : ".bch8"), c.quarter);
    std::string out = testing::internal::GetCapturedStdout();
    // The forward-layout flag passed to `make_bch8` is the inverse of the expected reversed order,
    // hence `!c.quarter`.
    EXPECT_EQ(slurp("dump_bch8.b"), expected_block(raw, !c.quarter));
    EXPECT_EQ(out, std::string("Create bch8-containing prom.out") +
                       (c.quarter ? ".bch8q" : ".bch8") + " from prom.out at " + c.rompos +
                       " (romsize:0x80000)\n");
  }
}

TEST_F(Appendbch8, WorkedExampleBytes) {
  // 18 bytes: five words, the last one two bytes of image and two zero bytes.
  std::string raw = raw_image(18);
  // With `cfg.dump` set, the block file is still there to be read after the call.
  cfg.dump = 1;
  testing::internal::CaptureStdout();
  // The last argument is the block's end for the reversed layout: 8 block bytes put its start at
  // 0x80000 - 8 = 0x7fff8.
  appendbch8("prom.out.bch8", 1, 0x80000);
  testing::internal::GetCapturedStdout();
  std::string b = slurp("dump_bch8.b");
  ASSERT_EQ(b.size(), 8u);
  // n - w = 8 - 5 = 3 zero fill bytes lead the reversed block.
  EXPECT_EQ(b.substr(0, 3), std::string(3, '\0'));
  uint32_t last = uint32_t(uint8_t(raw[16])) << 24 | uint32_t(uint8_t(raw[17])) << 16;
  EXPECT_EQ(uint8_t(b[3]), bch(last)); // c_4 at 0x7fffb
  uint32_t first = uint32_t(uint8_t(raw[0])) << 24 | uint32_t(uint8_t(raw[1])) << 16 |
                   uint32_t(uint8_t(raw[2])) << 8 | uint8_t(raw[3]);
  EXPECT_EQ(uint8_t(b[7]), bch(first)); // c_0 at 0x7ffff
}

// The raw image is extracted, both it and the block are wrapped as binary objects, and the raw
// image's data is renamed to `.text`. They are linked with `linkbch` at the start address and the
// block address, the block's section is renamed `.bch`, and the four scratch files are removed.
TEST_F(Appendbch8, CommandSequence) {
  raw_image(18);
  testing::internal::CaptureStdout();
  appendbch8("prom.out.bch8", 1, 0x80000);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Create bch8-containing prom.out.bch8 from prom.out at 0x7fff8 (romsize:0x80000)\n");
  const std::vector<std::string> expect = {
      "rec-objcopy <-O> <binary> <prom.out> <dump_obj.o>",
      "rec-ld <-r> <-b> <binary> <dump_bch8.b> <-o> <dump_bch8.b.w>",
      "rec-objcopy <--remove-section> <.text> <dump_bch8.b.w> <dump_bch8.b.w>",
      "rec-ld <-r> <-b> <binary> <dump_obj.o> <-o> <dump_obj.o.w>",
      "rec-objcopy <--remove-section> <.text> <--rename-section> <.data=.text> <dump_obj.o.w> "
      "<dump_obj.o.w>",
      "rec-ld <-T/opt/kilnforge2/linkbch> <-Ttext=0x0> <-Tdata=0x7fff8> <-o> <prom.out.bch8> "
      "<dump_obj.o.w> <dump_bch8.b.w>",
      "rec-objcopy <--rename-section> <.data=.bch> <prom.out.bch8> <prom.out.bch8>",
      "rm <-f> <dump_obj.o>",
      "rm <-f> <dump_obj.o.w>",
      "rm <-f> <dump_bch8.b>",
      "rm <-f> <dump_bch8.b.w>",
  };
  EXPECT_EQ(tc.commands(), expect);
  for (const char *f : {"dump_obj.o", "dump_obj.o.w", "dump_bch8.b", "dump_bch8.b.w"})
    EXPECT_FALSE(standin::fs::exists(f)) << f;
  EXPECT_TRUE(standin::fs::exists("prom.out.bch8"));
}

// `cfg.ofile` is `-erc32`, so the commands must show it as `./-erc32` to keep tools from reading
// it as an option.
TEST_F(Appendbch8, DumpKeepsCopiesAndVerboseEchoes) {
  raw_image(32);
  cfg.dump = cfg.dodump = 1;
  cfg.verbose = 1;
  cfg.ofile = "-erc32"; // an output name that looks like an option
  cfg.startaddr = 0x10000;
  run.prefix = ".";
  testing::internal::CaptureStdout();
  appendbch8("-erc32.bch8q", 0, 0x60000);
  std::string out = testing::internal::GetCapturedStdout();
  const std::vector<std::string> expect = {
      "rec-objcopy <-O> <binary> <./-erc32> <dump_obj.o>",
      "rec-ld <-r> <-b> <binary> <dump_bch8.b> <-o> <dump_bch8.b.w>",
      "cp <-T> <dump_bch8.b.w> <dump_bch8.b.w.wrapped>",
      "rec-objcopy <--remove-section> <.text> <dump_bch8.b.w> <dump_bch8.b.w>",
      "cp <-T> <dump_bch8.b.w> <dump_bch8.b.w.wrapped.remove>",
      "rec-ld <-r> <-b> <binary> <dump_obj.o> <-o> <dump_obj.o.w>",
      "cp <-T> <dump_obj.o.w> <dump_obj.o.w.wrapped>",
      "rec-objcopy <--remove-section> <.text> <--rename-section> <.data=.text> <dump_obj.o.w> "
      "<dump_obj.o.w>",
      "cp <-T> <dump_obj.o.w> <dump_obj.o.w.wrapped.renamed>",
      "rec-ld <-T./linkbch> <-Ttext=0x10000> <-Tdata=0x60000> <-o> <./-erc32.bch8q> "
      "<dump_obj.o.w> <dump_bch8.b.w>",
      "cp <-T> <./-erc32.bch8q> <./-erc32.bch8q.linked>",
      "rec-objcopy <--rename-section> <.data=.bch> <./-erc32.bch8q> <./-erc32.bch8q>",
      "cp <-T> <./-erc32.bch8q> <./-erc32.bch8q.renamed>",
  };
  // With dump set, each step is followed by a `cp -T` snapshot under its own suffix, and no
  // scratch file is removed.
  EXPECT_EQ(tc.commands(), expect);
  // Each command is echoed in the order it runs; the "Create" line comes
  // after the block is written and before the wrapping.
  std::string echoes;
  for (const auto &l : expect) {
    std::string t = l.rfind("rec-", 0) == 0 ? (tc.dir / "bin").string() + "/" : "";
    for (char ch : l)
      if (ch != '<' && ch != '>')
        t += ch;
    echoes += "bch8-exec: " + t + "\n";
    if (&l == &expect[0])
      echoes += "Create bch8-containing -erc32.bch8q from -erc32 at 0x60000 (romsize:0x80000)\n";
  }
  EXPECT_EQ(out, echoes);
  // Dump mode keeps every intermediate and snapshot, including the reversed-name copies.
  for (const char *f :
       {"dump_obj.o", "dump_bch8.b", "dump_bch8.b.w", "dump_obj.o.w", "dump_bch8.b.w.wrapped",
        "dump_bch8.b.w.wrapped.remove", "dump_obj.o.w.wrapped", "dump_obj.o.w.wrapped.renamed",
        "-erc32.bch8q.linked", "-erc32.bch8q.renamed"})
    EXPECT_TRUE(standin::fs::exists(f)) << f;
}

// A missing raw copy stops the step after the first command, with status 1 and the message on
// standard output; no image is linked.
TEST_F(Appendbch8, RawImageThatCannotBeOpenedEndsTheRun) {
  unsetenv("KILN_RAW"); // the stand-in copier then writes no file
  kt::outcome o = kt::capture([] { appendbch8("prom.out.bch8", 1, 0x80000); });
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "Error: cannot open dump_obj.o for bch generation\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(tc.commands(),
            std::vector<std::string>{"rec-objcopy <-O> <binary> <prom.out> <dump_obj.o>"});
  EXPECT_FALSE(standin::fs::exists("prom.out.bch8"));
}

// The printed size is 8k * 2^ROMBSZ * 2^EBSZ; a warning appears only when its three-quarter point
// differs from 0x60000, which is three quarters of -romsize. For example, EBSZ 1 gives 0x100000
// and 0xc0000.
TEST_F(Appendbch8, ConsistencyLinesForQuarterLayout) {
  struct Case {
    int32_t memcfg1;
    const char *lines;
  } cases[] = {
      {0x107980ff, "memcfg1: 0x107980ff => edacromsize = 8k*2^(ROMBSZ)6*2^(EBSZ)0 = 0x00080000\n"
                   "romcs  : 1, memcfg1.ebsz: 0\n"
                   "bch8 start according to memcfg1 (3/4 edacromsize) : 0x00060000\n"
                   "bch8 start according to -romsize (3/4 -romsize)   : 0x00060000\n"},
      {0x107990ff, "memcfg1: 0x107990ff => edacromsize = 8k*2^(ROMBSZ)6*2^(EBSZ)1 = 0x00100000\n"
                   "romcs  : 1, memcfg1.ebsz: 1\n"
                   "bch8 start according to memcfg1 (3/4 edacromsize) : 0x000c0000\n"
                   "bch8 start according to -romsize (3/4 -romsize)   : 0x00060000\n"
                   "### Warning: check your -memcfg1 and -romsize option. ###\n"},
      {static_cast<int32_t>(0xFFFFFFFF),
       "memcfg1: 0xffffffff => edacromsize = 8k*2^(ROMBSZ)15*2^(EBSZ)3 = 0x80000000\n"
       "romcs  : 1, memcfg1.ebsz: 3\n"
       "bch8 start according to memcfg1 (3/4 edacromsize) : 0x60000000\n"
       "bch8 start according to -romsize (3/4 -romsize)   : 0x00060000\n"
       "### Warning: check your -memcfg1 and -romsize option. ###\n"},
  };
  raw_image(8);
  for (const auto &c : cases) {
    cfg.memcfg1_on = 1;
    cfg.memcfg1 = c.memcfg1;
    // The block stays at `romedacaddr` in every case; the memcfg1 lines only report and warn, they
    // do not move it.
    run.romedacaddr = cfg.romsize / 4 * 3;
    testing::internal::CaptureStdout();
    make_bch8("prom.out.bch8q", true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string(c.lines) +
                  "Create bch8-containing prom.out.bch8q from prom.out at 0x60000 "
                  "(romsize:0x80000)\n");
  }
  // Without "-mcfg1", and for "-bch8", no consistency lines.
  cfg.memcfg1_on = 0;
  testing::internal::CaptureStdout();
  make_bch8("prom.out.bch8q", true);
  // Position 0 means the output starts with the `Create` line, so nothing precedes it.
  EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("Create", 0), 0u);
  cfg.memcfg1_on = 1;
  testing::internal::CaptureStdout();
  make_bch8("prom.out.bch8", false);
  EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("Create", 0), 0u);
}

using Appendbch8DeathTest = Appendbch8;

TEST_F(Appendbch8DeathTest, FailingCommandsEndTheRun) {
  raw_image(18);
  struct Case {
    const char *fail_on;
    bool dump;
    const char *message;
  } cases[] = {
      {"<-O> <binary>", false,
       "KILNFORGE2 ERROR: <\\S+rec-objcopy -O binary prom.out dump_obj.o> returned 256\n"},
      {"<-Ttext=0x0>", false,
       "KILNFORGE2 ERROR: <\\S+rec-ld -T/opt/kilnforge2/linkbch -Ttext=0x0 "
       "-Tdata=0x7fff8 -o prom.out.bch8 dump_obj.o.w dump_bch8.b.w> returned 256\n"},
      {"<.data=.bch>", false, "returned 256\n"},
      {"cp <-T> <dump_obj.o.w>", true,
       "KILNFORGE2 ERROR: <cp -T dump_obj.o.w dump_obj.o.w.wrapped> returned 256\n"},
  };
  for (const auto &c : cases) {
    setenv("KILN_FAIL_ON", c.fail_on, 1);
    // The `cp` case needs dump mode, since the snapshot copies are made only there.
    cfg.dump = c.dump;
    EXPECT_EXIT(appendbch8("prom.out.bch8", 1, 0x80000), testing::ExitedWithCode(2), c.message)
        << c.fail_on;
  }
  unsetenv("KILN_FAIL_ON");
  // A prefix with no programs behind it gives status 32512, which is a shell's exit code 127 in
  // wait-status form.
  cfg.ccprefix = (tc.dir / "absent").string();
  EXPECT_EXIT(appendbch8("prom.out.bch8", 1, 0x80000), testing::ExitedWithCode(2),
              "returned 32512\n");
}

// A directory in place of `dump_bch8.b` blocks writing the block; this exits with 1, unlike the 2
// of a failing command.
TEST_F(Appendbch8DeathTest, BlockThatCannotBeWrittenEndsWithOne) {
  raw_image(18);
  standin::fs::create_directory("dump_bch8.b");
  EXPECT_EXIT(appendbch8("prom.out.bch8", 1, 0x80000), testing::ExitedWithCode(1),
              "Error: cannot create dump_bch8.b for bch generation\n");
}

} // namespace
