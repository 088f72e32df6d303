// Reads bounded by what the run will use: a section the section writer will
// refuse as too large is refused from its header, before a byte of it is read;
// only the names of the sections taken are read from the name table, each up
// to its NUL; a pipe holds nothing twice and nothing that no later read needs.
// Every case runs on each kind of file; a regular file keeps the message it
// gives for a range past its end, which only its known size tells at once.
#include "infile.h"
#include "input_kinds.h"
#include "kiln_testing.h"
#include "loaders.h"
#include "sections.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <numeric>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using kt::bytes;
using inputs::load_from;
using inputs::others;

constexpr uint32_t two_gib = 0x80000000u;

// A regular file holding b, made sparse up to `length` bytes, so that it
// holds ranges its few real bytes only claim.
inputs::Source sparse_file(uint64_t length) {
  return {"regular file", [length](const bytes &b, inputs::fed &f, const std::string &tag) {
            std::string path = kt::temp_path(tag);
            kt::write_file(path, b);
            if (length > b.size() && truncate(path.c_str(), static_cast<off_t>(length)) != 0)
              return false;
            f.fp = std::fopen(path.c_str(), "rb");
            return f.fp != nullptr;
          }};
}

// A SPARC ELF file with the given sections laid out by hand: the header, the
// section headers at `shoff`, the name table at `strtab_at` (its header last,
// said to be `strtab_size` bytes long, or as long as `names`), and contents
// wherever given. No program headers: sections go at their own addresses.
struct hand_section {
  uint32_t name, addr, off, size;
  uint32_t type = 1, flags = 2 | 4; // PROGBITS, ALLOC
};
struct hand_elf {
  uint32_t shoff;
  uint32_t strtab_at;
  std::string names;
  std::vector<hand_section> secs;
  std::vector<std::pair<uint32_t, bytes>> contents;
  uint32_t strtab_size = 0xFFFFFFFFu; // as long as `names`
};

bytes build(const hand_elf &h) {
  bytes b(52, 0);
  b[0] = 0x7F, b[1] = 'E', b[2] = 'L', b[3] = 'F', b[4] = 1, b[5] = 2, b[6] = 1;
  kt::put16(b, 16, 2);
  kt::put16(b, kt::e_machine, 2);
  kt::put32(b, kt::e_entry, 0x40000000);
  kt::put32(b, kt::e_shoff, h.shoff);
  kt::put16(b, kt::e_shentsize, 40);
  const uint16_t nsec = static_cast<uint16_t>(h.secs.size() + 2);
  kt::put16(b, kt::e_shnum, nsec);
  kt::put16(b, kt::e_shstrndx, static_cast<uint16_t>(nsec - 1));
  auto put = [&](uint32_t at, const bytes &p) {
    if (b.size() < at + p.size())
      b.resize(at + p.size(), 0);
    std::copy(p.begin(), p.end(), b.begin() + at);
  };
  bytes sh(40u * nsec, 0);
  for (std::size_t i = 0; i <= h.secs.size(); ++i) {
    const bool strtab = i == h.secs.size();
    const hand_section s = strtab ? hand_section{0, 0, h.strtab_at,
                                                 h.strtab_size == 0xFFFFFFFFu
                                                     ? static_cast<uint32_t>(h.names.size())
                                                     : h.strtab_size,
                                                 3, 0}
                                  : h.secs[i];
    const std::size_t at = 40 * (i + 1);
    kt::put32(sh, at + kt::sh_name, s.name);
    kt::put32(sh, at + kt::sh_type, s.type);
    kt::put32(sh, at + kt::sh_flags, s.flags);
    kt::put32(sh, at + kt::sh_addr, s.addr);
    kt::put32(sh, at + kt::sh_offset, s.off);
    kt::put32(sh, at + kt::sh_size, s.size);
  }
  put(h.shoff, sh);
  put(h.strtab_at, bytes(h.names.begin(), h.names.end()));
  for (const auto &[at, p] : h.contents)
    put(at, p);
  return b;
}

// ---- sections too large ----

