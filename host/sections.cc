// The section writer: section blocks and the section table of "xdump.s". The
// table never holds more than 32 records: a 33rd section ends the run with
// status 3 before its record is made. A section that "xdump.s" cannot take
// ends the run once the section is written.
#include "sections.h"

#include "config.h"
#include "finish.h"
#include "lzss.h"
#include "outfile.h"
#include "romres.h"

#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

struct free_deleter {
  void operator()(void *p) const { std::free(p); }
};
using bytes_ptr = std::unique_ptr<unsigned char, free_deleter>;

constexpr int max_section_index = max_sections - 1;

// Two lower-case hexadecimal digits for every byte value.
struct hex_pairs {
  char pair[256][2];
  constexpr hex_pairs() : pair() {
    const char *digits = "0123456789abcdef";
    for (int i = 0; i < 256; ++i) {
      pair[i][0] = digits[i >> 4];
      pair[i][1] = digits[i & 15];
    }
  }
};
constexpr hex_pairs hex;

constexpr char word_prefix[] = "\t.word\t0x";
constexpr std::size_t prefix_len = sizeof word_prefix - 1;
constexpr std::size_t line_len = prefix_len + 8 + 1;

char *put_word(char *o, unsigned char b0, unsigned char b1, unsigned char b2, unsigned char b3) {
  std::memcpy(o, word_prefix, prefix_len);
  o += prefix_len;
  std::memcpy(o, hex.pair[b0], 2);
  std::memcpy(o + 2, hex.pair[b1], 2);
  std::memcpy(o + 4, hex.pair[b2], 2);
  std::memcpy(o + 6, hex.pair[b3], 2);
  o[8] = '\n';
  return o + 9;
}

// Writes a name between the double quotes of a ".string" line: backslash,
// double quote and control characters as a backslash and three octal digits,
// so the assembled bytes are exactly the name's.
void put_string(FILE *f, const char *s, std::size_t n) {
  std::fputs("\t.string\t\"", f);
  for (std::size_t k = 0; k < n; ++k) {
    unsigned char c = static_cast<unsigned char>(s[k]);
    if (c == '\\' || c == '"' || c < 0x20 || c == 0x7F)
      std::fprintf(f, "\\%03o", c);
    else
      std::fputc(c, f);
  }
  std::fputs("\"\n", f);
}

// Whether a first section at `section_address` switches the run to a
// ROM-resident image.
bool makes_rom(uint32_t section_address) {
  return section_address == 0 && !(cfg.sparckoru0 && !cfg.sparckoru0rom);
}

void romres_misplaced(uint32_t section_address) {
  if (section_address != 0 && cfg.romres)
    errorf("WARNING: Option -romres expects section address 0.\n");
}

// The first-section test: true when the section makes the run ROM-resident.
bool rom_switch(uint32_t section_address) {
  romres_misplaced(section_address);
  if (!makes_rom(section_address))
    return false;
  if (!cfg.romres)
    errorf("WARNING: Unexpected section address 0. Use -romres to create ROM resident image.\n");
  std::printf("Section in rom detected, switching off compression\n");
  cfg.comp = 0;
  run.flash = 1;
  return true;
}

[[noreturn]] void refuse_too_large(const char *section_name, int32_t section_size) {
  fail(exit_status::failed, stderr, "KILNFORGE2 ERROR: section %s is too large (%u bytes)\n",
       section_name, static_cast<uint32_t>(section_size));
}

} // namespace

int dumpsec(unsigned char *buf, uint32_t section_address, int32_t section_size,
            const char *section_name, FILE *dumpfile) {
  bytes_ptr contents(buf);
  if (run.secnum == 0 && rom_switch(section_address)) {
    ++run.secnum;
    return 0;
  }
  if (run.flash == 2) {
    romres_section(contents.get(), section_address, section_size, section_name);
    ++run.secnum;
    return 0;
  }
  if (run.flash == 1) {
    ++run.secnum;
    return 0;
  }
  if (section_too_large(section_size, cfg.comp))
    refuse_too_large(section_name, section_size);

  std::fputs("\t .text\n", dumpfile);
  checkseci(run.secnum);
  sectype &rec = run.secarr[run.secnum];
  rec.paddr = section_address;
  rec.len = static_cast<uint32_t>(section_size);
  rec.comp = static_cast<uint32_t>(cfg.comp);
  std::memset(rec.name, 0, sizeof rec.name);
  std::strncpy(rec.name, section_name, sizeof rec.name - 1);
  std::fprintf(dumpfile, "\n\t.global _section%1d\n", run.secnum);
  std::fprintf(dumpfile, "_section%1d:\n", run.secnum);
  ++run.secnum;

  if (cfg.comp == 1) {
    std::size_t n = static_cast<std::size_t>(section_size);
    bytes_ptr out(static_cast<unsigned char *>(std::malloc(n + n / 2 + 256)));
    if (!out)
      fail(exit_status::failed, stderr,
           "KILNFORGE2 ERROR: no memory to compress section %s (%d bytes)\n", section_name,
           section_size);
    int coded = lzss(contents.get(), out.get(), section_size, 1);
    dump(out.get(), coded + 13);
  } else {
    dump(contents.get(), section_size);
  }
  // A source that cannot take this section ends the walk here.
  check_output(dumpfile);
  check_output(run.dumpfile);
  return 0;
}

