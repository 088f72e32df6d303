// The decompressing loader and the console and copy routines it carries,
// built for the host over the recording bus: every console path (ERC32,
// AGGA-4, KORU3, KORU2, version 5), puthex, mmov, clean and the walk.
#include "boot_bus.h"

#include <cstring>
#include <gtest/gtest.h>

// run_loader calls this through a setjmp and comes back by longjmp when the loader transfers,
// returning the entry address it jumped to.
extern "C" int kilnload_main(void);

namespace {

class Boot : public testing::Test {
protected:
  // reset_bus gives each test a quiet KORU3 board: PSR 0xF3000000, _uaddr[0] at koru3_uart, no
  // busy polls, an empty log and no placed memory.
  void SetUp() override { reset_bus(); }
};

// Device events without the UART status polls.
std::vector<event> without_polls() {
  // Drops rd and pause events. Reads inside placed areas never reach the log, so what is left is
  // stores, PSR reads, Decode, the mp hook and the transfer, and tests can index from the end.
  std::vector<event> v;
  for (const auto &e : bus.log)
    if (e.kind != event::rd && e.kind != event::pause)
      v.push_back(e);
  return v;
}

TEST_F(Boot, Koru3UsesTheConfiguredUartAndWaitsBeforeEveryCharacter) {
  bus.busy_polls = 2;
  _uaddr[0] = 0x80000400;
  _uaddr[1] = 0x80000500; // further words are not read
  putsx("ok\n\r");
  EXPECT_EQ(sent(0x80000400), "ok\n\r");
  EXPECT_EQ(bus.psr_reads, 1u);
  // Each character: two busy reads, one ready read, then the store.
  std::vector<std::pair<event::kind_t, uint32_t>> expect;
  expect.push_back({event::getpsr, 0});
  for (int c = 0; c < 4; ++c) {
    for (int i = 0; i < 3; ++i)
      expect.push_back({event::rd, 0x80000404});
    expect.push_back({event::wr, 0x80000400});
  }
  ASSERT_EQ(bus.log.size(), expect.size());
  for (std::size_t i = 0; i < expect.size(); ++i) {
    EXPECT_EQ(bus.log[i].kind, expect[i].first) << i;
    EXPECT_EQ(bus.log[i].addr, expect[i].second) << i;
  }
}

TEST_F(Boot, KoruConsoleByProcessorVersion) {
  struct Case {
    std::vector<uint32_t> psr;
    uint32_t uart;
    std::size_t psr_reads;
  } cases[] = {
      {{0xF3000000}, 0x80000600, 1},             // KORU3
      {{0xF2000000}, koru2_uart, 2},             // KORU2: fixed UART 1
      {{0x00000000}, koru2_uart, 2},             // version 0
      {{0xF5000000}, 0x80000600, 2},             // version 5, on the second read
      {{0xF4000000, 0xF5000000}, 0x80000600, 2}, // the second read decides
      {{0xF5000000, 0xF2000000}, koru2_uart, 2},
      {{0x03FFFFFF}, 0x80000600, 1}, // only bits 27..24 count
  };
  // Log, psr_reads and the configuration words accumulate across calls, so each case starts from
  // reset_bus.
  for (const auto &c : cases) {
    reset_bus();
    bus.psr = c.psr;
    _uaddr[0] = 0x80000600;
    putsx("xy");
    EXPECT_EQ(sent(c.uart), "xy") << std::hex << c.psr[0];
    EXPECT_EQ(bus.psr_reads, c.psr_reads) << std::hex << c.psr[0];
    // Exactly two stores means the KORU2 path writes nothing to the UART but the characters
    // themselves.
    EXPECT_EQ(count(event::wr), 2u);
  }
}

TEST_F(Boot, EmptyStringTouchesNoUart) {
  for (uint32_t psr : {0xF3000000u, 0xF2000000u}) {
    reset_bus();
    bus.psr = {psr};
    putsx("");
    EXPECT_EQ(count(event::rd) + count(event::wr), 0u);
    // Even with nothing to send, KORU3 costs one PSR read and other versions two.
    EXPECT_EQ(bus.psr_reads, psr == 0xF3000000u ? 1u : 2u);
  }
  for (int kind = 0; kind < 2; ++kind) {
    reset_bus();
    (kind ? _agga4 : _iserc32) = 1;
    putsx("");
    EXPECT_TRUE(bus.log.empty());
  }
}

TEST_F(Boot, Erc32UsesMecUartAWhateverTheOtherWordsSay) {
  _iserc32 = 1;
  _agga4 = 1; // ERC32 wins
  bus.busy_polls = 1;
  // The bytes 0x80 and 0xFF check that stored characters are zero-extended; sign extension would
  // fail the EXPECT_LE below.
  putsx("MEC\x80\xff");
  EXPECT_EQ(sent(erc32_mec + 0xE0), "MEC\x80\xff");
  EXPECT_EQ(bus.psr_reads, 0u);
  // Zero-extended characters; a poll of the status word before each.
  for (const auto &e : bus.log) {
    if (e.kind == event::wr) {
      EXPECT_LE(e.value, 0xFFu);
    }
    if (e.kind == event::rd) {
      EXPECT_EQ(e.addr, erc32_mec + 0xE8);
    }
  }
  // busy_polls 1 gives each of the five characters one busy read and one ready read of mec+0xE8:
  // 10 reads.
  EXPECT_EQ(count(event::rd), 10u);
  EXPECT_EQ(bus.log.back().kind, event::wr); // returns right after the last store
}

TEST_F(Boot, Agga4HandsOverOneWordAlignedBufferPerCharacter) {
  _agga4 = 1;
  _uaddr[0] = 0x20000000;
  bus.agga_polls = 2;
  putsx("hi!");
  EXPECT_EQ(handed(0x20000000), "hi!");
  EXPECT_FALSE(bus.unaligned_buffer);
  EXPECT_EQ(bus.psr_reads, 0u);
  // Per character: base+0, base+4 with the same address, then reads of base+8
  // with five no-ops between two reads until it passes the buffer.
  std::size_t i = 0;
  uint32_t buffer = 0;
  for (int c = 0; c < 3; ++c) {
    // Checks that log[i + 6] exists before the indexing below.
    ASSERT_LT(i + 6, bus.log.size() + 1);
    EXPECT_EQ(bus.log[i].kind, event::wr);
    EXPECT_EQ(bus.log[i].addr, 0x20000000u);
    EXPECT_EQ(bus.log[i + 1].kind, event::wr);
    EXPECT_EQ(bus.log[i + 1].addr, 0x20000004u);
    EXPECT_EQ(bus.log[i + 1].value, bus.log[i].value);
    if (c == 0)
      buffer = bus.log[i].value;
    EXPECT_EQ(bus.log[i].value, buffer); // one buffer serves the whole call
    EXPECT_EQ(bus.log[i + 2].kind, event::rd);
    EXPECT_EQ(bus.log[i + 2].addr, 0x20000008u);
    EXPECT_EQ(bus.log[i + 3].kind, event::pause);
    EXPECT_EQ(bus.log[i + 4].kind, event::rd);
    EXPECT_EQ(bus.log[i + 5].kind, event::pause);
    EXPECT_EQ(bus.log[i + 6].kind, event::rd);
    EXPECT_GT(bus.log[i + 6].value, buffer);
    i += 7;
  }
  EXPECT_EQ(i, bus.log.size()); // returns once the last character is taken
}

TEST_F(Boot, PutsxChoosesAfreshOnEveryCall) {
  // Each call follows the flags as they stand. "a" uses the default KORU3 UART, "b" uses ERC32,
  // "c" uses AGGA-4 at the configured base, and "d" uses the fixed KORU2 UART chosen by PSR
  // version 2.
  putsx("a");
  _iserc32 = 1;
  putsx("b");
  _iserc32 = 0;
  _agga4 = 1;
  _uaddr[0] = 0x20000000;
  putsx("c");
  _agga4 = 0;
  bus.psr = {0xF2000000};
  bus.psr_reads = 0;
  putsx("d");
  EXPECT_EQ(sent(koru3_uart), "a");
  EXPECT_EQ(sent(erc32_mec + 0xE0), "b");
  EXPECT_EQ(handed(0x20000000), "c");
  EXPECT_EQ(sent(koru2_uart), "d");
}

TEST_F(Boot, PuthexSendsEightLowerCaseDigits) {
  struct Case {
    uint32_t h;
    const char *text;
  } cases[] = {{0, "00000000"},          {0x40000000, "40000000"}, {0x1F, "0000001f"},
               {0xFFFFFFFF, "ffffffff"}, {0x0123ABCD, "0123abcd"}, {0x9A, "0000009a"}};
  for (const auto &c : cases) {
    reset_bus();
    puthex(c.h);
    EXPECT_EQ(sent(koru3_uart), c.text);
    // A single PSR read shows all eight digits go out in one putsx call.
    EXPECT_EQ(bus.psr_reads, 1u); // one putsx call
  }
}

TEST_F(Boot, MmovCopiesLenShiftedRightByTwoPlusOneWords) {
  struct Case {
    int len;
    int words;
  } cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {7, 2}, {8, 3}, {-1, 0}, {-4, 0}, {-5, 0}};
  for (const auto &c : cases) {
    uint32_t src[8], dst[8];
    for (uint32_t i = 0; i < 8; ++i) {
      src[i] = 0x11110000 + i;
      dst[i] = 0xEEEEEEEE;
    }
    mmov(src, dst, c.len);
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(dst[i], i < c.words ? src[i] : 0xEEEEEEEEu) << "len " << c.len << " word " << i;
  }
}