// A small ELF file with ".text" of 16 real bytes at `addr`, then ".data" of 8;
// `text_size` and `data_size` are what their headers then claim.
bytes elf_claiming(uint32_t addr, uint32_t text_size, uint32_t data_size = 8) {
  kt::elf_image img = kt::build_elf({{".text", addr, kt::iota_bytes(16)},
                                     {".data", addr + 0x10000, kt::iota_bytes(8)}},
                                    {}, 0x40000000);
  kt::put32(img.b, img.sh(1, kt::sh_size), text_size);
  kt::put32(img.b, img.sh(2, kt::sh_size), data_size);
  return img.b;
}

// An a.out file with 16 real bytes of text and 8 of data, and the sizes its
// header then claims.
bytes aout_claiming(uint32_t entry, uint32_t text_size, uint32_t data_size) {
  bytes b = kt::build_aout(kt::iota_bytes(16), kt::iota_bytes(8), entry);
  kt::put32(b, 4, text_size);
  kt::put32(b, 8, data_size);
  return b;
}

const std::string not_elf = "input is a not a valid ELF file!\n";
const std::string not_aout = "input is a not a valid aout file!\n";
std::string too_large(const char *name, uint32_t size) {
  return "KILNFORGE2 ERROR: section " + std::string(name) + " is too large (" +
         std::to_string(size) + " bytes)\n";
}
const std::string misplaced = "WARNING: Option -romres expects section address 0.\n";
const std::string rom = "Section in rom detected, switching off compression\n";
const std::string aout_lines = "section: .text at 0x40000000, size -2147483648 bytes\n"
                               "section: .data at 0xc0000000, size 8 bytes\n"
                               "section: .bss  at 0xc0000008, size 0 bytes\n";

struct TooLarge {
  const char *what;
  std::function<bytes()> file;
  uint64_t holds;                 // the regular file is made this long (0: as built)
  std::function<void()> options;  // set after the fresh run
  kt::outcome regular, others;    // standard output with -v
  int secnum_regular = 0, secnum_others = 0; // sections handed over
};

