// Writes the configuration source "dump.s": the declarations, the boot words
// in their fixed order and formats, and for an image that runs from RAM the
// boot message and a copy of "xdump.s". The boot stage finds every parameter
// through these labels alone, so the order and the text never vary. The copy
// holds exactly the bytes the section writer wrote, no more and no fewer.
#include "bootparams.h"
#include "finish.h"
#include "options.h"
#include "outfile.h"

#include <cstdint>
#include <cstdio>

namespace {

// Value line formats of the words.
enum class fmt { D, X, X8, U };

struct word {
  const char *label;
  fmt format;
  uint32_t value;
};

void put_value(FILE *f, fmt format, uint32_t v) {
  switch (format) {
  case fmt::D:
    std::fprintf(f, "\t.word\t%d\n", static_cast<int32_t>(v));
    break;
  case fmt::X:
    std::fprintf(f, "\t.word\t0x%x\n", v);
    break;
  case fmt::X8:
    std::fprintf(f, "\t.word\t0x%08x\n", v);
    break;
  case fmt::U:
    std::fprintf(f, "\t.word\t %d\n", static_cast<int32_t>(v));
    break;
  }
}

template <std::size_t N> void put_words(FILE *f, const word (&words)[N]) {
  for (const auto &w : words) {
    std::fprintf(f, "%s:\n", w.label);
    put_value(f, w.format, w.value);
  }
}

// A list label: one word without "-mp", else `count` entries.
template <typename T> void put_list(FILE *f, const char *label, fmt format, const T *values, int32_t count) {
  int32_t n = cfg.mp ? count : 1;
  if (n > max_list)
    n = max_list;
  std::fprintf(f, "%s:\n", label);
  for (int32_t i = 0; i < n; ++i)
    put_value(f, format, static_cast<uint32_t>(values[i]));
}

constexpr const char *declarations =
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

uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }

// Keeps what the steps after this one read from the model.
void keep(const bootparams &bp) {
  cfg.trp = bp.trp;
  cfg.trfc = bp.trfc;
  cfg.refr = bp.refr;
  cfg.ramsize = bp.ramsize;
  cfg.stack[0] = bp.stack0;
  run.romedacaddr = bp.romedacaddr;
  run.realbaud = bp.realbaud;
  if (bp.drop_bch) {
    cfg.dobch8 = 0;
    cfg.dobch8q = 0;
  }
}

} // namespace

void check_mp_lists() {
  if (!cfg.mp)
    return;
  if (cfg.ncpu < 1)
    fail(exit_status::failed, stderr,
         "Error: -mp needs at least one processor (-mpentry or -mpstack with a count of 1 or more)\n");
  if (cfg.uartnr < 1)
    fail(exit_status::failed, stderr, "Error: -mp needs at least one UART (-mpuart with a count of 1 or more)\n");
}

void check_boot_values() {
  const bootparams bp = compute_bootparams(cfg);
  if (!bp.bad.option)
    return;
  // The option the user typed, with its value as typed; the one the step is
  // about when none of them stands on the command line.
  const blamed *b = &bp.bad;
  for (const blamed &o : bp.bad.others)
    if (!given_value(b->option) && given_value(o.option))
      b = &o;
  const char *given = given_value(b->option);
  std::string value = given ? given : b->value;
  fail(exit_status::failed, stderr, "ERROR: %s%s%s: allowed is %s\n", b->option,
       value.empty() ? "" : " ", value.c_str(), b->allowed.c_str());
}