TEST_F(Boot, MmovMovesAnOverlappingBlockUpHighestWordFirst) {
  uint32_t m[6] = {1, 2, 3, 4, 5, 0};
  // len 16 gives (16 >> 2) + 1 = 5 words. The destination overlaps one word above the source, so
  // only a highest-first copy keeps 1..5; a lowest-first copy would spread 1 across all five
  // words.
  mmov(m, m + 1, 16); // five words, one word up
  const uint32_t expect[6] = {1, 1, 2, 3, 4, 5};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(m[i], expect[i]) << i;
}

TEST_F(Boot, CleanZeroesLenShiftedRightByThreePlusOneUnits) {
  struct Case {
    int len;
    int bytes;
  } cases[] = {{0, 8}, {7, 8}, {8, 16}, {16, 24}, {-1, 0}, {-8, 0}};
  for (const auto &c : cases) {
    uint32_t m[10];
    for (auto &w : m)
      w = 0xA5A5A5A5;
    clean(m, c.len);
    for (int i = 0; i < 10; ++i)
      EXPECT_EQ(m[i], i * 4 < c.bytes ? 0u : 0xA5A5A5A5u) << "len " << c.len << " word " << i;
  }
}

TEST_F(Boot, MainDoesNothing) {
  __main();
  EXPECT_TRUE(bus.log.empty());
}