const TooLarge too_large_cases[] = {
    {"2 GiB .text that the file holds", [] { return elf_claiming(0x40000000, two_gib); },
     uint64_t{two_gib} + 4096, nullptr,
     {1, "section: .text at 0x40000000, size -2147483648 bytes\n", too_large(".text", two_gib)},
     {1, "section: .text at 0x40000000, size -2147483648 bytes\n", too_large(".text", two_gib)}},
    {"2 GiB .text past the end of a regular file: its short read first",
     [] { return elf_claiming(0x40000000, two_gib); }, 0, nullptr,
     {1, "section: .text at 0x40000000, size -2147483648 bytes\n", not_elf},
     {1, "section: .text at 0x40000000, size -2147483648 bytes\n", too_large(".text", two_gib)}},
    {"too large only for a compressed stream", [] { return elf_claiming(0x40000000, 1908874342); },
     uint64_t{1908874342} + 4096, nullptr,
     {1, "section: .text at 0x40000000, size 1908874342 bytes\n", too_large(".text", 1908874342)},
     {1, "section: .text at 0x40000000, size 1908874342 bytes\n", too_large(".text", 1908874342)}},
    {"uncompressed, the same size is read", [] { return elf_claiming(0x40000000, 1908874342); }, 0,
     [] { cfg.comp = 0; },
     {1, "section: .text at 0x40000000, size 1908874342 bytes\n", not_elf},
     {1, "section: .text at 0x40000000, size 1908874342 bytes\n", not_elf}},
    {"the second section, after the first is written",
     [] { return elf_claiming(0x40000000, 16, 0xFFFFFFF0u); }, uint64_t{0xFFFFFFF0u} + 4096,
     [] { cfg.comp = 0; },
     {1,
      "section: .text at 0x40000000, size 16 bytes\n"
      "section: .data at 0x40010000, size -16 bytes\n",
      too_large(".data", 0xFFFFFFF0u)},
     {1,
      "section: .text at 0x40000000, size 16 bytes\n"
      "section: .data at 0x40010000, size -16 bytes\n",
      too_large(".data", 0xFFFFFFF0u)},
     1, 1},
    {"-romres and not at 0: the writer's warning first",
     [] { return elf_claiming(0x40000000, two_gib); }, 0, [] { cfg.romres = 1; },
     {1, "section: .text at 0x40000000, size -2147483648 bytes\n", not_elf},
     {1, "section: .text at 0x40000000, size -2147483648 bytes\n",
      misplaced + too_large(".text", two_gib)}},
    {"-romres, the file holding it", [] { return elf_claiming(0x40000000, two_gib); },
     uint64_t{two_gib} + 4096, [] { cfg.romres = 1; },
     {1, "section: .text at 0x40000000, size -2147483648 bytes\n",
      misplaced + too_large(".text", two_gib)},
     {1, "section: .text at 0x40000000, size -2147483648 bytes\n",
      misplaced + too_large(".text", two_gib)}},
    // A ROM-resident image never reads its sections, and never refuses them
    // for their size; they must only be there.
    {"ROM-resident, the file holding its 2 GiB", [] { return elf_claiming(0, two_gib, two_gib); },
     uint64_t{two_gib} * 2, [] { cfg.romres = 1; },
     {-1, "section: .text at 0x0, size -2147483648 bytes\n" + rom +
              "section: .data at 0x10000, size -2147483648 bytes\n", ""},
     {1, "section: .text at 0x0, size -2147483648 bytes\n", not_elf},
     2, 0},
    {"a.out: 2 GiB of text that the file holds",
     [] { return aout_claiming(0x40000000, two_gib, 8); },
     uint64_t{two_gib} + 4096, nullptr,
     {1, aout_lines, too_large(".text", two_gib)}, {1, aout_lines, too_large(".text", two_gib)}},
    {"a.out: 2 GiB of text past the end of a regular file",
     [] { return aout_claiming(0x40000000, two_gib, 8); }, 0, nullptr,
     {1, aout_lines + "file read error\n", not_aout}, {1, aout_lines, too_large(".text", two_gib)}},
    {"a.out: data too large after the text is written",
     [] { return aout_claiming(0x40000000, 16, two_gib); }, uint64_t{two_gib} + 4096,
     [] { cfg.comp = 0; },
     {1,
      "section: .text at 0x40000000, size 16 bytes\nsection: .data at 0x40000010, size "
      "-2147483648 bytes\nsection: .bss  at 0xc0000010, size 0 bytes\n",
      too_large(".data", two_gib)},
     {1,
      "section: .text at 0x40000000, size 16 bytes\nsection: .data at 0x40000010, size "
      "-2147483648 bytes\nsection: .bss  at 0xc0000010, size 0 bytes\n",
      too_large(".data", two_gib)},
     1, 1},
    {"a.out: ROM-resident text is only looked for",
     [] { return aout_claiming(0, two_gib, 8); }, 0, nullptr,
     {1,
      "section: .text at 0x00000000, size -2147483648 bytes\nsection: .data at 0x80000000, size "
      "8 bytes\nsection: .bss  at 0x80000008, size 0 bytes\nfile read error\n",
      not_aout},
     {1,
      "section: .text at 0x00000000, size -2147483648 bytes\nsection: .data at 0x80000000, size "
      "8 bytes\nsection: .bss  at 0x80000008, size 0 bytes\nfile read error\n",
      not_aout}},
};

// Loads `b` from `src` and compares what the run printed, its status and the
// sections it counted with `want`; 0 when the kind of file declined the
// input, 1 when it was compared.
int expect_load(const std::string &what, const inputs::Source &src, const bytes &b,
                const std::string &tag, const std::function<void()> &options,
                const kt::outcome &want, int secnum) {
  auto got = load_from(src, b, 1, tag, options);
  if (!got)
    return 0;
  EXPECT_EQ(got->o.status, want.status) << what << " as " << src.what;
  EXPECT_EQ(got->o.out, want.out) << what << " as " << src.what;
  EXPECT_EQ(got->o.err, want.err) << what << " as " << src.what;
  EXPECT_EQ(got->secnum, secnum) << what << " as " << src.what;
  return 1;
}

