// Boot parameter computation: options in, words out. Each case starts from the
// default model with a clock, changes what it names, and checks the words it
// lists; every other word is left to the cases that name it.
#include "bootparams.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

using getter = int64_t (*)(const bootparams &);
// Checks compute_bootparams and boot_message against tables of options and expected results. Each
// row's set function changes a default config, and compute_bootparams returns a bootparams. The
// test then reads only the fields the row names, through the fields map, or compares the refusal
// text when the row expects one. A second table checks the bad record, which names the first
// option whose value yields no meaningful word; a third compares the message text.
// compute_bootparams leaves the model unchanged, so the message test copies computed values back
// before calling boot_message.
#define FIELD(x) {#x, [](const bootparams &b) -> int64_t { return b.x; }}
// #x turns each member name into its key, and the capture-free lambda converts to the getter
// function pointer. Reading every field as int64_t lets signed and unsigned fields share one map.
const std::map<std::string, getter> fields = {
    FIELD(freq),          FIELD(freqkhz),       FIELD(mpirqsel0),       FIELD(mpirqsel1),   FIELD(dsuctrl),
    FIELD(memcfg1),       FIELD(memcfg2),       FIELD(sdmemcfg1),       FIELD(memcfg3),     FIELD(ftdramc64_cfg),
    FIELD(ftdramc64_pwr), FIELD(ftdramc64_edac), FIELD(ftocram_cfg),    FIELD(ddr2qx_cfg1), FIELD(ddr2qx_cfg3),
    FIELD(ddr2qx_cfg4),   FIELD(ddrqx_cfg1),    FIELD(dramc_sdcfg),     FIELD(spimcfg),     FIELD(uart),
    FIELD(clean_ram0),    FIELD(clean_ram0_size), FIELD(clean_ram1),    FIELD(clean_ram1_size), FIELD(trp),
    FIELD(trfc),          FIELD(refr),          FIELD(ramsize),         FIELD(stack0),      FIELD(realbaud),
    FIELD(romedacaddr),   FIELD(drop_bch),
};
#undef FIELD

// With refusal left nullptr, the run must succeed and match each listed field. With a refusal
// given, bp.refusal must equal it exactly, and want is not checked.
struct Case {
  const char *name;
  std::function<void(config &)> set;
  std::vector<std::pair<std::string, int64_t>> want;
  const char *refusal = nullptr;
};

// Switches the model to the ERC32 branches: it clears koru and koru3 and sets erc32. Rows call it
// before setting their clock.
void erc32(config &c) {
  c.koru = c.koru3 = 0;
  c.erc32 = 1;
}

