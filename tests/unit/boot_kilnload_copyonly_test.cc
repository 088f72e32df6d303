// The copy-only loader built for the host over the recording bus: its walk
// (end at paddr 0 alone, records at 0x800 skipped, comp ignored), its lines,
// and the jump to the first record's paddr.
#include "boot_bus.h"

#include <gtest/gtest.h>

extern "C" int kilnload_copyonly_main(void);

namespace {

class CopyOnly : public testing::Test {
protected:
  void SetUp() override {
    reset_bus();
    prom = place(0x00000000, 0x4000);
    ram = place(0x40000000, 0x4000);
    for (uint32_t i = 0; i < 0x1000; ++i)
      prom[i] = 0x50000000 + i;
  }
  uint32_t *prom = nullptr, *ram = nullptr;
  uint32_t prom_word(uint32_t addr) const { return 0x50000000 + addr / 4; }
};

TEST_F(CopyOnly, CopiesEveryRecordAndPrintsOneLineEach) {
  bmsg = 1;
  _entry[0] = 0x40003000; // plays no part
  add_section(0x40000000, 0x1000, 8, 0, ".text");
  add_section(0x40002000, 0x2000, 5, 1, ".data"); // comp is not looked at
  EXPECT_EQ(run_loader(kilnload_copyonly_main), 0x40000000u);
  EXPECT_EQ(sent(koru3_uart), " moving .text from 0x00001000 to 0x40000000\n\r"
                              " moving .data from 0x00002000 to 0x40002000\n\r");
  for (uint32_t i = 0; i < 2; ++i) // len 8: its two words, not the one after
    EXPECT_EQ(ram[i], prom_word(0x1000 + 4 * i));
  EXPECT_EQ(ram[2], 0u);
  for (uint32_t i = 0; i < 2; ++i) // len 5: two words
    EXPECT_EQ(ram[0x800 + i], prom_word(0x2000 + 4 * i));
  EXPECT_EQ(ram[0x802], 0u);
  EXPECT_EQ(count(event::decode), 0u);
  EXPECT_EQ(count(event::mp), 0u);
}

TEST_F(CopyOnly, ASectionBelowOneInPlaceLeavesItIntact) {
  // Copied second, the lower section ends where the first begins.
  add_section(0x40000010, 0x1000, 16, 0, ".high");
  add_section(0x40000000, 0x2000, 16, 0, ".low");
  add_section(0x40000100, 0x3000, 0, 0, ".empty"); // nothing at all
  ram[0x100 / 4] = 0xE0E0E0E0;
  run_loader(kilnload_copyonly_main);
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(ram[i], prom_word(0x2000 + 4 * i));
    EXPECT_EQ(ram[4 + i], prom_word(0x1000 + 4 * i));
  }
  EXPECT_EQ(ram[0x100 / 4], 0xE0E0E0E0u);
}

TEST_F(CopyOnly, WithoutMessagesNothingIsSent) {
  add_section(0x40000000, 0x1000, 4, 0, ".text");
  run_loader(kilnload_copyonly_main);
  EXPECT_EQ(count(event::wr) + count(event::getpsr), 0u);
  EXPECT_EQ(ram[0], prom_word(0x1000));
}

TEST_F(CopyOnly, RecordsAt0x800AreSkippedWithoutALine) {
  bmsg = 1;
  add_section(0x00000800, 0x1000, 4, 0, ".vectors");
  add_section(0x40000000, 0x2000, 4, 0, ".text");
  add_section(0x00000800, 0x3000, 4, 0, ".again");
  add_section(0x40001000, 0x3000, 4, 0, ".data");
  // The first record's paddr is the entry, skipped or not.
  EXPECT_EQ(run_loader(kilnload_copyonly_main), 0x800u);
  EXPECT_EQ(sent(koru3_uart), " moving .text from 0x00002000 to 0x40000000\n\r"
                              " moving .data from 0x00003000 to 0x40001000\n\r");
  EXPECT_EQ(prom[0x800 / 4], prom_word(0x800)); // untouched
  EXPECT_EQ(ram[0x400], prom_word(0x3000));
}

TEST_F(CopyOnly, APaddrOfZeroEndsTheWalk) {
  add_section(0x40000000, 0x1000, 4, 0, ".text");
  add_section(0x00000000, 0x2000, 4, 0, ".low"); // ends the walk
  add_section(0x40001000, 0x3000, 4, 0, ".data");
  EXPECT_EQ(run_loader(kilnload_copyonly_main), 0x40000000u);
  EXPECT_EQ(ram[0], prom_word(0x1000));
  EXPECT_EQ(prom[0], prom_word(0)); // .low not copied
  EXPECT_EQ(ram[0x400], 0u);        // nor anything after it
}

TEST_F(CopyOnly, AnEmptyTableCopiesNothingAndJumpsToZero) {
  bmsg = 1;
  EXPECT_EQ(run_loader(kilnload_copyonly_main), 0u);
  EXPECT_EQ(count(event::wr), 0u);
}

TEST_F(CopyOnly, TheSharedRoutinesAreTheSameAsInKilnload) {
  _iserc32 = 1;
  puthex(0x40000000);
  EXPECT_EQ(sent(erc32_mec + 0xE0), "40000000");
  uint32_t src[3] = {1, 2, 3}, dst[3] = {0, 0, 0};
  mmov(src, dst, 4);
  EXPECT_EQ(dst[1], 2u);
  EXPECT_EQ(dst[2], 0u);
}

} // namespace