void write_config_words(FILE *f) {
  const bootparams bp = compute_bootparams(cfg);

  std::fputs(declarations, f);
  const word common[] = {
      {"freq", fmt::D, bp.freq},
      {"freqkhz", fmt::D, bp.freqkhz},
      {"bmsg", fmt::D, u(cfg.bmsg)},
      {"_iserc32", fmt::D, u(cfg.erc32)},
      {"_agga4", fmt::D, u(cfg.agga4)},
      {"_doedac", fmt::D, u(cfg.edac)},
      {"_doft", fmt::D, u(cfg.doft)},
      {"_sparckoru0", fmt::D, u(cfg.sparckoru0)},
      {"_mpstart", fmt::D, cfg.mpstart},
      {"_mpirqsel0", fmt::X8, bp.mpirqsel0},
      {"_mpirqsel1", fmt::X8, bp.mpirqsel1},
      {"_dsustart", fmt::X, cfg.dsu_start},
      {"_dsutrace", fmt::D, u(cfg.enable_trace)},
      {"_nopnp", fmt::D, u(cfg.nopnp)},
      {"_isddr", fmt::D, u(cfg.isddr)},
      {"_pnp", fmt::D, cfg.pnp},
      {"_mp", fmt::D, u(cfg.mp)},
      {"_dsuctrl", fmt::X, bp.dsuctrl},
      {"_l1scrub", fmt::D, u(cfg.l1scrub)},
      {"_l1scrubperiod", fmt::D, u(cfg.l1scrubperiod)},
      {"_fix_sdram_init", fmt::D, u(cfg.fix_sdram_init)},
  };
  put_words(f, common);
  if (bp.refusal)
    fail(exit_status::failed, stdout, "%s", bp.refusal);
  keep(bp);

  if (cfg.koru) {
    const word koru[] = {
        {"_memcfg1", fmt::X, bp.memcfg1},
        {"_memcfg2", fmt::X, bp.memcfg2},
        {"_sdmemcfg1", fmt::X, bp.sdmemcfg1},
        {"ftdramc64_cfg", fmt::X, bp.ftdramc64_cfg},
        {"ftdramc64_pwr", fmt::X, bp.ftdramc64_pwr},
        {"ftdramc64_edac", fmt::X, bp.ftdramc64_edac},
        {"ftocram_cfg", fmt::X, bp.ftocram_cfg},
        {"_ddr2qx_cfg1", fmt::X8, bp.ddr2qx_cfg1},
        {"_ddr2qx_cfg3", fmt::X8, bp.ddr2qx_cfg3},
        {"_ddr2qx_cfg4", fmt::X8, bp.ddr2qx_cfg4},
        {"_ddrqx_cfg1", fmt::X8, bp.ddrqx_cfg1},
        {"_dramc_sdcfg", fmt::X8, bp.dramc_sdcfg},
        {"_spimcfg", fmt::X8, bp.spimcfg},
        {"_uart", fmt::X8, bp.uart},
    };
    put_words(f, koru);
  } else {
    const word erc32[] = {
        {"_memcfg1", fmt::X, bp.memcfg1},
        {"_uart", fmt::X8, bp.uart},
    };
    put_words(f, erc32);
  }
  put_list(f, "_uaddr", fmt::X8, cfg.uaddr, cfg.uartnr);
  const word uart_tail[] = {
      {"_uartnr", fmt::U, u(cfg.uartnr)},
      {"_memcfg3", fmt::X, bp.memcfg3},
      {"noinit", fmt::D, u(cfg.noinit)},
      {"_clean_ram0", fmt::X, bp.clean_ram0},
      {"_clean_ram0_size", fmt::X, bp.clean_ram0_size},
      {"_clean_ram1", fmt::X, bp.clean_ram1},
      {"_clean_ram1_size", fmt::X, bp.clean_ram1_size},
  };
  put_words(f, uart_tail);
  put_list(f, "_entry", fmt::X, cfg.entry, cfg.ncpu);
  const word ram[] = {{"ramsize", fmt::X, u(cfg.ramsize)}};
  put_words(f, ram);
  put_list(f, "_stack", fmt::X, cfg.stack, cfg.ncpu);
  const word devices[] = {
      {"_memcaddr", fmt::X, cfg.memcaddr},
      {"_gptaddr", fmt::X, cfg.gptaddr},
      {"_intqxaddr", fmt::X, cfg.intqxaddr},
  };
  put_words(f, devices);
}

void write_boot_message(FILE *f, std::uint64_t xdump_size) {
  std::string msg = boot_message(cfg, run.realbaud);
  std::fputs("configmsg:\n", f);
  std::fprintf(f, "\t.string\t\"%s\"\n\n\t.align 32\n", msg.c_str());

  // The sections and their table, read back whole or the run ends here.
  FILE *x = std::fopen("xdump.s", "re");
  if (!x)
    fail(exit_status::failed, stdout, "Failed to read temporary file xdump.s\n");
  std::fputs("\n\n", f);
  std::setvbuf(x, nullptr, _IONBF, 0); // read straight into the piece below
  static char buf[1 << 18];
  // Exactly the bytes that were written to "xdump.s": a file that gives
  // fewer was changed under the run, and one that gives more (a device, say)
  // is never copied past them.
  for (std::uint64_t left = xdump_size; left > 0;) {
    std::size_t want = left < sizeof buf ? static_cast<std::size_t>(left) : sizeof buf;
    std::size_t n = std::fread(buf, 1, want, x);
    if (n == 0) {
      std::fclose(x);
      fail(exit_status::failed, stdout, "Failed to read temporary file xdump.s\n");
    }
    std::fwrite(buf, 1, n, f);
    check_output(f);
    left -= n;
  }
  std::fclose(x);
}
