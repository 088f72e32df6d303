// The option step: one table row per option word (the word, the values it
// takes, what it sets). A word is looked up whole and case-sensitively; a word
// that matches no row is passed on to the compiler driver. Values outside what
// the configuration model can hold are refused here, before anything uses them.
#include "options.h"

#include "config.h"
#include "finish.h"
#include "processor.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

namespace {

using N = uint32_t;
using values = char *const *;

N num(const char *v) { return parsevaluestr(v); }
int32_t snum(const char *v) { return static_cast<int32_t>(parsevaluestr(v)); }

// Limits of the model are judged on the final value: an option given again
// replaces what its earlier value set, the refusal included. `what` names the
// value that several options may set (a list count); a refusal is kept until
// a later option settles the same value, and the first one left is reported
// after the walk.
void judge(const char *what, const char *option, const char *value, const char *allowed) {
  auto &left = run.out_of_range;
  std::erase_if(left, [&](const auto &r) { return r.first == what; });
  if (allowed)
    left.emplace_back(what, std::string("ERROR: ") + option + " " + value + ": allowed is " + allowed);
}

void settled(const char *what) { judge(what, nullptr, nullptr, nullptr); }

// Passed-on words, each counted with a blank before and after it.
void pass_on(const char *word) {
  std::size_t chars = 0;
  for (const auto &w : cfg.xlist)
    chars += w.size() + 2;
  if (chars + std::strlen(word) + 2 > max_xlist)
    fail(exit_status::failed, stderr,
         "ERROR: %s: the words passed on to the compiler driver exceed %zu characters\n", word,
         max_xlist);
  cfg.xlist.emplace_back(word);
}

void set_processor(std::string_view word) { select_processor(*find_processor(word)); }

// A value outside the model's limits leaves the model as it was.
void set_sdram(const char *v) {
  N n = num(v);
  if (n > 2047)
    return judge("-sdram", "-sdram", v, "0 to 2047 (MiB)");
  settled("-sdram");
  cfg.sdramsz = static_cast<int32_t>(n << 20);
}

void set_ramcs(const char *v) {
  N n = num(v) & 0xF;
  if (n == 0)
    return judge("-ramcs", "-ramcs", v, "a value whose low four bits are not all 0 (1 to 15)");
  settled("-ramcs");
  cfg.ramcs = cfg.rambanks = static_cast<int32_t>(n);
}

// 0, or 8 MiB times a power of two that still fits the signed size field.
void set_ddrram(const char *v) {
  N n = num(v);
  cfg.ddrramsz_on = 1;
  if (n != 0 && (n < 8 || n > 0x40000000 || (n & (n - 1)) != 0))
    return judge("-ddrram", "-ddrram", v, "0 or a power of two from 8 to 1073741824 (MiB)");
  settled("-ddrram");
  cfg.ddrramsz = static_cast<int32_t>(n);
}

[[noreturn]] void ddrcol_refused() {
  fail(exit_status::failed, stdout, "Expecting -ddrcol <512|1024|2048|4096>\n");
}

void set_ddrcol(const char *v) {
  N n = num(v);
  constexpr N columns[] = {512, 1024, 2048, 4096};
  for (int code = 0; code < 4; ++code)
    if (n == columns[code]) {
      cfg.ddr_colsize = code;
      return;
    }
  ddrcol_refused();
}

void add_mpirqsel(values v) {
  if (cfg.mpirqselcnt >= max_list)
    fail(exit_status::failed, stderr, "ERROR: -mpirqsel: allowed is at most %d times\n", max_list);
  N cpu = num(v[0]);
  N sel = num(v[1]);
  cfg.mpirqsel[cfg.mpirqselcnt] = {static_cast<int32_t>(cpu & 0xF), static_cast<int32_t>(sel & 0xF)};
  ++cfg.mpirqselcnt;
}

// A list option: a count, then that many values for one array. `what`
// names the count for judge(): "-mpentry" and "-mpstack" set one count, and
// "-uart" sets the UART count too.
struct list_target {
  int32_t config::*count;
  const char *what;
  void (*store)(int index, N value);
};

constexpr list_target mpuart_list{&config::uartnr, "uartnr", [](int k, N v) { cfg.uaddr[k] = v; }};
constexpr list_target mpentry_list{&config::ncpu, "ncpu",
                                   [](int k, N v) { cfg.entry[k] = v & 0xFFFFFFFCu; }};
constexpr list_target mpstack_list{
    &config::ncpu, "ncpu", [](int k, N v) { cfg.stack[k] = static_cast<int32_t>(v & 0xFFFFFFE0u); }};

constexpr int list_values = -1;

struct option_row {
  std::string_view word;
  int nvalues;                  // value words after the option, or list_values
  void (*set)(values v);        // applies the option with its value words
  void (*without)() = nullptr;  // when too few words follow (nullptr: nothing)
  const list_target *list = nullptr;
};

constexpr option_row listopt(std::string_view word, const list_target &t) {
  return {word, list_values, nullptr, nullptr, &t};
}

// clang-format off
constexpr option_row option_table[] = {
  {"-v",              0, [](values) { cfg.verbose = 1; }},
  {"-V",              0, [](values) { cfg.verbose = cfg.vverbose = 1; }},
  {"-dump",           0, [](values) { cfg.dodump = cfg.dump = 1; }},
  {"-o",              1, [](values v) { cfg.ofile = v[0]; }},
  {"-rstaddr",        1, [](values v) { cfg.startaddr = num(v[0]); }},
  {"-nocomp",         0, [](values) { cfg.comp = 0; }},
  {"-romres",         0, [](values) { cfg.romres = 1; }},
  {"-bch8",           0, [](values) { cfg.dobch8 = 1; }},
  {"-bch8q",          0, [](values) { cfg.dobch8q = 1; }},
  {"-koru3",          0, [](values) { set_processor("-koru3"); }},
  {"-koru2",          0, [](values) { set_processor("-koru2"); }},
  {"-agga4",          0, [](values) { set_processor("-agga4"); }},
  {"-erc32",          0, [](values) { set_processor("-erc32"); }},
  {"-sparckoru0",     0, [](values) { cfg.sparckoru0 = 1; }},
  {"-sparckoru0rom",  0, [](values) { cfg.sparckoru0 = cfg.sparckoru0rom = 1; }},
  {"-freq",           1, [](values v) { cfg.freq = parsereal(v[0]) * 1000000.0; }},
  {"-baud",           1, [](values v) { cfg.baud = snum(v[0]); }},
  {"-uart",           1, [](values v) { cfg.uaddr[0] = num(v[0]); cfg.uartnr = 1; settled("uartnr"); }},
  listopt("-mpuart", mpuart_list),
  {"-romsize",        1, [](values v) { cfg.romsize = static_cast<int32_t>((num(v[0]) & 0x1FFFF) * 1024); }},
  {"-romcs",          1, [](values v) { cfg.romcs = static_cast<int32_t>(num(v[0]) & 0xF); }},
  {"-romws",          1, [](values v) { cfg.romrws = cfg.romwws = static_cast<int32_t>(num(v[0]) & 0xF); }},
  {"-romwidth",       1, [](values v) { cfg.romwidth = snum(v[0]); }},
  {"-iows",           1, [](values v) { cfg.iows = static_cast<int32_t>(num(v[0]) & 0xF); }},
  {"-iowidth",        1, [](values v) { cfg.iowidth = snum(v[0]); }},
  {"-mcfg1",          1, [](values v) { cfg.memcfg1_on = 1; cfg.memcfg1 = snum(v[0]); }, [] { cfg.memcfg1_on = 1; }},
  {"-memcfg1",        1, [](values v) { cfg.memcfg1_on = 1; cfg.memcfg1 = snum(v[0]); }, [] { cfg.memcfg1_on = 1; }},
  {"-ramsize",        1, [](values v) { cfg.ramsize = static_cast<int32_t>((num(v[0]) & 0x3FFFF) * 1024); }},
  {"-ramcs",          1, [](values v) { set_ramcs(v[0]); }},
  {"-ramws",          1, [](values v) { cfg.ramrws = cfg.ramwws = static_cast<int32_t>(num(v[0]) & 3); }},
  {"-ramrws",         1, [](values v) { cfg.ramrws = static_cast<int32_t>(num(v[0]) & 3); }},
  {"-ramwws",         1, [](values v) { cfg.ramwws = static_cast<int32_t>(num(v[0]) & 3); }},
  {"-ramwidth",       1, [](values v) { cfg.ramwidth = cfg.oramwidth = snum(v[0]); }},
  {"-rmw",            0, [](values) { cfg.rmw = 1; }},
  {"-mcfg2",          1, [](values v) { cfg.memcfg2_on = 1; cfg.memcfg2 = snum(v[0]); }, [] { cfg.memcfg2_on = 1; }},
  {"-memcfg2",        1, [](values v) { cfg.memcfg2_on = 1; cfg.memcfg2 = snum(v[0]); }, [] { cfg.memcfg2_on = 1; }},
  {"-mcfg3",          1, [](values v) { cfg.memcfg3_on = 1; cfg.memcfg3 = snum(v[0]); }, [] { cfg.memcfg3_on = 1; }},
  {"-memcfg3",        1, [](values v) { cfg.memcfg3_on = 1; cfg.memcfg3 = snum(v[0]); }, [] { cfg.memcfg3_on = 1; }},
  {"-sdram",          1, [](values v) { set_sdram(v[0]); }},
  {"-sdrambanks",     1, [](values v) { N n = num(v[0]); cfg.sdrambanks = n >= 1 && n <= 4 ? static_cast<int32_t>(n) : 1; }},
  {"-col",            1, [](values v) { N n = num(v[0]); cfg.colsz = n >= 8 && n <= 11 ? static_cast<int32_t>(n - 8) : 1; }},
  {"-cas",            1, [](values v) { N n = num(v[0]); cfg.sdcas = n == 2 || n == 3 ? static_cast<int32_t>(n - 2) : 1; }},
  {"-trfc",           1, [](values v) { cfg.trfc = snum(v[0]); }},
  {"-trp",            1, [](values v) { cfg.trp = snum(v[0]); }},
  {"-refresh",        1, [](values v) { cfg.refresh = parsereal(v[0]); }},
  {"-nosram",         0, [](values) { cfg.nosram = 1; }},
  {"-sdcfg1",         1, [](values v) { cfg.sdmemcfg1_on = 1; cfg.sdmemcfg1 = snum(v[0]); }, [] { cfg.sdmemcfg1_on = 1; }},
  {"-sdmemcfg1",      1, [](values v) { cfg.sdmemcfg1_on = 1; cfg.sdmemcfg1 = snum(v[0]); }, [] { cfg.sdmemcfg1_on = 1; }},
  {"-ftdramc64_cfg1", 1, [](values v) { cfg.ftdramc64_cfg_on = 1; cfg.ftdramc64_cfg = snum(v[0]); }, [] { cfg.ftdramc64_cfg_on = 1; }},
  {"-dramc64_cfg1",   1, [](values v) { cfg.ftdramc64_cfg_on = 1; cfg.ftdramc64_cfg = snum(v[0]); }, [] { cfg.ftdramc64_cfg_on = 1; }},
  {"-ftdramc64_cfg2", 1, [](values v) { cfg.ftdramc64_pwr_on = 1; cfg.ftdramc64_pwr = snum(v[0]); }, [] { cfg.ftdramc64_pwr_on = 1; }},
  {"-ftdramc64_edac", 1, [](values v) { cfg.ftdramc64_edac_on = 1; cfg.ftdramc64_edac = snum(v[0]); }, [] { cfg.ftdramc64_edac_on = 1; }},
  {"-nofix-sdram",    0, [](values) { cfg.fix_sdram_init = 0; }},
  {"-ddrram",         1, [](values v) { set_ddrram(v[0]); }, [] { cfg.ddrramsz_on = 1; }},
  {"-ddrbanks",       1, [](values v) { cfg.ddrbanks = snum(v[0]); cfg.ddrramsz_on = 1; }, [] { cfg.ddrramsz_on = 1; }},
  {"-ddrfreq",        1, [](values v) { cfg.ddr_freq = parsereal(v[0]); }},
  {"-ddrrefresh",     1, [](values v) { cfg.ddr_refresh = parsereal(v[0]); }},
  {"-ddrcol",         1, [](values v) { set_ddrcol(v[0]); }, [] { ddrcol_refused(); }},
  {"-ddr2qx_cfg1",    1, [](values v) { cfg.ddr2qx_cfg1_cmd = cfg.isddr = 1; cfg._ddr2qx_cfg1 = snum(v[0]); }, [] { cfg.ddr2qx_cfg1_cmd = cfg.isddr = 1; }},
  {"-ddr2qx_cfg3",    1, [](values v) { cfg.ddr2qx_cfg3_cmd = cfg.isddr = 1; cfg._ddr2qx_cfg3 = snum(v[0]); }, [] { cfg.ddr2qx_cfg3_cmd = cfg.isddr = 1; }},
  {"-ddr2qx_cfg4",    1, [](values v) { cfg.ddr2qx_cfg4_cmd = cfg.isddr = 1; cfg._ddr2qx_cfg4 = snum(v[0]); }, [] { cfg.ddr2qx_cfg4_cmd = cfg.isddr = 1; }},
  {"-ddrqx_cfg1",     1, [](values v) { cfg.ddrqx_cfg1_cmd = cfg.isddr = 1; cfg._ddrqx_cfg1 = snum(v[0]); }, [] { cfg.ddrqx_cfg1_cmd = cfg.isddr = 1; }},
  {"-edac",           0, [](values) { cfg.edac = 1; }},
  {"-ft",             0, [](values) { cfg.doft = 1; }},
  {"-edac-clean",     4, [](values v) {
                           int32_t a = snum(v[0]), b = snum(v[1]), c = snum(v[2]), d = snum(v[3]);
                           cfg.edac_clean0 = a; cfg.edac_size0 = b; cfg.edac_clean1 = c; cfg.edac_size1 = d;
                           cfg.edac_clean_on = 1; }},
  {"-ftocram_edac",   0, [](values) { cfg.ftocram_edac_on = 1; }},
  {"-spimeas",        0, [](values) { cfg.spimeas = 1; }},
  {"-l1scrub",        1, [](values v) { cfg.l1scrubperiod = snum(v[0]); cfg.l1scrub = 1; }},
  {"-mp",             0, [](values) { cfg.mp = 1; }},
  {"-entry",          1, [](values v) { cfg.entry[0] = num(v[0]) & 0xFFFFFFFCu; cfg.entry0_set = 1; }},
  listopt("-mpentry", mpentry_list),
  {"-stack",          1, [](values v) { cfg.stack[0] = static_cast<int32_t>(num(v[0]) & 0xFFFFFFE0u); }},
  listopt("-mpstack", mpstack_list),
  {"-mpstart",        1, [](values v) { cfg.mpstart = num(v[0]); }},
  {"-mpirqsel",       2, [](values v) { add_mpirqsel(v); }},
  {"-dsustart",       1, [](values v) { cfg.dsu_start = num(v[0]); }},
  {"-dsutrace",       0, [](values) { cfg.enable_trace = 1; }},
  {"-dsubreak",       0, [](values) { cfg.dsubreak = 1; }},
  {"-nopnp",          0, [](values) { cfg.nopnp = 1; }},
  {"-pnp",            1, [](values v) { cfg.pnp = num(v[0]); }},
  {"-memc",           1, [](values v) { cfg.memcaddr = num(v[0]); }},
  {"-gpt",            1, [](values v) { cfg.gptaddr = num(v[0]); }},
  {"-intqx",          1, [](values v) { cfg.intqxaddr = num(v[0]); }},
  {"-nomsg",          0, [](values) { cfg.bmsg = 0; }},
  {"-noinit",         0, [](values) { cfg.noinit = 1; }},
  {"-bdinit",         0, [](values) { cfg.bdinit = 1; }},
  {"-ecos",           0, [](values) { cfg.ecos = 1; }},
  {"-ccprefix",       1, [](values v) { cfg.ccprefix = v[0]; cfg.ccprefixdo = 1; }},
  {"-qsvt",           0, [](values) { cfg.qsvt = 1; pass_on("-qsvt"); }},
  {"-checksvt",       0, [](values) { cfg.checksvt = 1; }},
  {"-mflat",          0, [](values) { cfg.multiflags |= MULTIFLAG_FLAT; pass_on("-mflat"); }},
  {"-msoft-float",    0, [](values) { cfg.multiflags |= MULTIFLAG_SOFT; pass_on("-msoft-float"); }},
};
// clang-format on

static_assert(std::size(option_table) == 92);

const option_row *find_option(std::string_view word) {
  for (const auto &row : option_table)
    if (row.word == word)
      return &row;
  return nullptr;
}

// One past the values of a list option at i whose count is `count`: up to
// count words after the count, a negative count taking none.
int list_end(int argc, int i, int32_t count) {
  const int first = i + 2;
  if (count <= 0)
    return first;
  return count < argc - first ? first + count : argc;
}

// A count, then up to count values. The count is judged on its final value,
// as a later option may set it again; values beyond the 16 that the array
// holds are read, not kept.
int list_step(const option_row &row, int argc, char **argv, int i) {
  const list_target &t = *row.list;
  if (i + 1 >= argc) {
    cfg.*t.count = 0;
    settled(t.what);
    return argc;
  }
  int32_t count = snum(argv[i + 1]);
  cfg.*t.count = count;
  static_assert(max_list == 16);
  judge(t.what, argv[i], argv[i + 1],
        count < 0 ? "a count of 0 to 16" : count > max_list ? "a count of at most 16" : nullptr);
  const int end = list_end(argc, i, count);
  for (int pos = i + 2, k = 0; pos < end; ++pos, ++k) {
    N v = num(argv[pos]);
    if (k < max_list)
      t.store(k, v);
  }
  return end;
}

// The conversion of parsevaluestr: true with the low 32 bits in `value`, or
// false with the conversion's error number (0 for a text that is not wholly
// a number) in `err`.
bool convert_value(const char *valuestr, uint32_t &value, int &err) {
  errno = 0;
  char *end = nullptr;
  unsigned long long v = std::strtoull(valuestr, &end, 0);
  err = errno;
  value = static_cast<uint32_t>(v);
  return err == 0 && *valuestr != '\0' && *end == '\0';
}

// Where the walk goes on after the list option at i, without applying it;
// when the walk would refuse the count or a value, `refused` is set and the
// position is that word's, where the walk ends.
int list_extent(int argc, char **argv, int i, bool &refused) {
  uint32_t v;
  int err;
  refused = false;
  if (i + 1 >= argc)
    return argc;
  if (!convert_value(argv[i + 1], v, err)) {
    refused = true;
    return i + 1;
  }
  const int end = list_end(argc, i, static_cast<int32_t>(v));
  for (int pos = i + 2; pos < end; ++pos)
    if (!convert_value(argv[pos], v, err)) {
      refused = true;
      return pos;
    }
  return end;
}

} // namespace