TEST(SectionsTooLarge, RefusedFromTheirHeaderOnEveryKindOfFile) {
  std::signal(SIGPIPE, SIG_IGN);
  int k = 0;
  for (const auto &c : too_large_cases) {
    const bytes b = c.file();
    auto check = [&](const inputs::Source &src, const kt::outcome &want, int secnum) {
      return expect_load(c.what, src, b, "large" + std::to_string(k++), c.options, want, secnum);
    };
    check(sparse_file(c.holds), c.regular, c.secnum_regular);
    int compared = 0;
    for (const auto &src : others)
      compared += check(src, c.others, c.secnum_others);
    EXPECT_GE(compared, 4) << c.what;
  }
}

// ---- section names ----

// Names that share their bytes: ".text.data" holds ".data" and "data"; two
// sections name the same offset; they are looked up in another order than
// the headers'.
const std::string shared_names = std::string("\0.text.data\0.rodata\0", 20);
const std::vector<hand_section> shared_secs = {
    {6, 0x40000000, 0, 4}, // .data
    {1, 0x40000010, 0, 4}, // .text.data
    {12, 0x40000020, 0, 4}, // .rodata
    {7, 0x40000030, 0, 4}, // data
    {6, 0x40000040, 0, 4}, // .data again
};
const char *shared_lines = "section: .data at 0x40000000, size 4 bytes\n"
                           "section: .text.data at 0x40000010, size 4 bytes\n"
                           "section: .rodata at 0x40000020, size 4 bytes\n"
                           "section: data at 0x40000030, size 4 bytes\n"
                           "section: .data at 0x40000040, size 4 bytes\n";

// The same file in three layouts: the names before the section headers (kept
// while the headers are read), after them (read on), and after the contents
// too (read on past bytes that are kept for later).
hand_elf laid_out(int layout, std::string names = shared_names,
                  std::vector<hand_section> secs = shared_secs) {
  hand_elf h{};
  h.names = names;
  h.secs = secs;
  const uint32_t table = 40u * static_cast<uint32_t>(secs.size() + 2);
  uint32_t contents;
  switch (layout) {
  case 0:
    h.strtab_at = 64, h.shoff = 1024, contents = 2048;
    break;
  case 1:
    h.shoff = 64, h.strtab_at = 64 + table + 100, contents = 2048;
    break;
  default:
    h.shoff = 64, contents = 128 * 1024, h.strtab_at = 300 * 1024;
    break;
  }
  for (std::size_t i = 0; i < h.secs.size(); ++i) {
    h.secs[i].off = contents + 16 * static_cast<uint32_t>(i);
    h.contents.push_back(
        {h.secs[i].off, kt::iota_bytes(h.secs[i].size, static_cast<uint8_t>(i * 16))});
  }
  return h;
}

struct Names {
  const char *what;
  std::function<bytes()> file;
  kt::outcome regular, others;
  int secnum_regular, secnum_others;
};

const std::string outside = "section header: name outside string tab\n";
const std::string tab_error = "string tab: file read error\n";

Names names_case(const char *what, int layout) {
  return {what, [layout] { return build(laid_out(layout)); }, {-1, shared_lines, ""},
          {-1, shared_lines, ""}, 5, 5};
}