// --- the walk ---------------------------------------------------------------

const std::string banner = "\n\n\r  KILNFORGE2 boot loader " KILN_VERSION "\n\r"
                           "  sections are copied or unpacked into RAM, then the application starts\n\n\r";

// A board with PROM at 0 and RAM at 0x40000000.
struct board {
  // Areas are placed when a board is built, so it must come after reset_bus, which clears them.
  uint32_t *prom = place(0x00000000, 0x4000);
  uint32_t *ram = place(0x40000000, 0x4000);
};

TEST_F(Boot, BootWithMessagesPrintsEveryLineAndLoadsEverySection) {
  board b;
  bmsg = 1;
  std::strcpy(configmsg, "  system clock   : 50.0 MHz\n\r");
  std::strcpy(filename, "hello.elf");
  _entry[0] = 0x40000010;
  _entry[1] = 0x40001000;
  for (int i = 0; i < 4; ++i)
    b.prom[0x1000 / 4 + i] = 0xC0DE0000 + i;
  // Records 1 and 3 are compressed (comp 1) and go to Decode; .data is plain and is copied from
  // PROM 0x1000, whose first four words were set above.
  add_section(0x40000000, 0x800, 0x100, 1, ".text");
  add_section(0x40002000, 0x1000, 12, 0, ".data");
  add_section(0x40003000, 0x2000, 0x40, 1, ".rodata.str1.8");
  EXPECT_EQ(run_loader(kilnload_main), 0x40000010u);

  EXPECT_EQ(sent(koru3_uart),
            banner +
            "  system clock   : 50.0 MHz\n\r"
            "\n\r"
            "  decompressing .text to 0x40000000\n\r"
            "  loading .data\n\r"
            "  decompressing .rodata.str1.8 to 0x40003000\n\r"
            "\n\r  starting hello.elf\n\n\r");
  // Decode(raddr, paddr) per compressed record, in table order; mmov for the
  // plain one: len 12 copies the three words of the section, not the next.
  std::vector<std::pair<uint32_t, uint32_t>> decodes;
  for (const auto &e : bus.log)
    if (e.kind == event::decode)
      decodes.push_back({e.addr, e.value});
  // Decode logs the source raddr as addr and the destination paddr as value.
  EXPECT_EQ(decodes, (std::vector<std::pair<uint32_t, uint32_t>>{{0x800, 0x40000000}, {0x2000, 0x40003000}}));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(b.ram[0x2000 / 4 + i], 0xC0DE0000u + i);
  // PROM holds 0xC0DE0003 in the fourth word, so a zero here shows only the section's three words
  // arrived.
  EXPECT_EQ(b.ram[0x2000 / 4 + 3], 0u);
  EXPECT_EQ(count(event::mp), 0u);
  EXPECT_EQ(bus.log.back().kind, event::transfer);
}