// The first row lists every field, pinning the default model's whole output; later rows list only
// what their option moves. stack0 is the RAM top less 32 bytes: 0x40000000 + 0x200000 - 0x20 =
// 0x401fffe0, and run2's 64 MiB gives 0x43ffffe0. On KORU, realbaud is freq / ((uart + 1) x 8),
// truncated: 50e6 / (326 x 8) = 19171.8 gives 19171, and uart 53 gives 50e6 / 432 = 115740.
const Case cases[] = {
    {"run1 -freq 50",
     [](config &c) { c.freq = 50 * 1000000.0; },
     {{"freq", 50},
      {"freqkhz", 50000},
      {"memcfg1", 0x107980ff},
      {"trp", 0},
      {"trfc", 1},
      {"refr", 390},
      {"memcfg2", 0x820102f},
      {"sdmemcfg1", 0x820102f},
      {"memcfg3", 0},
      {"ddr2qx_cfg1", 0x91a082bc},
      {"ddr2qx_cfg3", 0x02290000},
      {"ddr2qx_cfg4", 0},
      {"ddrqx_cfg1", 0xa1a082bc},
      {"uart", 0x145},
      {"realbaud", 19171},
      {"clean_ram0", 0x60000000},
      {"clean_ram0_size", 0},
      {"clean_ram1", 0},
      {"clean_ram1_size", 0},
      {"ramsize", 0x200000},
      {"stack0", 0x401fffe0},
      {"romedacaddr", 0x60000},
      {"dsuctrl", 0xcf},
      {"mpirqsel0", 0},
      {"mpirqsel1", 0},
      {"ftdramc64_cfg", 0},
      {"ftdramc64_pwr", 0},
      {"ftdramc64_edac", 0},
      {"ftocram_cfg", 0},
      {"dramc_sdcfg", 0},
      {"spimcfg", 0},
      {"drop_bch", 0}}},
    {"run2 -sdram 64 -nosram",
     [](config &c) {
       // sdramsz is in bytes. With nosram, the RAM size becomes the SDRAM size, 0x4000000, and
       // clean_ram0 moves from 0x60000000 to 0x40000000.
       c.freq = 50e6;
       c.sdramsz = 64 << 20;
       c.nosram = 1;
     },
     {{"freq", 50},
      {"freqkhz", 50000},
      {"memcfg1", 0x107980ff},
      {"trp", 0},
      {"trfc", 1},
      {"refr", 390},
      {"memcfg2", 0x8a38702f},
      {"sdmemcfg1", 0x8a38702f},
      {"memcfg3", 0x186000},
      {"ddr2qx_cfg1", 0x91a082bc},
      {"ddr2qx_cfg3", 0x02290000},
      {"ddrqx_cfg1", 0xa1a082bc},
      {"uart", 0x145},
      {"realbaud", 19171},
      {"clean_ram0", 0x40000000},
      {"clean_ram0_size", 0},
      {"clean_ram1", 0},
      {"clean_ram1_size", 0},
      {"ramsize", 0x4000000},
      {"stack0", 0x43ffffe0},
      {"romedacaddr", 0x60000},
      {"dsuctrl", 0xcf}}},
    {"run3 -freq 120 -ddrfreq 133",
     [](config &c) {
       // ddr_freq is in MHz, while freq is in Hz. The SDRAM codes follow the 120 MHz clock (trp 1,
       // trfc 5, refr 936), and realbaud is 120e6 / (781 x 8) = 19206.
       c.freq = 120e6;
       c.ddr_freq = 133.0;
     },
     {{"freq", 120},
      {"freqkhz", 120000},
      {"memcfg1", 0x107980ff},
      {"trp", 1},
      {"trfc", 5},
      {"refr", 936},
      {"memcfg2", 0x6820102f},
      {"sdmemcfg1", 0x6820102f},
      {"memcfg3", 0},
      {"ddr2qx_cfg1", 0x95a0840b},
      {"ddr2qx_cfg3", 0x12c10000},
      {"ddrqx_cfg1", 0xfda0840b},
      {"uart", 0x30c},
      {"realbaud", 19206},
      {"clean_ram0", 0x60000000},
      {"ramsize", 0x200000},
      {"stack0", 0x401fffe0},
      {"romedacaddr", 0x60000},
      {"dsuctrl", 0xcf}}},
    {"run4 -erc32 -freq 14",
     [](config &c) {
       // ERC32 leaves memcfg2 and the DDR words at 0 and sets drop_bch. trp and trfc stay the
       // given 20 and 66 rather than becoming codes.
       erc32(c);
       c.freq = 14e6;
     },
     {{"freq", 14},
      {"freqkhz", 14000},
      {"memcfg1", 0xc1000},
      {"uart", 0x16080000},
      {"realbaud", 19021},
      {"memcfg3", 0},
      {"clean_ram0", 0},
      {"clean_ram0_size", 0},
      {"clean_ram1", 0},
      {"clean_ram1_size", 0},
      {"ramsize", 0x200000},
      {"stack0", 0x021fffe0},
      {"refr", 390},
      {"trp", 20},
      {"trfc", 66},
      {"romedacaddr", 0},
      {"drop_bch", 1},
      {"memcfg2", 0},
      {"ddr2qx_cfg1", 0}}},
    {"-sdram 64 without -nosram",
     [](config &c) {
       // Without nosram, the SDRAM still sets memcfg2 and memcfg3, but ramsize and clean_ram0 stay
       // those of the SRAM.
       c.freq = 50e6;
       c.sdramsz = 64 << 20;
     },
     {{"memcfg2", 0x8a38502f}, {"memcfg3", 0x186000}, {"clean_ram0", 0x60000000}, {"ramsize", 0x200000}}},
    {"-edac",
     [](config &c) {
       // edac alone cleans the whole 2 MiB SRAM from 0x40000000 and sets clean_ram1 to 0x60000000
       // with size 0.
       c.freq = 50e6;
       c.edac = 1;
     },
     {{"clean_ram0", 0x40000000},
      {"clean_ram0_size", 0x200000},
      {"clean_ram1", 0x60000000},
      {"clean_ram1_size", 0},
      {"memcfg3", 0x200}}},
    {"-edac -ramwidth 8",
     [](config &c) {
       // Width 8 leaves 0x180000 of the 0x200000 bytes to clean, and the stack drops to 0x40000000
       // + 0x180000 - 0x20 = 0x4017ffe0.
       c.freq = 50e6;
       c.edac = 1;
       c.ramwidth = c.oramwidth = 8;
     },
     {{"memcfg2", 0x820100f}, {"clean_ram0_size", 0x180000}, {"stack0", 0x4017ffe0}}},
    {"-freq 33.3 truncates",
     [](config &c) { c.freq = 33.3 * 1000000.0; },
     {{"freq", 33}, {"freqkhz", 33299}}},
    {"-mpirqsel 9 3",
     [](config &c) {
       c.freq = 50e6;
       c.mpirqsel[0] = {9, 3};
       // A count of 1 makes only the first pair count.
       c.mpirqselcnt = 1;
     },
     {{"mpirqsel0", 0}, {"mpirqsel1", 0x30}}},
    {"-mpirqsel pairs share a field and fill both words",
     [](config &c) {
       c.freq = 50e6;
       c.mpirqsel[0] = {0, 1};
       c.mpirqsel[1] = {0, 2};
       c.mpirqsel[2] = {7, 15};
       c.mpirqsel[3] = {15, 5};
       c.mpirqsel[4] = {3, 9}; // not counted
       c.mpirqselcnt = 4;
     },
     {{"mpirqsel0", 0xf0000003}, {"mpirqsel1", 0x50000000}}},
    {"-dsubreak", [](config &c) { c.freq = 50e6, c.dsubreak = 1; }, {{"dsuctrl", 0xef}}},
    {"-mcfg1 replaces the word", [](config &c) { c.freq = 50e6, c.memcfg1_on = 1, c.memcfg1 = 0x1234; },
     {{"memcfg1", 0x1234}}},
    {"-mcfg1 with -romcs 3 is still refused",
     [](config &c) { c.freq = 50e6, c.memcfg1_on = 1, c.romcs = 3; },
     {},
     "Error: expecting 1,2,4,8 as -romcs parameter\n"},
    {"-romcs 2 with -bch8: the -bch8 check comes first",
     [](config &c) { c.freq = 50e6, c.romcs = 2, c.dobch8 = 1; },
     {},
     "Error: -bch8 needs \"-romcs 1\"\n"},
    {"-romcs 3 with -bch8", [](config &c) { c.freq = 50e6, c.romcs = 3, c.dobch8 = 1; }, {},
     "Error: -bch8 needs \"-romcs 1\"\n"},
    {"-romcs 2 with -bch8q passes", [](config &c) { c.freq = 50e6, c.romcs = 2, c.dobch8q = 1; },
     {{"memcfg1", 0x107990ff}}},
    {"-romcs 8", [](config &c) { c.freq = 50e6, c.romcs = 8; }, {{"memcfg1", 0x1079b0ff}}},
    {"-erc32 -romcs 3 passes",
     [](config &c) {
       erc32(c);
       c.freq = 14e6, c.romcs = 3;
     },
     {{"memcfg1", 0xc1000}}},
    {"-erc32 -ramcs 3 is refused",
     [](config &c) {
       erc32(c);
       // ERC32 refuses a bank count outside 1, 2, 4 and 8. The KORU row with ramcs 3 below accepts
       // it and divides the bank size.
       c.freq = 14e6, c.ramcs = c.rambanks = 3;
     },
     {},
     "expecting 1,2,4,8 as -rambanks  parameter for erc32 "},
    {"-erc32 -ramcs 8 -mcfg3",
     [](config &c) {
       erc32(c);
       c.freq = 14e6, c.ramcs = 8, c.memcfg3_on = 1, c.memcfg3 = 0x77;
     },
     {{"memcfg1", 0xc0403}, {"memcfg3", 0x77}}},
    {"-erc32 -bch8 passes and drops the request",
     [](config &c) {
       erc32(c);
       // On KORU, bch8 with romcs 2 is refused. On ERC32 the run goes on, and drop_bch shows the
       // request was set aside.
       c.freq = 14e6, c.dobch8 = 1, c.romcs = 2;
     },
     {{"drop_bch", 1}}},
    {"KORU -ramcs 3 divides the bank size", [](config &c) { c.freq = 50e6, c.ramcs = 3; },
     {{"memcfg2", 0x8200c2f}}},
    {"-ramwidth 64 is the 32-bit code", [](config &c) { c.freq = 50e6, c.ramwidth = 64; },
     {{"memcfg2", 0x820102f}}},
    {"-ramwidth 12 is the 32-bit code", [](config &c) { c.freq = 50e6, c.ramwidth = 12; },
     {{"memcfg2", 0x820102f}}},
    {"-ramwidth 16 and -rmw", [](config &c) { c.freq = 50e6, c.ramwidth = 16, c.rmw = 1; },
     {{"memcfg2", 0x820105f}}},
    {"-romwidth 64 runs into the next fields", [](config &c) { c.freq = 50e6, c.romwidth = 64; },
     {{"memcfg1", 0x1079c0ff}}},
    {"-romwidth 39 and -iowidth 8", [](config &c) { c.freq = 50e6, c.romwidth = 39, c.iowidth = 8; },
     {{"memcfg1", 0x007983ff}}},
    {"-trp 41 sets the bit", [](config &c) { c.freq = 50e6, c.trp = 41; }, {{"trp", 1}}},
    {"-trp 40 does not", [](config &c) { c.freq = 50e6, c.trp = 40; }, {{"trp", 0}}},
    {"-trfc 60 gives code 0", [](config &c) { c.freq = 50e6, c.trfc = 60; },
     {{"trfc", 0}, {"memcfg2", 0x20102f}}},
    {"-trfc 1000 gives code 7", [](config &c) { c.freq = 50e6, c.trfc = 1000; },
     {{"trfc", 7}, {"memcfg2", 0x3820102f}}},
    {"-refresh 1000 caps the count", [](config &c) { c.freq = 50e6, c.refresh = 1000.0, c.sdramsz = 4 << 20; },
     {{"refr", 0x7fff}, {"memcfg3", 0x7fff000}}},
    {"SDRAM bank of 8 MiB and 4 MiB",
     [](config &c) { c.freq = 50e6, c.sdramsz = 16 << 20, c.sdrambanks = 2, c.colsz = 3, c.sdcas = 1; },
     {{"memcfg2", 0x8cf8502f}}},
    {"SDRAM bank code 8 loses its fourth bit",
     [](config &c) { c.freq = 50e6, c.sdramsz = 1024 << 20; },
     {{"memcfg2", 0x8838502f}}},
    {"-edac-clean without -edac leaves all zero",
     [](config &c) {
       // The clean addresses and sizes are used only with edac, so all four clean words stay 0
       // here.
       c.freq = 50e6, c.edac_clean_on = 1;
       c.edac_clean0 = 1, c.edac_size0 = 2, c.edac_clean1 = 3, c.edac_size1 = 4;
     },
     {{"clean_ram0", 0}, {"clean_ram0_size", 0}, {"clean_ram1", 0}, {"clean_ram1_size", 0}}},
    {"-edac -edac-clean",
     [](config &c) {
       c.freq = 50e6, c.edac = 1, c.edac_clean_on = 1, c.nosram = 1;
       c.edac_clean0 = 0x40000000, c.edac_size0 = 0x1000, c.edac_clean1 = 0x60000000, c.edac_size1 = 0x2000;
     },
     {{"clean_ram0", 0x40000000}, {"clean_ram0_size", 0x1000}, {"clean_ram1", 0x60000000}, {"clean_ram1_size", 0x2000}}},
    {"-nofix-sdram without -edac", [](config &c) { c.freq = 50e6, c.fix_sdram_init = 0; }, {{"clean_ram0", 0}}},
    {"-nosram -sdram 64 -ddrram 32: the DDR size wins",
     [](config &c) {
       // The 32 MiB DDR size decides ramsize (0x2000000) and the stack top. The cleaned size
       // 0x4000000 still follows the 64 MiB SDRAM, and clean_ram1 is 0.
       c.freq = 50e6, c.nosram = 1, c.sdramsz = 64 << 20, c.ddrramsz = 32, c.ddrramsz_on = 1, c.edac = 1;
     },
     {{"ramsize", 0x2000000}, {"clean_ram0", 0x40000000}, {"clean_ram0_size", 0x4000000}, {"clean_ram1", 0},
      {"ddr2qx_cfg1", 0x912082bc}, {"stack0", 0x41ffffe0}}},
    {"-ddrbanks 2 alone", [](config &c) { c.freq = 50e6, c.ddrbanks = 2, c.ddrramsz_on = 1; },
     {{"ramsize", 0x8000000}, {"stack0", 0x47ffffe0}}},
    {"-ddrram 8 and 0 give bank code 0",
     [](config &c) { c.freq = 50e6, c.ddrramsz = 8; },
     {{"ddr2qx_cfg1", 0x902082bc}, {"ddrqx_cfg1", 0xa02082bc}, {"ramsize", 0x200000}}},
    {"-ddrram 0 leaves the RAM size",
     [](config &c) { c.freq = 50e6, c.ddrramsz = 0, c.ddrramsz_on = 1; },
     {{"ddr2qx_cfg1", 0x902082bc}, {"ramsize", 0x200000}}},
    {"-ddrfreq 5: B negative before the cap", [](config &c) { c.freq = 50e6, c.ddr_freq = 5.0; },
     {{"ddr2qx_cfg3", 0x027d0000}}},
    {"-ddrfreq 20: T negative before the cap", [](config &c) { c.freq = 50e6, c.ddr_freq = 20.0; },
     {{"ddrqx_cfg1", 0xb9a0809a}}},
    {"DDR words given outright",
     [](config &c) {
       c.freq = 50e6;
       // Each _cmd flag makes its word come straight from the matching underscored value instead
       // of being computed.
       c.ddr2qx_cfg1_cmd = c.ddr2qx_cfg3_cmd = c.ddr2qx_cfg4_cmd = c.ddrqx_cfg1_cmd = c.isddr = 1;
       c._ddr2qx_cfg1 = 1, c._ddr2qx_cfg3 = 3, c._ddr2qx_cfg4 = 4, c._ddrqx_cfg1 = 5;
     },
     {{"ddr2qx_cfg1", 1}, {"ddr2qx_cfg3", 3}, {"ddr2qx_cfg4", 4}, {"ddrqx_cfg1", 5}}},
    {"-mcfg2 also becomes -sdcfg1's default", [](config &c) { c.freq = 50e6, c.memcfg2_on = 1, c.memcfg2 = 0x42; },
     {{"memcfg2", 0x42}, {"sdmemcfg1", 0x42}}},
    {"-sdcfg1 and -mcfg3",
     [](config &c) { c.freq = 50e6, c.sdmemcfg1_on = 1, c.sdmemcfg1 = 0x99, c.memcfg3_on = 1, c.memcfg3 = -1; },
     {{"memcfg2", 0x820102f}, {"sdmemcfg1", 0x99}, {"memcfg3", 0xffffffff}}},
    {"ftdramc64 words, -ftocram_edac, -spimeas",
     [](config &c) {
       c.freq = 50e6;
       // Each ftdramc64 value passes through only with its _on flag. The next row sets a value
       // without its flag and gets 0.
       c.ftdramc64_cfg_on = c.ftdramc64_pwr_on = c.ftdramc64_edac_on = 1;
       c.ftdramc64_cfg = 7, c.ftdramc64_pwr = 8, c.ftdramc64_edac = 9;
       c.ftocram_edac_on = 1, c.spimeas = 1;
     },
     {{"ftdramc64_cfg", 7}, {"ftdramc64_pwr", 8}, {"ftdramc64_edac", 9}, {"ftocram_cfg", 0x80}, {"spimcfg", 4}}},
    {"ftdramc64 values without their options", [](config &c) { c.freq = 50e6, c.ftdramc64_cfg = 7; },
     {{"ftdramc64_cfg", 0}}},
    {"-sparckoru0 on KORU", [](config &c) { c.freq = 50e6, c.sparckoru0 = 1; }, {{"stack0", 0x001fffe0}}},
    {"-sparckoru0 on ERC32",
     [](config &c) {
       // sparckoru0 moves KORU's stack top to 0x001fffe0 but leaves ERC32's at 0x021fffe0, which
       // is 0x02000000 + 0x200000 - 0x20.
       erc32(c);
       c.freq = 14e6, c.sparckoru0 = 1;
     },
     {{"stack0", 0x021fffe0}}},
    {"-erc32 ignores -nosram and DDR for the RAM size",
     [](config &c) {
       erc32(c);
       // ERC32 keeps the 2 MiB SRAM size despite nosram, SDRAM and DDR, and edac cleans nothing.
       // ramwidth 8 still lowers the stack to 0x0217ffe0.
       c.freq = 14e6, c.nosram = 1, c.sdramsz = 64 << 20, c.ddrbanks = 2, c.ddrramsz_on = 1, c.edac = 1,
       c.ramwidth = 8;
     },
     {{"ramsize", 0x200000}, {"stack0", 0x0217ffe0}, {"clean_ram0", 0}, {"memcfg3", 0}}},
    {"a given stack top stays", [](config &c) { c.freq = 50e6, c.stack[0] = 0x40100000; }, {{"stack0", 0x40100000}}},
    {"-baud 115200 at 50 MHz", [](config &c) { c.freq = 50e6, c.baud = 115200; },
     {{"uart", 53}, {"realbaud", 115740}}},
    {"-erc32 -baud 9600 at 25 MHz",
     [](config &c) {
       erc32(c);
       c.freq = 25e6, c.baud = 9600;
     },
     {{"uart", 0x50080000}, {"realbaud", 9645}}},
    {"a clock of 1 Hz", [](config &c) { c.freq = 1.0; },
     {{"freq", 0}, {"freqkhz", 0}, {"uart", 0}, {"realbaud", 0}, {"trp", 0}, {"trfc", 0}, {"refr", 0}}},
};