const Names name_cases[] = {
    names_case("shared and overlapping names, the names before the headers", 0),
    names_case("shared and overlapping names, the names after the headers", 1),
    names_case("shared and overlapping names, the names after the contents", 2),
    {"a name without a NUL before the table's end",
     [] {
       hand_elf h = laid_out(1, shared_names + ".tail");
       h.secs[3].name = 20;
       return build(h);
     },
     {1, "section: .data at 0x40000000, size 4 bytes\nsection: .text.data at 0x40000010, size 4 "
         "bytes\nsection: .rodata at 0x40000020, size 4 bytes\n" + outside, not_elf},
     {1, "section: .data at 0x40000000, size 4 bytes\nsection: .text.data at 0x40000010, size 4 "
         "bytes\nsection: .rodata at 0x40000020, size 4 bytes\n" + outside, not_elf},
     3, 3},
    {"a name offset past the table's end",
     [] {
       hand_elf h = laid_out(2);
       h.secs[0].name = 20;
       return build(h);
     },
     {1, outside, not_elf}, {1, outside, not_elf}, 0, 0},
    // Only a file of known size tells at once that the table reaches past the
    // end; the others learn it where a name runs into the end.
    {"a name past the end of the bytes",
     [] {
       hand_elf h = laid_out(2, shared_names + ".cut");
       h.strtab_size = 64 * 1024;
       h.secs[4].name = 20;
       return build(h); // ".cut" runs into the end of the bytes
     },
     {1, tab_error, not_elf},
     {1, "section: .data at 0x40000000, size 4 bytes\nsection: .text.data at 0x40000010, size 4 "
         "bytes\nsection: .rodata at 0x40000020, size 4 bytes\nsection: data at 0x40000030, size 4 "
         "bytes\n" + tab_error, not_elf},
     0, 4},
    {"an empty table", [] {
       hand_elf h = laid_out(1);
       h.strtab_size = 0;
       return build(h);
     },
     {1, tab_error, not_elf}, {1, tab_error, not_elf}, 0, 0},
};

TEST(SectionNames, OnlyTheNamesTakenEachUpToItsNul) {
  std::signal(SIGPIPE, SIG_IGN);
  int k = 0;
  for (const auto &c : name_cases) {
    const bytes b = c.file();
    auto check = [&](const inputs::Source &src, const kt::outcome &want, int secnum) {
      return expect_load(c.what, src, b, "names" + std::to_string(k++), [] { cfg.comp = 0; }, want,
                         secnum);
    };
    check(inputs::regular, c.regular, c.secnum_regular);
    int compared = 0;
    for (const auto &src : others)
      compared += check(src, c.others, c.secnum_others);
    EXPECT_GE(compared, 3) << c.what;
  }
}

// 65535 section headers all naming places inside one long name: it is read
// once and its bytes are shared, whatever the order of the offsets. The 33rd
// section ends the run.
TEST(SectionNames, ManyNamesInsideOneLongName) {
  std::signal(SIGPIPE, SIG_IGN);
  const std::size_t long_len = 256 * 1024;
  std::string names(1, '\0');
  for (std::size_t i = 0; i < long_len; ++i)
    names += static_cast<char>('a' + i % 26);
  names += '\0';
  std::vector<hand_section> secs(65533);
  for (std::size_t i = 0; i < secs.size(); ++i)
    secs[i] = {static_cast<uint32_t>(1 + (i * 7919) % long_len), 0x40000000, 0, 4};
  hand_elf h{};
  h.shoff = 64;
  h.names = names;
  h.strtab_at = 64 + 40 * 65535;
  h.contents.push_back({h.strtab_at + static_cast<uint32_t>(names.size()), kt::iota_bytes(4)});
  for (auto &s : secs)
    s.off = h.strtab_at + static_cast<uint32_t>(names.size());
  h.secs = secs;
  const bytes b = build(h);
  int k = 0;
  auto check = [&](const inputs::Source &src) {
    auto got = load_from(src, b, 0, "many" + std::to_string(k++), [] { cfg.comp = 0; });
    if (!got)
      return;
    EXPECT_EQ(got->o.status, 3) << src.what;
    EXPECT_EQ(got->o.err, "KILNFORGE2 ERROR: illegal section number 32. 31 is the max.\n")
        << src.what;
    for (int n = 0; n < 32; ++n)
      EXPECT_EQ(std::string(run.secarr[n].name), names.substr(secs[n].name, 15)) << src.what;
  };
  check(inputs::regular);
  for (const auto &src : others)
    check(src);
}

// ---- what a pipe keeps ----