bool section_too_large(int32_t section_size, int comp) {
  // The coded length of a stream must fit the int the coder returns: a
  // stream is at most 13 + n + ceil(n / 8) bytes long.
  const int64_t worst = 13 + int64_t{section_size} + (int64_t{section_size} + 7) / 8;
  return section_size < 0 || (comp == 1 && worst > INT32_MAX);
}

writer_state writer_now() { return {run.secnum, run.flash, cfg.comp}; }

// Follows dumpsec step by step.
section_use forecast(writer_state &w, uint32_t section_address, int32_t section_size) {
  if (w.secnum == 0 && makes_rom(section_address)) {
    w.comp = 0;
    w.flash = 1;
    ++w.secnum;
    return section_use::unused;
  }
  if (w.flash == 1 || w.flash == 2) {
    ++w.secnum;
    return section_use::unused;
  }
  if (section_too_large(section_size, w.comp))
    return section_use::too_large;
  if (w.secnum > max_section_index)
    return section_use::last;
  ++w.secnum;
  return section_use::written;
}

bool section_wanted(uint32_t section_address, uint32_t section_size, const char *section_name) {
  writer_state w = writer_now();
  const int32_t size = static_cast<int32_t>(section_size);
  switch (forecast(w, section_address, size)) {
  case section_use::unused:
    return false;
  case section_use::too_large:
    // The warning of the first-section test comes first, as from dumpsec.
    if (run.secnum == 0)
      romres_misplaced(section_address);
    refuse_too_large(section_name, size);
  case section_use::written:
  case section_use::last:
    break;
  }
  return true;
}

void dump(const unsigned char *buffer, int count) {
  if (count <= 0)
    return;
  constexpr std::size_t lines_per_chunk = 4096;
  char chunk[lines_per_chunk * line_len];
  const std::size_t whole = static_cast<std::size_t>(count) / 4;
  std::size_t k = 0;
  while (k < whole) {
    std::size_t n = whole - k < lines_per_chunk ? whole - k : lines_per_chunk;
    char *o = chunk;
    for (const unsigned char *b = buffer + 4 * k, *e = b + 4 * n; b != e; b += 4)
      o = put_word(o, b[0], b[1], b[2], b[3]);
    std::fwrite(chunk, 1, static_cast<std::size_t>(o - chunk), run.dumpfile);
    k += n;
  }
  if (std::size_t rest = static_cast<std::size_t>(count) % 4) {
    unsigned char last[4] = {};
    std::memcpy(last, buffer + 4 * whole, rest);
    char *o = put_word(chunk, last[0], last[1], last[2], last[3]);
    std::fwrite(chunk, 1, static_cast<std::size_t>(o - chunk), run.dumpfile);
  }
}

void checkseci(int i) {
  if (i > max_section_index)
    fail(exit_status::too_many_sections, stderr,
         "KILNFORGE2 ERROR: illegal section number %d. %d is the max.\n", i, max_section_index);
}

void dumpsectable() {
  FILE *f = run.dumpfile;
  std::fputs("\n\t.text\n", f);
  std::fputs("\n\t.global filename\n", f);
  std::fputs("filename:\n", f);
  put_string(f, run.filename.c_str(), run.filename.size());
  std::fputs("\n\t.align 32\n", f);
  std::fputs("\t.global sections\n", f);
  std::fputs("sections:\n", f);
  for (int n = 0; n < run.secnum; ++n) {
    checkseci(n);
    const sectype &rec = run.secarr[n];
    std::fprintf(f, "\t.word\t0x%x\n", rec.paddr);
    std::fprintf(f, "\t.word\t_section%d\n", n);
    std::fprintf(f, "\t.word\t0x%x\n", rec.len);
    std::fprintf(f, "\t.word\t0x%x\n", rec.comp);
    std::size_t len = strnlen(rec.name, sizeof rec.name);
    if (len > 14) {
      char cut[16];
      std::memcpy(cut, rec.name, 12);
      std::memcpy(cut + 12, "...", 4);
      put_string(f, cut, 15);
    } else {
      put_string(f, rec.name, len);
    }
    std::fputs("\n\t.align 32\n", f);
  }
  std::fputs("\t.word\t0\n", f);
  std::fputs("\t.word\t0\n", f);
}