// Refusal rows stop after the text comparison. Every other row must have no refusal, and fields it
// does not list are left unchecked.
TEST(ComputeBootparams, Table) {
  for (const auto &c : cases) {
    config model;
    c.set(model);
    const bootparams bp = compute_bootparams(model);
    if (c.refusal) {
      EXPECT_STREQ(bp.refusal, c.refusal) << c.name;
      continue;
    }
    EXPECT_EQ(bp.refusal, nullptr) << c.name << ": " << bp.refusal;
    for (const auto &[field, want] : c.want) {
      // Stops the test on a misspelled name before fields.at would throw.
      ASSERT_TRUE(fields.count(field)) << field;
      int64_t got = fields.at(field)(bp);
      // Words compare as their 32 bits, whatever the field's signedness.
      EXPECT_EQ(static_cast<uint32_t>(got), static_cast<uint32_t>(want))
          << c.name << ": " << field << " = 0x" << std::hex << got << ", want 0x" << want;
    }
  }
}

// Uses run2's options, whose result holds trp code 0, ramsize 0x4000000 and stack0 0x43ffffe0. The
// model must still hold its defaults 20, 66, 0x200000 and 0 afterwards.
TEST(ComputeBootparams, LeavesTheModelAlone) {
  config model;
  model.freq = 50e6;
  model.sdramsz = 64 << 20;
  model.nosram = 1;
  compute_bootparams(model);
  EXPECT_EQ(model.trp, 20);
  EXPECT_EQ(model.trfc, 66);
  EXPECT_EQ(model.ramsize, 0x200000);
  EXPECT_EQ(model.stack[0], 0);
}