TEST_F(Boot, WithoutMessagesNothingIsSent) {
  board b;
  std::strcpy(configmsg, "config");
  add_section(0x40000000, 0x800, 0x100, 1, ".text");
  add_section(0x40002000, 0x1000, 4, 0, ".data");
  // bmsg 0 silences every line. The compressed record is still decoded, and the plain copy happens
  // in memory, which is not logged.
  EXPECT_EQ(run_loader(kilnload_main), 0u);
  EXPECT_EQ(count(event::wr), 0u);
  EXPECT_EQ(count(event::getpsr), 0u);
  EXPECT_EQ(count(event::decode), 1u);
}

TEST_F(Boot, FailedDecompressionIsReportedAndTheWalkGoesOn) {
  for (uint32_t msg : {0u, 1u}) {
    reset_bus();
    board b;
    bmsg = msg;
    _entry[0] = 0x40000000;
    add_section(0x40000000, 0x800, 0x100, 1, ".text");
    add_section(0x40001000, 0x900, 0x100, 1, ".data");
    add_section(0x40002000, 0x1000, 4, 0, ".bss");
    // Only the record at raddr 0x800 fails, with status 0x1f. The report goes out even when bmsg
    // is 0, and the later records are still loaded.
    bus.decode = [](uint32_t src, uint32_t) { return src == 0x800 ? 0x1f : 0; };
    EXPECT_EQ(run_loader(kilnload_main), 0x40000000u);
    EXPECT_EQ(count(event::decode), 2u);
    std::string out = sent(koru3_uart);
    EXPECT_NE(out.find("  decompression failed (0000001f)\n\r"), std::string::npos) << out;
    if (!msg) {
      EXPECT_EQ(out, "  decompression failed (0000001f)\n\r");
    } else {
      EXPECT_NE(out.find("  decompressing .text to 0x40000000\n\r  decompression failed (0000001f)\n\r"
                         "  decompressing .data to 0x40001000\n\r  loading .bss\n\r"),
                std::string::npos)
          << out;
    }
  }
}