void prescan(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view w = argv[i];
    if (w.empty() || w[0] != '-')
      continue;
    if (w == "-nocomp")
      cfg.comp = 0;
    else if (const processor *p = find_processor(w))
      select_processor(*p);
  }
}

int option_step(int argc, char **argv, int i) {
  const option_row *row = find_option(argv[i]);
  if (!row) {
    pass_on(argv[i]);
    return i + 1;
  }
  int next;
  if (row->list) {
    next = list_step(*row, argc, argv, i);
  } else if (argc - (i + 1) < row->nvalues) {
    if (row->without)
      row->without();
    return i + 1;
  } else {
    row->set(argv + i + 1);
    if (row->nvalues <= 1)
      run.given[argv[i]] = row->nvalues == 1 ? argv[i + 1] : "";
    next = i + 1 + row->nvalues;
  }
  run.values.insert(run.values.end(), argv + i + 1, argv + next);
  return next;
}

run_files preview_walk(int argc, char **argv) {
  run_files f;
  const processor *named = nullptr, *walked = nullptr;
  for (int i = 1; i < argc; ++i)
    if (const processor *p = find_processor(argv[i]))
      named = p;
  for (int i = 1; i < argc;) {
    if (argv[i][0] != '-') {
      f.inputs.emplace_back(argv[i]);
      f.words.emplace_back(argv[i]);
      ++i;
      continue;
    }
    const option_row *row = find_option(argv[i]);
    int next;
    if (!row) {
      next = i + 1;
    } else if (row->list) {
      bool refused = false;
      next = list_extent(argc, argv, i, refused);
      if (refused) {
        // The walk ends at that word, after "xdump.s" is made. The word
        // itself is often a miscounted input, and whether a later word would
        // be a value or an input file the walk cannot tell, so each of them
        // that could name a file is taken for one. The values before it are
        // at stake only until the walk ends.
        f.words.insert(f.words.end(), argv + i + 1, argv + next + 1);
        for (int k = next + 1; k < argc; ++k)
          if (argv[k][0] != '-')
            f.words.emplace_back(argv[k]);
        f.values.clear();
        break;
      }
    } else if (argc - (i + 1) < row->nvalues) {
      next = i + 1;
    } else {
      if (row->word == "-o")
        f.ofile = argv[i + 1];
      f.bch8 |= row->word == "-bch8";
      f.bch8q |= row->word == "-bch8q";
      f.dump |= row->word == "-dump";
      if (const processor *p = find_processor(row->word))
        walked = p;
      next = i + 1 + row->nvalues;
    }
    f.values.insert(f.values.end(), argv + i + 1, argv + next);
    f.words.insert(f.words.end(), argv + i + 1, argv + next);
    i = next;
  }
  const processor *last = walked ? walked : named;
  f.koru = !last || last->koru;
  return f;
}

uint32_t parsevaluestr(const char *valuestr) {
  uint32_t value;
  int err;
  if (convert_value(valuestr, value, err))
    return value;

  char msg[256];
  std::snprintf(msg, sizeof msg, "Unable to parse value \"%s\"", valuestr);
  if (err != 0)
    fail(exit_status::failed, stderr, "%s: %s\n", msg, std::strerror(err));
  fail(exit_status::failed, stderr, "%s!\n", msg);
}

double parsereal(const char *valuestr) { return std::strtod(valuestr, nullptr); }

void check_limits() {
  if (!run.out_of_range.empty())
    fail(exit_status::failed, stderr, "%s\n", run.out_of_range.front().second.c_str());
  const uint32_t most = cfg.koru ? 0x1FFFFFFF : 0x07FFFFFF;
  if (cfg.baud < 1 || static_cast<uint32_t>(cfg.baud) > most)
    fail(exit_status::failed, stderr, "ERROR: -baud %u: allowed is 1 to %u for %s\n",
         static_cast<uint32_t>(cfg.baud), most, current_processor().name);
}

const char *given_value(std::string_view option) {
  auto it = run.given.find(option);
  return it == run.given.end() ? nullptr : it->second.c_str();
}
