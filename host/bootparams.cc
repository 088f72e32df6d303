// Boot parameter computation: turns the configuration model into the words the
// boot stage reads. A pure function of the model: nothing here reads or writes
// process state, so every word can be checked alone. All words are 32-bit;
// double-precision steps truncate toward zero, never round. The model is one
// that has passed the option limits (no zero divisor, DDR sizes 8 x 2^k); a
// step that would still give a word without meaning blames the option behind
// it in `bad`, and the run is refused before any word is written.
#include "bootparams.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>

namespace {

constexpr double two31 = 2147483648.0;
constexpr double two63 = 9223372036854775808.0;

// Whether dropping the fraction of v gives a signed 32-bit (64-bit) integer;
// false for a value that is not a number.
bool fits32(double v) { return v > -two31 - 1.0 && v < two31; }
bool fits64(double v) { return v > -two63 && v < two63; }

// Whether a 64-bit result keeps its value in the low 32 bits that make its
// word, read as a signed or as an unsigned number.
bool fits_word(int64_t v) { return v >= INT32_MIN && v <= static_cast<int64_t>(UINT32_MAX); }

std::string real(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

// Keeps the first step that is meaningless, with the option it is about and
// the other options that take part; the steps after it go on with stand-in
// values that no word of a refused run shows.
void blame(bootparams &bp, const char *option, std::string value, std::string allowed,
           std::vector<blamed> others = {}) {
  if (!bp.bad.option)
    bp.bad = {{option, std::move(value), std::move(allowed)}, std::move(others)};
}

// The clock as "-freq" takes it, in MHz.
std::string freq_mhz(const config &c) { return real(c.freq / 1000000.0); }

std::string at_freq(const config &c) { return " at -freq " + freq_mhz(c); }
std::string at_ddrfreq(const config &c) { return " at -ddrfreq " + real(c.ddr_freq); }

// Drops the fraction. A value beyond the 32-bit range has no meaning for any
// word (the callers blame its option); it saturates rather than being undefined.
int32_t trunc32(double v) {
  if (v != v)
    return 0;
  if (v >= 2147483647.0)
    return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0)
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// The same in 64 bits; the caller uses the low 32 bits.
int64_t trunc64(double v) {
  if (v != v)
    return 0;
  if (v >= 9223372036854775807.0)
    return std::numeric_limits<int64_t>::max();
  if (v <= -9223372036854775808.0)
    return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

// Number of right shifts by one that bring x to 0.
uint32_t bitlen(uint32_t x) {
  uint32_t n = 0;
  for (; x; x >>= 1)
    ++n;
  return n;
}

struct code_row {
  int32_t value;
  uint32_t code;
};

// Bus widths in bits to their controller codes.
constexpr code_row io_widths[] = {{8, 0}, {16, 1}, {32, 2}};
constexpr code_row rom_widths[] = {{8, 0}, {16, 1}, {32, 2}, {39, 3}};
constexpr code_row ram_widths[] = {{8, 0}, {16, 1}, {39, 3}};
// Chip-select counts to their field values.
constexpr code_row koru_romcs[] = {{1, 0}, {2, 0x1000}, {4, 0x2000}, {8, 0x3000}};
constexpr code_row erc32_ramcs[] = {{1, 0}, {2, 1}, {4, 2}, {8, 3}};

template <std::size_t N>
const code_row *find_code(const code_row (&table)[N], int32_t value) {
  for (const auto &row : table)
    if (row.value == value)
      return &row;
  return nullptr;
}

template <std::size_t N>
uint32_t code_or(const code_row (&table)[N], int32_t value, uint32_t other) {
  const code_row *row = find_code(table, value);
  return row ? row->code : other;
}

// Clears the field at `shift` (of `mask` bits) and ORs `value` in unmasked,
// so a value too wide for its field runs into the next one.
uint32_t set_field(uint32_t word, int shift, uint32_t mask, uint32_t value) {
  return (word & ~(mask << shift)) | (value << shift);
}

// DDR bank-size code: k for a size of 8 x 2^k MiB; 0 for 0 and 8.
uint32_t ddr_bank_code(int32_t mib) {
  uint32_t k = 0;
  if (mib == 0 || mib == 8)
    return 0;
  for (int64_t size = 8; size != mib && size <= std::numeric_limits<int32_t>::max(); size *= 2)
    ++k;
  return k;
}

struct uart_values {
  int64_t scaler;
  int32_t realbaud;
};

// UART scaler for a divider of baud x `ticks` formed in 32 bits, and the baud
// rate it really gives, which divides the clock by (scaler + 1) x `ticks`.
// A scaler has a meaning from 0 to `most`: below 0 the product baud x `ticks`
// has wrapped, above it the scaler does not fit its field or (scaler + 1) x
// `ticks` wraps in 32 bits.
uart_values uart_scaler(const config &c, uint32_t ticks, int64_t most, bootparams &bp) {
  auto divisor = static_cast<int32_t>(static_cast<uint32_t>(c.baud) * ticks);
  auto hz10 = static_cast<int64_t>(static_cast<uint64_t>(trunc64(c.freq)) * 10u);
  int64_t scaler = (hz10 / divisor - 5) / 10;
  std::string baud = std::to_string(c.baud);
  // The baud rate and the clock both take part: a default baud rate leaves
  // the clock to blame.
  auto fault = [&](const char *word, const std::string &rule) {
    blame(bp, "-baud", baud, std::string("a value whose ") + word + at_freq(c) + rule,
          {{"-freq", freq_mhz(c),
            std::string("a value whose ") + word + " at -baud " + baud + rule}});
  };
  if (!fits_word(scaler))
    fault("UART scaler", " fits 32 bits");
  auto real_divisor = static_cast<int32_t>((static_cast<uint32_t>(scaler) + 1u) * ticks);
  if (real_divisor == 0) {
    fault("real baud rate", " does not divide by 0");
    return {scaler, 0};
  }
  double rate = c.freq / static_cast<double>(real_divisor);
  if (!fits32(rate))
    fault("real baud rate", " fits 32 bits");
  if (scaler < 0 || scaler > most)
    fault("UART scaler", " is 0 to " + std::to_string(most));
  return {scaler, trunc32(rate)};
}

// The final RAM size must be a positive signed word: a size of 0, or of
// 2 GiB and more, puts the default stack top outside the RAM. Blames the
// option the size came from.
void check_ramsize(const config &c, bool from_ddr, bool from_sdram, bootparams &bp) {
  if (from_ddr) {
    int64_t mib = int64_t{c.ddrbanks} * c.ddrramsz;
    if (c.ddrramsz > 1024)
      blame(bp, "-ddrram", std::to_string(c.ddrramsz),
            "0 or a power of two from 8 to 1024 (MiB), so that the RAM size stays below 2048 MiB");
    else if (mib < 1 || mib > 2047)
      blame(bp, "-ddrbanks", std::to_string(c.ddrbanks),
            "1 to " + std::to_string(2047 / c.ddrramsz) + " with -ddrram " + std::to_string(c.ddrramsz) +
                " (a RAM size below 2048 MiB)");
  } else if (from_sdram) {
    if (c.sdramsz <= 0)
      blame(bp, "-sdram", std::to_string(c.sdramsz >> 20), "1 to 2047 (MiB) with -nosram",
            {{"-nosram", "", "only with an SDRAM size, -sdram 1 to 2047 (MiB)"}});
  } else if (c.ramsize <= 0) {
    blame(bp, "-ramsize", std::to_string(c.ramsize >> 10),
          "a value whose low 18 bits are not all 0 (1 to 262143 KiB)");
  }
}

// RAM size the stack default counts with: with 8-bit RAM and EDAC a quarter
// of the RAM holds the check bytes.
uint32_t stack_ram(const config &c, int32_t ramsize) {
  auto size = static_cast<uint32_t>(ramsize);
  return (c.ramwidth == 8 && c.edac) ? (size >> 2) * 3 : size;
}

void koru_branch(const config &c, bootparams &bp) {
  const code_row *romcs = find_code(koru_romcs, c.romcs);
  if (c.romcs != 1 && c.dobch8) {
    bp.refusal = "Error: -bch8 needs \"-romcs 1\"\n";
    return;
  }
  if (!romcs) {
    bp.refusal = "Error: expecting 1,2,4,8 as -romcs parameter\n";
    return;
  }

  // Memory configuration 1: PROM and I/O area.
  uint32_t iowidth = code_or(io_widths, c.iowidth, static_cast<uint32_t>(c.iowidth));
  uint32_t romwidth = code_or(rom_widths, c.romwidth, static_cast<uint32_t>(c.romwidth));
  uint32_t rombank = bitlen(static_cast<uint32_t>(c.romsize >> 14));
  bp.romedacaddr = (c.romsize / 4) * 3;
  bp.memcfg1 = c.memcfg1_on ? static_cast<uint32_t>(c.memcfg1)
                            : static_cast<uint32_t>(c.romrws) | static_cast<uint32_t>(c.romwws) << 4 |
                                  romwidth << 8 | romcs->code | rombank << 14 | 0x80000u |
                                  static_cast<uint32_t>(c.iows) << 20 | iowidth << 27;

  // SRAM and SDRAM timing.
  uint32_t rambank = bitlen(static_cast<uint32_t>((c.ramsize / c.ramcs) >> 14));
  uint32_t ramwidth = code_or(ram_widths, c.ramwidth, 2);
  uint32_t sdbank = c.sdramsz == 0 ? 0 : bitlen(static_cast<uint32_t>(c.sdramsz / (c.sdrambanks * 0x800000)));
  bp.trp = static_cast<double>(c.trp) > 2000000000.0 / c.freq ? 1 : 0;
  double beyond = static_cast<double>(c.trfc) - 3000000000.0 / c.freq;
  bp.trfc = 0;
  if (beyond > 0) {
    double code = beyond * c.freq / 1000000000.0 + 1.0;
    if (!fits32(code))
      blame(bp, "-trfc", std::to_string(c.trfc), "a value whose tRFC code" + at_freq(c) + " fits 32 bits",
            {{"-freq", freq_mhz(c),
              "a value whose tRFC code at -trfc " + std::to_string(c.trfc) + " fits 32 bits"}});
    bp.trfc = trunc32(code);
    if (bp.trfc > 7)
      bp.trfc = 7;
  }
  double cycles = c.freq * c.refresh / 1000000.0;
  if (!fits32(cycles))
    blame(bp, "-refresh", real(c.refresh), "a value whose refresh count" + at_freq(c) + " fits 32 bits",
          {{"-freq", freq_mhz(c),
            "a value whose refresh count at -refresh " + real(c.refresh) + " fits 32 bits"}});
  bp.refr = trunc32(cycles);
  if (bp.refr > 0x7fff)
    bp.refr = 0x7fff;

  // Memory configuration 2.
  uint32_t mcfg2 = static_cast<uint32_t>(c.ramrws) | static_cast<uint32_t>(c.ramwws) << 2 | ramwidth << 4 |
                   static_cast<uint32_t>(c.rmw) << 6 | rambank << 9;
  if (c.sdramsz != 0)
    mcfg2 |= 0x80184000u;
  mcfg2 = set_field(mcfg2, 21, 3, static_cast<uint32_t>(c.colsz));
  mcfg2 = set_field(mcfg2, 23, 7, sdbank);
  mcfg2 = set_field(mcfg2, 26, 1, static_cast<uint32_t>(c.sdcas));
  mcfg2 = set_field(mcfg2, 27, 7, static_cast<uint32_t>(bp.trfc));
  mcfg2 = set_field(mcfg2, 30, 1, static_cast<uint32_t>(bp.trp));

  // Clean areas, from the RAM size as given.
  auto ramsize = static_cast<uint32_t>(c.ramsize);
  auto sdramsz = static_cast<uint32_t>(c.sdramsz);
  if (!c.edac) {
    if (c.fix_sdram_init && !c.edac_clean_on)
      bp.clean_ram0 = c.nosram ? 0x40000000u : 0x60000000u;
  } else if (c.edac_clean_on) {
    bp.clean_ram0 = static_cast<uint32_t>(c.edac_clean0);
    bp.clean_ram0_size = static_cast<uint32_t>(c.edac_size0);
    bp.clean_ram1 = static_cast<uint32_t>(c.edac_clean1);
    bp.clean_ram1_size = static_cast<uint32_t>(c.edac_size1);
  } else if (c.nosram) {
    bp.clean_ram0 = 0x40000000u;
    bp.clean_ram0_size = sdramsz;
  } else {
    bp.clean_ram0 = 0x40000000u;
    bp.clean_ram0_size = c.ramwidth == 8 ? (ramsize >> 2) * 3 : ramsize;
    bp.clean_ram1 = 0x60000000u;
    bp.clean_ram1_size = sdramsz;
  }

  bp.ramsize = c.ramsize;
  if (c.nosram) {
    mcfg2 |= 0x2000u;
    bp.ramsize = c.sdramsz;
  }
  bp.memcfg2 = c.memcfg2_on ? static_cast<uint32_t>(c.memcfg2) : mcfg2;
  bp.sdmemcfg1 = c.sdmemcfg1_on ? static_cast<uint32_t>(c.sdmemcfg1) : bp.memcfg2;

  bp.ftdramc64_cfg = c.ftdramc64_cfg_on ? static_cast<uint32_t>(c.ftdramc64_cfg) : 0;
  bp.ftdramc64_pwr = c.ftdramc64_pwr_on ? static_cast<uint32_t>(c.ftdramc64_pwr) : 0;
  bp.ftdramc64_edac = c.ftdramc64_edac_on ? static_cast<uint32_t>(c.ftdramc64_edac) : 0;
  bp.ftocram_cfg = static_cast<uint32_t>(c.ftocram_edac_on) << 7;

  // DDR2 and DDR controller words.
  uint32_t ddrbank = ddr_bank_code(c.ddrramsz);
  double ddrrefresh = c.ddr_refresh * c.ddr_freq - 0.5 - 1.0;
  uint32_t fast = c.ddr_freq > 100.0 ? 1 : 0;
  auto colsize = static_cast<uint32_t>(c.ddr_colsize);
  // A DDR timing field: a 64-bit truncation, less `minus`, taken as an
  // unsigned 32-bit number and capped (a negative value becomes the cap).
  auto field = [&](double v, int64_t minus, uint32_t cap, const char *what) {
    int64_t n = fits64(v) ? trunc64(v) - minus : 0;
    if (!fits64(v) || !fits_word(n))
      blame(bp, "-ddrfreq", real(c.ddr_freq), std::string("a value whose ") + what + " timing fields fit 32 bits");
    auto u = static_cast<uint32_t>(n);
    return u > cap ? cap : u;
  };
  auto refresh_count = [&](bool fits, const char *word, const char *bits) {
    if (!fits)
      blame(bp, "-ddrrefresh", real(c.ddr_refresh),
            std::string("a value whose ") + word + " refresh count" + at_ddrfreq(c) + " fits " + bits + " bits",
            {{"-ddrfreq", real(c.ddr_freq),
              std::string("a value whose ") + word + " refresh count at -ddrrefresh " + real(c.ddr_refresh) +
                  " fits " + bits + " bits"}});
  };
  if (!c.ddr2qx_cfg1_cmd) {
    refresh_count(fits64(ddrrefresh), "DDR2", "64");
    bp.ddr2qx_cfg1 = 0x90008000u | colsize << 21 | ddrbank << 23 | fast << 26 |
                     (static_cast<uint32_t>(trunc64(ddrrefresh)) & 0x7fff);
  } else {
    bp.ddr2qx_cfg1 = static_cast<uint32_t>(c._ddr2qx_cfg1);
  }
  if (!c.ddr2qx_cfg3_cmd) {
    uint32_t a = field(c.ddr_freq / 100.0 + 4.0, 0, 31, "DDR2");
    uint32_t b = field(c.ddr_freq * 13.0 / 100.0 + 1.0, 2, 31, "DDR2");
    bp.ddr2qx_cfg3 = a << 23 | 0x10000u | b << 18 | fast << 28;
  } else {
    bp.ddr2qx_cfg3 = static_cast<uint32_t>(c._ddr2qx_cfg3);
  }
  bp.ddr2qx_cfg4 = c.ddr2qx_cfg4_cmd ? static_cast<uint32_t>(c._ddr2qx_cfg4) : 0;
  bool ddr_ramsize = c.ddrramsz != 0 && c.ddrramsz_on;
  if (ddr_ramsize)
    bp.ramsize = static_cast<int32_t>((static_cast<uint32_t>(c.ddrbanks) * static_cast<uint32_t>(c.ddrramsz)) << 20);
  check_ramsize(c, ddr_ramsize, c.nosram != 0, bp);
  if (!c.ddrqx_cfg1_cmd) {
    uint32_t t = field(c.ddr_freq * 7.0 / 100.0 + 1.0, 3, 7, "DDR");
    refresh_count(fits32(ddrrefresh), "DDR", "32");
    bp.ddrqx_cfg1 = 0x80008000u | colsize << 21 | ddrbank << 23 | fast << 26 | t << 27 | fast << 30 |
                    (static_cast<uint32_t>(trunc32(ddrrefresh)) & 0x7fff);
  } else {
    bp.ddrqx_cfg1 = static_cast<uint32_t>(c._ddrqx_cfg1);
  }

  bp.dramc_sdcfg = 0;
  bp.spimcfg = static_cast<uint32_t>(c.spimeas) << 2;

  uint32_t base = c.sparckoru0 ? 0xffffffe0u : 0x3fffffe0u;
  bp.stack0 = c.stack[0] != 0 ? c.stack[0] : static_cast<int32_t>(base + stack_ram(c, bp.ramsize));

  uart_values uart = uart_scaler(c, 8, INT32_MAX / 8 - 1, bp);
  bp.uart = static_cast<uint32_t>(uart.scaler);
  bp.realbaud = uart.realbaud;

  bp.memcfg3 = c.memcfg3_on ? static_cast<uint32_t>(c.memcfg3)
                            : (c.sdramsz != 0 ? static_cast<uint32_t>(bp.refr) << 12 : 0) | (c.edac ? 0x200u : 0);
}

void erc32_branch(const config &c, bootparams &bp) {
  uint32_t rombank = (bitlen(static_cast<uint32_t>(c.romsize >> 17)) & 7) << 18;
  uint32_t rambank = bitlen(static_cast<uint32_t>((c.ramsize / c.ramcs) >> 18)) & 7;
  const code_row *ramcs = find_code(erc32_ramcs, c.ramcs);
  if (!ramcs) {
    bp.refusal = "expecting 1,2,4,8 as -rambanks  parameter for erc32 ";
    return;
  }
  bp.memcfg1 = c.memcfg1_on ? static_cast<uint32_t>(c.memcfg1) : rambank << 10 | rombank | ramcs->code;

  uart_values uart = uart_scaler(c, 32, 255, bp); // 8 bits at bit 24
  bp.uart = static_cast<uint32_t>(uart.scaler) << 24 | 0x80000u;
  bp.realbaud = uart.realbaud;

  bp.memcfg3 = c.memcfg3_on ? static_cast<uint32_t>(c.memcfg3) : 0;
  bp.ramsize = c.ramsize;
  check_ramsize(c, false, false, bp);
  bp.stack0 = c.stack[0] != 0 ? c.stack[0] : static_cast<int32_t>(0x01ffffe0u + stack_ram(c, c.ramsize));

  bp.drop_bch = true;
  bp.trp = c.trp;
  bp.trfc = c.trfc;
  bp.refr = 390;
}

// Appends printf-style text of any length.
__attribute__((format(printf, 2, 3))) void appendf(std::string &out, const char *fmt, ...) {
  va_list ap, again;
  va_start(ap, fmt);
  va_copy(again, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  if (n > 0) {
    std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(n) + 1);
    std::vsnprintf(out.data() + at, static_cast<std::size_t>(n) + 1, fmt, again);
    out.resize(at + static_cast<std::size_t>(n));
  }
  va_end(again);
}

} // namespace

bootparams compute_bootparams(const config &c) {
  bootparams bp;
  double mhz = c.freq / 1000000.0, khz = c.freq / 1000.0;
  if (!fits32(mhz) || !fits32(khz))
    blame(bp, "-freq", real(mhz), "below " + real(two31 * 1000.0 / 1000000.0) + " (MHz)");
  // "-romsize" keeps the low 17 bits of its KiB: a PROM of 0 bytes has no
  // bank-size code, no place for check bytes and nothing to boot from.
  if (c.romsize <= 0)
    blame(bp, "-romsize", std::to_string(c.romsize >> 10),
          "a value whose low 17 bits are not all 0 (1 to 131071 KiB)");
  bp.freq = static_cast<uint32_t>(trunc32(mhz));
  bp.freqkhz = static_cast<uint32_t>(trunc32(khz));
  for (uint32_t i = 0; i < c.mpirqselcnt && i < static_cast<uint32_t>(max_list); ++i) {
    const mpirqe &e = c.mpirqsel[i];
    auto sel = static_cast<uint32_t>(e.sel);
    if (e.cpu >= 0 && e.cpu <= 7)
      bp.mpirqsel0 |= sel << (4 * e.cpu);
    else if (e.cpu >= 8 && e.cpu <= 15)
      bp.mpirqsel1 |= sel << (4 * (e.cpu - 8));
  }
  bp.dsuctrl = c.dsubreak ? 0xefu : 0xcfu;
  if (c.koru)
    koru_branch(c, bp);
  else
    erc32_branch(c, bp);
  return bp;
}

std::string boot_message(const config &c, int32_t realbaud) {
  std::string msg;
  appendf(msg, "  system clock   : %3.1f MHz\\n\\r", c.freq / 1000000.0);
  appendf(msg, "  baud rate      : %d baud\\n\\r", realbaud);
  appendf(msg, "  prom           : %d K, (%d/%d) ws (r/w)\\n\\r", c.romsize >> 10, c.romrws, c.romwws);
  if (!c.nosram) {
    appendf(msg, "  sram           : %d K, %d bank(s),", c.ramsize >> 10, c.rambanks);
    appendf(msg, " %d/", c.ramrws);
    appendf(msg, "%d ws (r/w)\\n\\r", c.ramwws);
    return msg;
  }
  appendf(msg, "  sdram          : %d M, %d bank(s), %d-bit column\\n\\r", c.sdramsz >> 20, c.sdrambanks, c.colsz + 8);
  double trp, trfc, refresh;
  if (c.koru) {
    // The times that the computed codes give.
    trp = (c.trp + 2) * 1000000000.0 / c.freq;
    trfc = (c.trfc + 3) * 1000000000.0 / c.freq;
    refresh = (c.refr + 1) * 1000000.0 / c.freq;
  } else {
    // ERC32 computes no SDRAM codes: show the times as given.
    trp = c.trp;
    trfc = c.trfc;
    refresh = c.refresh;
  }
  appendf(msg, "  sdram          : ");
  appendf(msg, "cas: %d, trp: %2.0f ns, trfc: %2.0f ns, refresh %3.1f us\\n\\r", c.sdcas + 2, trp, trfc, refresh);
  return msg;
}