TEST_F(Boot, OnlyPaddrAndRaddrBothZeroEndTheWalk) {
  board b;
  b.prom[0x1000 / 4] = 0x12345678;
  // add_section fills the first all-zero slot. Slot 2 stays zero as the end mark, and slot 3 is
  // written directly past it.
  add_section(0x00000000, 0x1000, 4, 0, ".vectors"); // paddr 0 alone goes on
  add_section(0x40000000, 0x800, 0x100, 1, ".text");
  sections[3].raddr = 0x900; // beyond the end mark: never read
  sections[3].comp = 1;
  sections[3].paddr = 0x40001000;
  run_loader(kilnload_main);
  // PROM sits at 0 on this board, so copying .vectors there from PROM 0x1000 puts 0x12345678 into
  // prom[0].
  EXPECT_EQ(b.prom[0], 0x12345678u); // the section at 0 was copied
  EXPECT_EQ(count(event::decode), 1u);
}

TEST_F(Boot, Erc32ClockWordGoesOverTheFirstSectionAfterTheWalk) {
  board b;
  _iserc32 = 1;
  freq = 14;
  _entry[0] = 0x40000000;
  add_section(0x40000000, 0x800, 0x1000, 1, ".text");
  add_section(0x40002000, 0x900, 0x100, 1, ".data");
  // The stub writes the section's own word at 0x7E0 during decompression. The final value of 14
  // therefore proves the clock store comes later, at paddr 0x40000000 + 0x7E0.
  bus.decode = [&](uint32_t, uint32_t dst) {
    if (dst == 0x40000000)
      b.ram[0x7E0 / 4] = 0xDEADBEEF; // the section's own word there
    return 0;
  };
  run_loader(kilnload_main);
  EXPECT_EQ(b.ram[0x7E0 / 4], 14u);
  // The store comes after the last Decode and before the transfer.
  auto v = without_polls();
  ASSERT_GE(v.size(), 4u);
  // Without polls the log ends decode, clock store, transfer.
  EXPECT_EQ(v[v.size() - 3].kind, event::decode);
  EXPECT_EQ(v[v.size() - 2].kind, event::wr);
  EXPECT_EQ(v[v.size() - 2].addr, 0x400007E0u);
  EXPECT_EQ(v[v.size() - 2].value, 14u);
}

TEST_F(Boot, NoClockWordWithoutAFirstSection) {
  board b;
  _iserc32 = 1;
  freq = 14;
  run_loader(kilnload_main);
  EXPECT_EQ(count(event::wr), 0u);
  // With an empty table, nothing is stored at 0x7E0 above a paddr of 0.
  EXPECT_EQ(b.prom[0x7E0 / 4], 0u);
}

TEST_F(Boot, MultiprocessorHookRunsAfterTheClosingLineBeforeTheJump) {
  board b;
  bmsg = 1;
  _mp = 2; // any value but 0
  std::strcpy(filename, "mp.elf");
  _entry[0] = 0x40000000;
  _entry[1] = 0x40100000;
  add_section(0x40000000, 0x800, 0x100, 1, ".text");
  EXPECT_EQ(run_loader(kilnload_main), 0x40000000u);
  auto v = without_polls();
  ASSERT_GE(v.size(), 2u);
  // With _mp nonzero, the hook is the last event before the transfer, after the closing line has
  // been sent.
  EXPECT_EQ(v[v.size() - 2].kind, event::mp);
  EXPECT_EQ(count(event::mp), 1u);
  std::string out = sent(koru3_uart), closing = "\n\r  starting mp.elf\n\n\r";
  ASSERT_GE(out.size(), closing.size());
  EXPECT_EQ(out.substr(out.size() - closing.size()), closing);
}

TEST_F(Boot, EntryComesFromTheFirstEntryWordNotTheTable) {
  board b;
  _entry[0] = 0x40001234;
  add_section(0x40000000, 0x800, 0x100, 0, ".text");
  // The table's first paddr is 0x40000000, yet the jump goes to _entry[0].
  EXPECT_EQ(run_loader(kilnload_main), 0x40001234u);
}

} // namespace