// Values for which a step would give no meaningful word: the first option
// to blame, its value in the model and what is allowed; nullptr where the
// run must go on (the neighbours within the range).
struct BadCase {
  const char *name;
  std::function<void(config &)> set;
  const char *option;
  const char *value = nullptr;
  const char *allowed = nullptr;
};

// The clock in kHz must fit a signed 32-bit int, whose limit of 2147483647 kHz is 2147483.647 MHz.
// So 2147483648000 Hz (2^31 kHz) is blamed, while 2147483647999 Hz truncates to 2147483647 kHz and
// passes. The value is shown in MHz, so 1e30 Hz reads 1e+24.
const char *const freq_range = "below 2147483.648 (MHz)";

// Rows group by the step that blames them, and the nullptr rows sit just inside a range. For KORU,
// the scaler bound 268435454 keeps (scaler + 1) x 8 at 2147483640, below 2^31, while a scaler of
// 2^29 - 1 gives 2^29 x 8 = 2^32, which is 0 in 32 bits. DDR banks times bank size must stay below
// 2048 MiB: 32 x 64 is blamed, 31 x 64 = 1984 passes, and 4 x 1024 wraps to 0.
const BadCase bad_cases[] = {
    // The clock in whole MHz and in whole kHz.
    {"-freq inf", [](config &c) { c.freq = HUGE_VAL; }, "-freq", "inf", freq_range},
    {"-freq 1e30", [](config &c) { c.freq = 1e30 * 1000000.0; }, "-freq", "1e+30", freq_range},
    {"kHz just beyond 32 bits", [](config &c) { c.freq = 2147483648000.0; }, "-freq", "2147483.648", freq_range},
    {"kHz just within 32 bits", [](config &c) { c.freq = 2147483647999.0; }, nullptr},
    {"ERC32 too", [](config &c) { erc32(c), c.freq = 1e30; }, "-freq", "1e+24", freq_range},
    {"the clock first", [](config &c) { c.freq = 1e30, c.refresh = 1e30; }, "-freq", "1e+24", freq_range},
    // UART scaler and real baud rate.
    {"ERC32 scaler -1 divides by 0", [](config &c) { erc32(c), c.freq = 14e6, c.baud = 133592290; }, "-baud",
     "133592290", "a value whose real baud rate at -freq 14 does not divide by 0"},
    {"KORU scaler -1 divides by 0", [](config &c) { c.freq = 14e6, c.baud = 534370912; }, "-baud", "534370912",
     "a value whose real baud rate at -freq 14 does not divide by 0"},
    {"KORU scaler 2^29 - 1 divides by 0 in 32 bits", [](config &c) { c.freq = 4294967295.0, c.baud = 1; }, "-baud",
     "1", "a value whose real baud rate at -freq 4294.967295 does not divide by 0"},
    {"a negative scaler: baud x 8 wraps", [](config &c) { c.freq = 50e6, c.baud = 0x1FFFFFFF; }, "-baud",
     "536870911", "a value whose UART scaler at -freq 50 is 0 to 268435454"},
    {"ERC32 negative scaler: baud x 32 wraps", [](config &c) { erc32(c), c.freq = 50e6, c.baud = 0x07FFFFFF; },
     "-baud", "134217727", "a value whose UART scaler at -freq 50 is 0 to 255"},
    {"ERC32 scaler beyond its 8 bits", [](config &c) { erc32(c), c.freq = 14e6, c.baud = 1200; }, "-baud",
     "1200", "a value whose UART scaler at -freq 14 is 0 to 255"},
    {"ERC32 scaler 255", [](config &c) { erc32(c), c.freq = 14e6, c.baud = 1710; }, nullptr},
    {"KORU scaler beyond what (scaler + 1) x 8 holds", [](config &c) { c.freq = 2.5e9, c.baud = 1; }, "-baud",
     "1", "a value whose UART scaler at -freq 2500 is 0 to 268435454"},
    {"KORU scaler within what (scaler + 1) x 8 holds", [](config &c) { c.freq = 2147483600.0, c.baud = 1; }, nullptr},
    {"real baud rate beyond 32 bits", [](config &c) { c.freq = 21474836485.0, c.baud = 1; }, "-baud", "1",
     "a value whose real baud rate at -freq 21474.83648 fits 32 bits"},
    {"scaler beyond 32 bits", [](config &c) { c.freq = 1e11, c.baud = 1; }, "-baud", "1",
     "a value whose UART scaler at -freq 100000 fits 32 bits"},
    {"ERC32 scaler beyond 32 bits", [](config &c) { erc32(c), c.freq = 1e12, c.baud = 1; }, "-baud", "1",
     "a value whose UART scaler at -freq 1000000 fits 32 bits"},
    // SDRAM timing.
    {"tRFC code beyond 32 bits", [](config &c) { c.freq = 2e9, c.trfc = 2000000000; }, "-trfc", "2000000000",
     "a value whose tRFC code at -freq 2000 fits 32 bits"},
    {"tRFC code just within", [](config &c) { c.freq = 2e9, c.trfc = 1073741824; }, nullptr},
    {"refresh count beyond 32 bits", [](config &c) { c.freq = 50e6, c.refresh = 1e30; }, "-refresh", "1e+30",
     "a value whose refresh count at -freq 50 fits 32 bits"},
    {"refresh count below 32 bits", [](config &c) { c.freq = 50e6, c.refresh = -1e30; }, "-refresh", "-1e+30",
     "a value whose refresh count at -freq 50 fits 32 bits"},
    {"refresh not a number", [](config &c) { c.freq = 50e6, c.refresh = NAN; }, "-refresh", "nan",
     "a value whose refresh count at -freq 50 fits 32 bits"},
    {"a negative refresh count is a word", [](config &c) { c.freq = 50e6, c.refresh = -1.0; }, nullptr},
    {"ERC32 counts no refresh", [](config &c) { erc32(c), c.freq = 14e6, c.refresh = 1e30; }, nullptr},
    // DDR and DDR2 words, where they are computed.
    {"DDR2 refresh count beyond 64 bits", [](config &c) { c.freq = 50e6, c.ddr_refresh = 1e30; }, "-ddrrefresh",
     "1e+30", "a value whose DDR2 refresh count at -ddrfreq 90 fits 64 bits"},
    {"DDR refresh count beyond 32 bits", [](config &c) { c.freq = 50e6, c.ddr_refresh = 1e9; }, "-ddrrefresh",
     "1000000000", "a value whose DDR refresh count at -ddrfreq 90 fits 32 bits"},
    {"DDR refresh count with -ddr2qx_cfg1 given",
     [](config &c) { c.freq = 50e6, c.ddr_refresh = 1e30, c.ddr2qx_cfg1_cmd = 1; }, "-ddrrefresh", "1e+30",
     "a value whose DDR refresh count at -ddrfreq 90 fits 32 bits"},
    {"DDR words given outright",
     [](config &c) {
       // With all three computed DDR words given outright, neither the NaN refresh nor the huge
       // DDR clock is used, so nothing is blamed. The earlier row with only ddr2qx_cfg1 given is
       // still blamed for the DDR refresh count.
       c.freq = 50e6, c.ddr_refresh = NAN, c.ddr_freq = 1e30;
       c.ddr2qx_cfg1_cmd = c.ddr2qx_cfg3_cmd = c.ddrqx_cfg1_cmd = 1;
     },
     nullptr},
    {"DDR2 timing field beyond 32 bits",
     [](config &c) { c.freq = 50e6, c.ddr_freq = 1e12, c.ddr_refresh = 0, c.ddrqx_cfg1_cmd = 1; }, "-ddrfreq",
     "1e+12", "a value whose DDR2 timing fields fit 32 bits"},
    {"DDR2 timing field below 32 bits",
     [](config &c) { c.freq = 50e6, c.ddr_freq = -1e12, c.ddr_refresh = 0, c.ddrqx_cfg1_cmd = 1; }, "-ddrfreq",
     "-1e+12", "a value whose DDR2 timing fields fit 32 bits"},
    {"DDR timing field beyond 32 bits",
     [](config &c) { c.freq = 50e6, c.ddr_freq = 1e12, c.ddr_refresh = 0, c.ddr2qx_cfg3_cmd = 1; }, "-ddrfreq",
     "1e+12", "a value whose DDR timing fields fit 32 bits"},
    {"ERC32 computes no DDR words", [](config &c) { erc32(c), c.freq = 14e6, c.ddr_freq = 1e30; }, nullptr},
    // The final RAM size.
    {"-nosram without SDRAM", [](config &c) { c.freq = 50e6, c.nosram = 1; }, "-sdram", "0",
     "1 to 2047 (MiB) with -nosram"},
    {"-nosram with 1 MiB of SDRAM", [](config &c) { c.freq = 50e6, c.nosram = 1, c.sdramsz = 1 << 20; }, nullptr},
    {"-nosram without SDRAM, the DDR size wins",
     [](config &c) { c.freq = 50e6, c.nosram = 1, c.ddrramsz_on = 1; }, nullptr},
    {"DDR of 32 x 64 MiB", [](config &c) { c.freq = 50e6, c.ddrbanks = 32, c.ddrramsz_on = 1; }, "-ddrbanks",
     "32", "1 to 31 with -ddrram 64 (a RAM size below 2048 MiB)"},
    {"DDR of 31 x 64 MiB", [](config &c) { c.freq = 50e6, c.ddrbanks = 31, c.ddrramsz_on = 1; }, nullptr},
    {"DDR of 4 x 1024 MiB wraps to 0",
     [](config &c) { c.freq = 50e6, c.ddrbanks = 4, c.ddrramsz = 1024, c.ddrramsz_on = 1; }, "-ddrbanks", "4",
     "1 to 1 with -ddrram 1024 (a RAM size below 2048 MiB)"},
    {"DDR of 65 x 64 MiB wraps to 64 MiB",
     [](config &c) { c.freq = 50e6, c.ddrbanks = 65, c.ddrramsz_on = 1; }, "-ddrbanks", "65",
     "1 to 31 with -ddrram 64 (a RAM size below 2048 MiB)"},
    {"one DDR bank of 2048 MiB", [](config &c) { c.freq = 50e6, c.ddrramsz = 2048, c.ddrramsz_on = 1; },
     "-ddrram", "2048", "0 or a power of two from 8 to 1024 (MiB), so that the RAM size stays below 2048 MiB"},
    {"no DDR bank", [](config &c) { c.freq = 50e6, c.ddrbanks = 0, c.ddrramsz_on = 1; }, "-ddrbanks", "0",
     "1 to 31 with -ddrram 64 (a RAM size below 2048 MiB)"},
    {"a negative DDR bank count", [](config &c) { c.freq = 50e6, c.ddrbanks = -1, c.ddrramsz_on = 1; },
     "-ddrbanks", "-1", "1 to 31 with -ddrram 64 (a RAM size below 2048 MiB)"},
    {"DDR bank count without -ddrram or -ddrbanks", [](config &c) { c.freq = 50e6, c.ddrbanks = 0; }, nullptr},
    {"SRAM of 0", [](config &c) { c.freq = 50e6, c.ramsize = 0; }, "-ramsize", "0",
     "a value whose low 18 bits are not all 0 (1 to 262143 KiB)"},
    {"SRAM of 0 replaced by SDRAM",
     [](config &c) { c.freq = 50e6, c.ramsize = 0, c.nosram = 1, c.sdramsz = 64 << 20; }, nullptr},
    {"ERC32 SRAM of 0", [](config &c) { erc32(c), c.freq = 14e6, c.ramsize = 0; }, "-ramsize", "0",
     "a value whose low 18 bits are not all 0 (1 to 262143 KiB)"},
    // The PROM size.
    {"PROM of 0", [](config &c) { c.freq = 50e6, c.romsize = 0; }, "-romsize", "0",
     "a value whose low 17 bits are not all 0 (1 to 131071 KiB)"},
    {"ERC32 PROM of 0", [](config &c) { erc32(c), c.freq = 14e6, c.romsize = 0; }, "-romsize", "0",
     "a value whose low 17 bits are not all 0 (1 to 131071 KiB)"},
    {"PROM of 8 KiB", [](config &c) { c.freq = 50e6, c.romsize = 8 << 10; }, nullptr},
    {"ERC32 ignores -nosram and DDR sizes",
     [](config &c) { erc32(c), c.freq = 14e6, c.nosram = 1, c.ddrbanks = 32, c.ddrramsz_on = 1; }, nullptr},
    // A run that a check while writing ends is not blamed for what follows the check.
    {"-romcs 3 ends the run first", [](config &c) { c.freq = 50e6, c.romcs = 3, c.nosram = 1; }, nullptr},
};