// A stream that cannot seek over bytes in memory.
struct pipe_view {
  FILE *fp;
  explicit pipe_view(const bytes &b) {
    fp = fopencookie(new inputs::memsrc{b}, "rb", inputs::mem_io(false));
  }
  ~pipe_view() { std::fclose(fp); }
};

bytes pattern(std::size_t n) {
  bytes b(n);
  for (std::size_t i = 0; i < n; ++i)
    b[i] = static_cast<uint8_t>(i * 131 + i / 256);
  return b;
}

bytes part(const bytes &b, std::size_t off, std::size_t n) {
  return bytes(b.begin() + static_cast<std::ptrdiff_t>(off),
               b.begin() + static_cast<std::ptrdiff_t>(off + n));
}

bytes fetched(infile &in, uint64_t off, uint64_t n) {
  bytes_ptr buf;
  EXPECT_EQ(in.fetch(off, n, buf), infile::got::ok) << off;
  return buf ? bytes(buf.get(), buf.get() + n) : bytes{};
}

// Everything passed is kept until the ranges are named; then only the bytes
// inside them, each released once fetched and needed by no other range.
TEST(PipeKeeps, OnlyTheRangesStillToBeRead) {
  const bytes b = pattern(400000);
  pipe_view p(b);
  infile in(p.fp);
  unsigned char head[52];
  ASSERT_TRUE(in.read(0, head, sizeof head));
  ASSERT_TRUE(in.read(200000, head, 10));
  EXPECT_EQ(in.kept(), 200010u);

  in.keep_only({{1000, 3000}, {150000, 180000}, {160000, 170000}, {350000, 360000}});
  EXPECT_EQ(in.kept(), 2000u + 30000u);
  EXPECT_EQ(fetched(in, 1000, 2000), part(b, 1000, 2000));
  EXPECT_EQ(in.kept(), 30000u);
  // Overlapping ranges: the bytes both need stay for the second.
  EXPECT_EQ(fetched(in, 150000, 30000), part(b, 150000, 30000));
  EXPECT_EQ(in.kept(), 10000u);
  EXPECT_EQ(fetched(in, 160000, 10000), part(b, 160000, 10000));
  EXPECT_EQ(in.kept(), 0u);
  // Ahead: read straight into the buffer; what lies between is not kept.
  const std::size_t peak = in.kept_peak();
  EXPECT_EQ(fetched(in, 350000, 10000), part(b, 350000, 10000));
  EXPECT_EQ(in.kept(), 0u);
  EXPECT_EQ(in.kept_peak(), peak);
  EXPECT_EQ(in.present(370000, 30000), infile::got::ok);
  EXPECT_EQ(in.present(399999, 2), infile::got::short_read);
  EXPECT_EQ(in.kept_peak(), peak);
}

// A range ahead whose end reaches into another range keeps the other's bytes.
TEST(PipeKeeps, BytesOfAnotherRangeReadOnTheWay) {
  const bytes b = pattern(300000);
  pipe_view p(b);
  infile in(p.fp);
  in.keep_only({{100000, 250000}, {200000, 210000}, {20000, 30000}});
  EXPECT_EQ(fetched(in, 100000, 150000), part(b, 100000, 150000));
  EXPECT_EQ(in.kept(), 10000u + 10000u);
  EXPECT_EQ(fetched(in, 20000, 10000), part(b, 20000, 10000));
  EXPECT_EQ(fetched(in, 200000, 10000), part(b, 200000, 10000));
  EXPECT_EQ(in.kept(), 0u);
}

// Texts read on a pipe in ascending order, several in one piece: what follows
// a NUL is still there for the next, even when none of it is kept.
TEST(PipeKeeps, TextsAfterOneAnother) {
  bytes b(200000, 'x');
  for (std::size_t at : {100u, 110u, 65530u, 65540u, 131072u})
    b[at] = 0;
  pipe_view p(b);
  infile in(p.fp);
  in.keep_ahead({});
  struct {
    uint64_t off, end;
    infile::text how;
    std::size_t len;
  } texts[] = {
      {95, 200000, infile::text::whole, 5},
      {101, 200000, infile::text::whole, 9},
      {111, 200000, infile::text::whole, 65419},
      {65531, 200000, infile::text::whole, 9},
      {65541, 131000, infile::text::cut, 65459},
      {131073, 300000, infile::text::short_read, 68927},
  };
  for (const auto &t : texts) {
    std::string s;
    EXPECT_EQ(in.read_text(t.off, t.end, s), t.how) << t.off;
    EXPECT_EQ(s, std::string(t.len, 'x')) << t.off;
  }
  EXPECT_EQ(in.kept(), 0u);
}