// Rows with option nullptr only check that nothing was blamed. Every other row must name the same
// option, value text and allowed text.
TEST(ComputeBootparams, BlamesValuesWithoutAMeaningfulWord) {
  for (const auto &c : bad_cases) {
    config model;
    c.set(model);
    const bootparams bp = compute_bootparams(model);
    if (!c.option) {
      EXPECT_EQ(bp.bad.option, nullptr) << c.name << ": " << bp.bad.option << " " << bp.bad.allowed;
      continue;
    }
    ASSERT_NE(bp.bad.option, nullptr) << c.name;
    EXPECT_STREQ(bp.bad.option, c.option) << c.name;
    EXPECT_EQ(bp.bad.value, c.value) << c.name;
    EXPECT_EQ(bp.bad.allowed, c.allowed) << c.name;
  }
}

// text holds backslash-n and backslash-r as two plain characters each (written \\n\\r in the
// literal), not as control characters.
struct MessageCase {
  const char *name;
  std::function<void(config &)> set;
  const char *text;
};

// run2's KORU codes trp 0 and trfc 1 show as 40 ns and 80 ns. The ERC32 row shows 20 ns and 66 ns,
// the times ERC32 keeps as given. A 33.3 MHz clock prints as 33.3 even though freq truncates to
// 33.
const MessageCase messages[] = {
    {"run1",
     [](config &c) { c.freq = 50e6; },
     "  system clock   : 50.0 MHz\\n\\r"
     "  baud rate      : 19171 baud\\n\\r"
     "  prom           : 512 K, (15/15) ws (r/w)\\n\\r"
     "  sram           : 2048 K, 1 bank(s), 3/3 ws (r/w)\\n\\r"},
    {"run2 with SDRAM only",
     [](config &c) {
       c.freq = 50e6;
       c.sdramsz = 64 << 20;
       c.nosram = 1;
     },
     "  system clock   : 50.0 MHz\\n\\r"
     "  baud rate      : 19171 baud\\n\\r"
     "  prom           : 512 K, (15/15) ws (r/w)\\n\\r"
     "  sdram          : 64 M, 1 bank(s), 9-bit column\\n\\r"
     "  sdram          : cas: 2, trp: 40 ns, trfc: 80 ns, refresh 7.8 us\\n\\r"},
    {"run4 ERC32",
     [](config &c) {
       erc32(c);
       c.freq = 14e6;
     },
     "  system clock   : 14.0 MHz\\n\\r"
     "  baud rate      : 19021 baud\\n\\r"
     "  prom           : 512 K, (15/15) ws (r/w)\\n\\r"
     "  sram           : 2048 K, 1 bank(s), 3/3 ws (r/w)\\n\\r"},
    {"ERC32 with -nosram shows the times as given",
     [](config &c) {
       erc32(c);
       c.freq = 14e6;
       c.nosram = 1;
       c.sdramsz = 32 << 20;
       c.sdrambanks = 2;
       c.colsz = 2;
       c.sdcas = 1;
     },
     "  system clock   : 14.0 MHz\\n\\r"
     "  baud rate      : 19021 baud\\n\\r"
     "  prom           : 512 K, (15/15) ws (r/w)\\n\\r"
     "  sdram          : 32 M, 2 bank(s), 10-bit column\\n\\r"
     "  sdram          : cas: 3, trp: 20 ns, trfc: 66 ns, refresh 7.8 us\\n\\r"},
    {"odd clock and RAM",
     [](config &c) {
       c.freq = 33.3 * 1000000.0;
       c.ramsize = 4096 * 1024;
       c.ramcs = c.rambanks = 2;
       c.ramrws = 1;
       c.ramwws = 0;
       c.romsize = 128 * 1024;
       c.romrws = 4;
       c.romwws = 9;
     },
     "  system clock   : 33.3 MHz\\n\\r"
     "  baud rate      : 19182 baud\\n\\r"
     "  prom           : 128 K, (4/9) ws (r/w)\\n\\r"
     "  sram           : 4096 K, 2 bank(s), 1/0 ws (r/w)\\n\\r"},
};

TEST(BootMessage, Table) {
  for (const auto &m : messages) {
    config model;
    m.set(model);
    bootparams bp = compute_bootparams(model);
    // The message reads the model after the computation has kept its values.
    model.trp = bp.trp;
    model.trfc = bp.trfc;
    model.refr = bp.refr;
    model.ramsize = bp.ramsize;
    EXPECT_EQ(boot_message(model, bp.realbaud), m.text) << m.name;
  }
}

} // namespace