// A claim far beyond the bytes never gets a buffer of its size: the read
// ends short, not for want of memory.
TEST(PipeKeeps, ClaimsBeyondTheBytes) {
  std::signal(SIGPIPE, SIG_IGN);
  const bytes b = pattern(5000);
  for (const auto &src : others) {
    inputs::fed f;
    if (!src.open(b, f, "claims"))
      continue;
    infile in(f.fp);
    EXPECT_FALSE(in.known_short(0, uint64_t{1} << 40)) << src.what;
    bytes_ptr buf;
    EXPECT_EQ(in.fetch(100, uint64_t{1} << 40, buf), infile::got::short_read) << src.what;
    EXPECT_EQ(in.present(100, uint64_t{1} << 40), infile::got::short_read) << src.what;
  }
  pipe_view p(b);
  infile in(p.fp);
  EXPECT_FALSE(in.known_short(0, uint64_t{1} << 40));
  const std::string path = kt::temp_path("sized");
  kt::write_file(path, b);
  FILE *fp = std::fopen(path.c_str(), "rb");
  infile sized(fp);
  EXPECT_TRUE(sized.known_short(0, 5001));
  EXPECT_FALSE(sized.known_short(0, 5000));
  EXPECT_TRUE(sized.known_short(4999, uint64_t{1} << 63));
  std::fclose(fp);
}

// The ELF reader on a pipe: what it holds besides the sections it hands over.
// With the headers and names first, nothing but them is ever kept; with them
// last, every byte before them is kept until they are read (no reader can
// know sooner which are needed) and released as the sections are read. Both
// load exactly as the regular file does.
TEST(PipeKeeps, TheElfReaderKeepsNoMoreThanItsStepsNeed) {
  auto file = [](bool headers_first) {
    hand_elf h{};
    h.names = std::string("\0.text\0.comment\0.data\0", 22);
    const uint32_t base = headers_first ? 4096 : 1024;
    h.secs = {{1, 0x40000000, base, 1 << 20},
              {7, 0, base + (1 << 20), 1 << 20, 1, 0},
              {16, 0x40200000, base + (2 << 20), 256 << 10}};
    h.contents = {{base, pattern(1 << 20)},
                  {base + (1 << 20), bytes(1 << 20, 0xcc)},
                  {base + (2 << 20), pattern(256 << 10)}};
    const uint32_t end = base + (2 << 20) + (256 << 10);
    h.shoff = headers_first ? 64 : end;
    h.strtab_at = headers_first ? 512 : end + 1024;
    return build(h);
  };
  for (bool headers_first : {true, false}) {
    const bytes b = file(headers_first);
    auto want = load_from(inputs::regular, b, 1, "keeps", [] { cfg.comp = 0; });
    ASSERT_TRUE(want);
    pipe_view p(b);
    kt::fresh_run();
    cfg.verbose = 1;
    cfg.comp = 0;
    infile in(p.fp);
    load_result r{};
    auto o = kt::capture([&] { r = read_elf(in, run.dumpfile); });
    EXPECT_EQ(r.status, load_status::ok) << headers_first;
    EXPECT_EQ(o.out, want->o.out) << headers_first;
    EXPECT_TRUE(kt::dump_text() == want->dump) << headers_first;
    EXPECT_EQ(in.kept(), 0u) << headers_first;
    if (headers_first)
      EXPECT_LT(in.kept_peak(), 4096u);
    else
      EXPECT_LE(in.kept_peak(), b.size());
  }
}

} // namespace
