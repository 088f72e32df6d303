// The section writer: section blocks and the section table of "xdump.s", the
// switch to a ROM-resident image, the limit of 32 sections, and names written
// so that the assembled table holds exactly their bytes.
#include "kiln_testing.h"
#include "sections.h"

#include <cstdlib>
#include <cstring>

namespace {

using kt::bytes;

// Copies the bytes into a fresh heap buffer that is handed to dumpsec and never freed by the test;
// an empty section still asks malloc for one byte, so the pointer passed on is never the result of
// a zero-size request.
unsigned char *owned(const bytes &b) {
  auto *p = static_cast<unsigned char *>(std::malloc(b.size() ? b.size() : 1));
  if (!b.empty())
    std::memcpy(p, b.data(), b.size());
  return p;
}

// Writes one section through dumpsec into the run's dump file; the byte count is narrowed to
// int32_t, the type dumpsec takes its size in.
void section(const bytes &b, uint32_t addr, const char *name) {
  dumpsec(owned(b), addr, static_cast<int32_t>(b.size()), name, run.dumpfile);
}

// The label block that precedes each section's words in the dump, here with the section number
// used as its label suffix.
std::string block(int n) {
  return "\t .text\n\n\t.global _section" + std::to_string(n) + "\n_section" + std::to_string(n) +
         ":\n";
}

// With compression off, bytes become big-endian words, and a trailing part word is padded with
// zeros: five bytes give 0x01020304 and 0x05000000. An empty section gets its label block but no
// words.
TEST(Dumpsec, PlainSectionsAsWordLines) {
  kt::fresh_run();
  cfg.comp = 0;
  section({1, 2, 3, 4, 5}, 0x40000000, ".text");
  section({}, 0x40000010, ".data");
  section({0xde, 0xad, 0xbe, 0xef, 0, 0x0a, 0xff, 0x10}, 0x40000020, ".rodata");
  EXPECT_EQ(kt::dump_text(), block(0) + "\t.word\t0x01020304\n\t.word\t0x05000000\n" + block(1) +
                                 block(2) + "\t.word\t0xdeadbeef\n\t.word\t0x000aff10\n");
  ASSERT_EQ(run.secnum, 3);
  EXPECT_EQ(run.secarr[0].paddr, 0x40000000u);
  EXPECT_EQ(run.secarr[0].len, 5u);
  EXPECT_EQ(run.secarr[0].comp, 0u);
  EXPECT_EQ(run.secarr[0].raddr, 0u);
  EXPECT_STREQ(run.secarr[1].name, ".data");
  EXPECT_EQ(run.secarr[1].len, 0u);
}

// Compression is left at the fresh run's setting here, which the expected output shows to be on.
// Even an empty section gets a stream of several words. The record keeps the uncompressed length 3
// and flags comp 1.
TEST(Dumpsec, CompressedSectionsAsStreams) {
  kt::fresh_run();
  section({}, 0x40000000, ".data");
  section({'a', 'b', 'c'}, 0x40001000, ".text");
  EXPECT_EQ(kt::dump_text(), block(0) +
                                 "\t.word\t0xaa45ff00\n\t.word\t0x00000000\n\t.word\t0x00000000\n"
                                 "\t.word\t0x55000000\n" +
                                 block(1) +
                                 "\t.word\t0xaa459f00\n\t.word\t0x00000004\n\t.word\t0x00000003\n"
                                 "\t.word\t0x07616263\n\t.word\t0x55000000\n");
  EXPECT_EQ(run.secarr[1].len, 3u);
  EXPECT_EQ(run.secarr[1].comp, 1u);
}

// The record name is 16 bytes: at most 15 characters and a NUL, and a shorter name is zero-padded
// to the end.
TEST(Dumpsec, RecordNameKeepsFifteenCharacters) {
  kt::fresh_run();
  section({1}, 0x100, ".a_very_long_section_name");
  EXPECT_EQ(std::string(run.secarr[0].name, 16), std::string(".a_very_long_se\0", 16));
  section({1}, 0x100, ".x");
  EXPECT_EQ(std::string(run.secarr[1].name, 16), std::string(".x", 2) + std::string(14, '\0'));
}

// Sections 0 to 31 fill the table. The 33rd still gets the first line of a label block before the
// run ends with status 3. checkseci accepts 31 and ends the run for 40.
TEST(Dumpsec, ThirtyTwoSectionsAndNoMore) {
  kt::fresh_run();
  for (int i = 0; i < 32; ++i)
    section({uint8_t(i)}, 0x40000000u + 16u * i, ".s");
  EXPECT_EQ(run.secnum, 32);
  std::string before = kt::dump_text();
  EXPECT_NE(before.find("_section31:\n"), std::string::npos);
  auto o = kt::capture([] { section({1, 2}, 0x50000000, ".over"); });
  EXPECT_EQ(o.status, 3);
  EXPECT_EQ(o.err, "KILNFORGE2 ERROR: illegal section number 32. 31 is the max.\n");
  EXPECT_EQ(kt::dump_text(), before + "\t .text\n");
  checkseci(31);
  EXPECT_EQ(kt::capture([] { checkseci(40); }).status, 3);
}

// -5 taken as an unsigned 32-bit count is 2^32 - 5 = 4294967291, which is the size the message
// reports. Since the run ends with status 1, the null buffer is never read.
TEST(Dumpsec, RefusesSizesBeyondSigned32Bits) {
  kt::fresh_run();
  auto o = kt::capture([] { dumpsec(nullptr, 0x40000000, -5, ".huge", run.dumpfile); });
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "KILNFORGE2 ERROR: section .huge is too large (4294967291 bytes)\n");
}

// A section whose coded stream could outgrow the coder's int length is refused
// before any compression: the smallest such size is 1908874342 bytes.
TEST(Dumpsec, RefusesSectionsWhoseStreamCouldOverflow) {
  // The size is refused by its value alone, so the null buffer is never read.
  kt::fresh_run();
  auto o = kt::capture([] { dumpsec(nullptr, 0x40000000, 1908874342, ".big", run.dumpfile); });
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "KILNFORGE2 ERROR: section .big is too large (1908874342 bytes)\n");
}

// The first section of the run decides between a normal and a ROM-resident
// image.
TEST(Dumpsec, FirstSectionAtZero) {
  // Only a first section at address 0 switches the run to a ROM-resident image (flash 1,
  // compression off, nothing dumped), unless -sparckoru0 is given without -sparckoru0rom. A zero
  // address without -romres warns. With -romres, a first section elsewhere warns and writes a
  // normal image.
  const std::string warn0 =
      "WARNING: Unexpected section address 0. Use -romres to create ROM resident image.\n";
  const std::string warnres = "WARNING: Option -romres expects section address 0.\n";
  const std::string rom = "Section in rom detected, switching off compression\n";
  struct Case {
    const char *what;
    int romres, sparckoru0, sparckoru0rom;
    uint32_t first;
    std::string err, out;
    int flash;
  } cases[] = {
      {"no options", 0, 0, 0, 0, warn0, rom, 1},
      {"-romres", 1, 0, 0, 0, "", rom, 1},
      {"-romres, not at 0", 1, 0, 0, 0x40000000, warnres, "", 0},
      {"-sparckoru0", 0, 1, 0, 0, "", "", 0},
      {"-sparckoru0rom", 0, 1, 1, 0, warn0, rom, 1},
      {"-sparckoru0 -romres", 1, 1, 0, 0, "", "", 0},
      {"normal", 0, 0, 0, 0x40000000, "", "", 0},
  };
  for (const auto &c : cases) {
    kt::fresh_run();
    cfg.romres = c.romres;
    cfg.sparckoru0 = c.sparckoru0;
    cfg.sparckoru0rom = c.sparckoru0rom;
    auto o = kt::capture([&] {
      section({1, 2, 3, 4}, c.first, ".text");
      section({5, 6, 7, 8}, 0, ".data"); // never a switch: not the first
    });
    EXPECT_EQ(o.status, -1) << c.what;
    EXPECT_EQ(o.err, c.err) << c.what;
    EXPECT_EQ(o.out, c.out) << c.what;
    EXPECT_EQ(run.flash, c.flash) << c.what;
    EXPECT_EQ(run.secnum, 2) << c.what;
    // In a ROM-resident image neither section writes text, yet both are still counted.
    if (c.flash) {
      EXPECT_EQ(cfg.comp, 0) << c.what;
      EXPECT_EQ(kt::dump_text(), "") << c.what;
    } else {
      EXPECT_EQ(cfg.comp, 1) << c.what;
      EXPECT_EQ(run.secarr[0].paddr, c.first) << c.what;
      EXPECT_EQ(run.secarr[1].paddr, 0u) << c.what;
      EXPECT_EQ(run.secarr[1].comp, 1u) << c.what;
    }
  }
}

// Every started group of four bytes gives one line, with zeros past count. Counts of 0 or -4 write
// nothing, and 5 gives two lines, the second holding b[4] and three zero bytes. All calls append
// to one dump, checked once at the end.
TEST(Dump, WordLinesForEveryCount) {
  kt::fresh_run();
  bytes b = kt::iota_bytes(70000, 0);
  std::string expect;
  for (int count : {-4, 0, 1, 2, 3, 4, 5, 70000}) {
    dump(b.data(), count);
    char line[32];
    for (int k = 0; k < count; k += 4) {
      auto at = [&](int i) { return i < count ? b[i] : 0; };
      std::snprintf(line, sizeof line, "\t.word\t0x%02x%02x%02x%02x\n", at(k), at(k + 1), at(k + 2),
                    at(k + 3));
      expect += line;
    }
  }
  EXPECT_EQ(kt::dump_text(), expect);
}

// The table follows the section data. It holds the file name, then one 32-byte record per section:
// address, label, length in hex, a zero word and the name. Two zero words end it. A 14-character
// name is kept, but a 15-character one is cut to 12 characters plus "...".
TEST(Dumpsectable, TableLayout) {
  kt::fresh_run();
  cfg.comp = 0;
  run.filename = "app.elf";
  section({1, 2, 3, 4}, 0x40000000, ".text");
  section({5}, 0x40100000, ".abcdefghijklm");
  section({6}, 0x40200000, ".abcdefghijklmn");
  std::string head = kt::dump_text();
  dumpsectable();
  EXPECT_EQ(kt::dump_text().substr(head.size()),
            "\n\t.text\n\n\t.global filename\nfilename:\n\t.string\t\"app.elf\"\n\n\t.align 32\n"
            "\t.global sections\nsections:\n"
            "\t.word\t0x40000000\n\t.word\t_section0\n\t.word\t0x4\n\t.word\t0x0\n"
            "\t.string\t\".text\"\n\n\t.align 32\n"
            "\t.word\t0x40100000\n\t.word\t_section1\n\t.word\t0x1\n\t.word\t0x0\n"
            "\t.string\t\".abcdefghijklm\"\n\n\t.align 32\n"
            "\t.word\t0x40200000\n\t.word\t_section2\n\t.word\t0x1\n\t.word\t0x0\n"
            "\t.string\t\".abcdefghijk...\"\n\n\t.align 32\n"
            "\t.word\t0\n\t.word\t0\n");
}

// With no sections, only the end mark follows the sections label.
TEST(Dumpsectable, NoSections) {
  kt::fresh_run();
  run.filename = "empty.elf";
  dumpsectable();
  EXPECT_EQ(kt::dump_text(),
            "\n\t.text\n\n\t.global filename\nfilename:\n\t.string\t\"empty.elf\"\n\n\t.align 32\n"
            "\t.global sections\nsections:\n\t.word\t0\n\t.word\t0\n");
}

// Names with quotes, backslashes and control characters: written escaped, and
// the assembled table holds exactly their bytes.
TEST(Dumpsectable, EscapedNamesAssembleToTheirBytes) {
  // Quotes, backslashes, control characters and DEL are written as three-digit octal escapes,
  // while bytes from 0x80 up pass through unchanged. The text is then assembled with the staged
  // tools so that the bytes can be compared.
  kt::fresh_run();
  cfg.comp = 0;
  const std::string fname = "my \"app\"\\v1\n\x7f\t.elf";
  const std::string names[] = {"a\"b\\c\nd", std::string("\x01\x1f\x7f\xc3\xa9x", 6),
                               "\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\""};
  run.filename = fname;
  for (const auto &n : names)
    section({1, 2, 3, 4}, 0x40000000, n.c_str());
  dumpsectable();
  std::string text = kt::dump_text();
  EXPECT_NE(text.find("\t.string\t\"my \\042app\\042\\134v1\\012\\177\\011.elf\"\n"),
            std::string::npos);
  EXPECT_NE(text.find("\t.string\t\"a\\042b\\134c\\012d\"\n"), std::string::npos);
  EXPECT_NE(text.find("\t.string\t\"\\001\\037\\177\xc3\xa9x\"\n"), std::string::npos);

  std::string src = kt::temp_path("x.s"), obj = kt::temp_path("x.o"), bin = kt::temp_path("x.bin");
  kt::write_file(src, bytes(text.begin(), text.end()));
  ASSERT_EQ(runcommand({kt::stage_bin("sparc-elf-as"), {"-o", obj, src}}), 0);
  ASSERT_EQ(runcommand({kt::stage_bin("sparc-elf-objcopy"), {"-O", "binary", "-j", ".text", obj, bin}}),
            0);
  bytes image = kt::slurp_bytes(bin);
  // Three sections of 4 plain bytes each come first, then the file name.
  ASSERT_GE(image.size(), 12 + fname.size() + 1);
  EXPECT_EQ(std::string(image.begin() + 12, image.begin() + 12 + fname.size() + 1),
            fname + std::string(1, '\0'));
  // The table starts at the next multiple of 32 because of the .align 32. The file name here has
  // 18 characters, so 12 + 18 + 1 = 31, which rounds up to 32.
  std::size_t sections = (12 + fname.size() + 1 + 31) / 32 * 32;
  ASSERT_GE(image.size(), sections + 3 * 32 + 8);
  // Shortening counts raw bytes, not escaped text: 17 quotes become 12 quotes plus "...".
  const std::string expect[] = {names[0], names[1], "\"\"\"\"\"\"\"\"\"\"\"\"..."};
  for (int n = 0; n < 3; ++n) {
    const uint8_t *rec = image.data() + sections + 32 * n;
    // The first byte of each record is the high byte of the big-endian address 0x40000000. The
    // name starts at byte 16.
    EXPECT_EQ(rec[0], 0x40) << n;
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(rec + 16)), expect[n]) << n;
  }
  const auto end_mark = image.begin() + static_cast<long>(sections + 3 * 32);
  EXPECT_EQ(bytes(end_mark, end_mark + 8), bytes(8, 0));
}

// What becomes of each section is told from its address and size before its
// bytes are read, and dumpsec then does just that: writes it, leaves it
// unread in a ROM-resident image, refuses it as too large, or takes it as the
// one beyond the table that ends the run.
TEST(Forecast, AgreesWithDumpsec) {
  using use = section_use;
  // INT32_MIN stands for a size that would be refused whenever it is looked at. stream_limit is
  // the smallest size refused only with compression on.
  constexpr int32_t neg = INT32_MIN, stream_limit = 1908874342;
  struct Case {
    const char *what;
    int romres, sparckoru0, sparckoru0rom, comp, flash, secnum;
    std::vector<std::pair<uint32_t, int32_t>> sections; // address, size
    std::vector<use> uses;
    int status; // how the run ends after them (-1: it goes on)
    bool run_writer = true; // false: the writer would start the second pass's commands
  } cases[] = {
      {"normal sections", 0, 0, 0, 1, 0, 0, {{0x40000000, 4}, {0, 8}},
       {use::written, use::written}, -1},
      {"first at 0: ROM-resident, later sizes never count", 0, 0, 0, 1, 0, 0,
       {{0, 4}, {0x40000000, neg}, {0, -1}}, {use::unused, use::unused, use::unused}, -1},
      {"first at 0 with -romres", 1, 0, 0, 1, 0, 0, {{0, neg}}, {use::unused}, -1},
      {"first at 0 with -sparckoru0: a normal record", 0, 1, 0, 1, 0, 0, {{0, 4}, {0, neg}},
       {use::written, use::too_large}, 1},
      {"first at 0 with -sparckoru0rom", 0, 1, 1, 1, 0, 0, {{0, neg}}, {use::unused}, -1},
      {"negative as a signed count", 0, 0, 0, 0, 0, 0, {{0x40000000, neg}}, {use::too_large}, 1},
      {"too large only when compressed", 0, 0, 0, 1, 0, 3, {{0x40000000, stream_limit}},
       {use::too_large}, 1},
      {"second pass: nothing read, nothing refused", 0, 0, 0, 0, 2, 1, {{0x40000000, neg}},
       {use::unused}, -1, false},
      {"already ROM-resident", 0, 0, 0, 0, 1, 1, {{0x40000000, neg}}, {use::unused}, -1},
      {"the 33rd section is taken, then ends the run", 0, 0, 0, 1, 0, 31,
       {{0x40000000, 4}, {0x40000010, 4}}, {use::written, use::last}, 3},
      {"too large wins over the 33rd", 0, 0, 0, 1, 0, 32, {{0x40000000, neg}}, {use::too_large}, 1},
  };
  for (const auto &c : cases) {
    kt::fresh_run();
    cfg.romres = c.romres;
    cfg.sparckoru0 = c.sparckoru0;
    cfg.sparckoru0rom = c.sparckoru0rom;
    cfg.comp = c.comp;
    // The case's flash and secnum are set before writer_now takes the state that forecast is asked
    // from.
    run.flash = c.flash;
    run.secnum = c.secnum;
    writer_state w = writer_now();
    std::vector<use> told;
    // Each section is forecast in turn from the same writer_state w, before any bytes exist.
    for (const auto &[addr, size] : c.sections)
      told.push_back(forecast(w, addr, size));
    EXPECT_EQ(told, c.uses) << c.what;
    if (!c.run_writer)
      continue;

    // The writer itself, from the same state; a section it refuses or never
    // reads gets no bytes.
    std::vector<use> done;
    auto o = kt::capture([&] {
      for (const auto &[addr, size] : c.sections) {
        const int before = run.secnum;
        const std::size_t written = kt::dump_text().size();
        // The same three conditions under which dumpsec reads bytes. Otherwise it gets a null
        // buffer, which it must not touch.
        const bool bytes_read = !section_too_large(size, cfg.comp) && run.flash == 0 &&
                                !(run.secnum == 0 && addr == 0 && !cfg.sparckoru0);
        // This is recorded before the call, so a section whose dumpsec ends the run stays marked
        // too_large. A call that returns replaces it: written if the dump grew, unused if not.
        done.push_back(use::too_large);
        dumpsec(bytes_read ? owned(bytes(static_cast<std::size_t>(size), 0x5a)) : nullptr, addr,
                size, ".s", run.dumpfile);
        done.back() = kt::dump_text().size() > written ? use::written : use::unused;
        // Every section that returns is counted, whether written or not.
        EXPECT_EQ(run.secnum, before + 1) << c.what;
      }
    });
    // A run ended with status 3 stopped inside dumpsec on the 33rd section, whose entry still
    // reads too_large and is set to last.
    if (c.status == 3)
      done.back() = use::last;
    EXPECT_EQ(o.status, c.status) << c.what << o.err;
    EXPECT_EQ(done, c.uses) << c.what;
  }
}

// Asked before the bytes are read: false where they would not be looked at;
// a section the writer would refuse ends the run here with the writer's
// message, after the warning that its first-section test would print.
TEST(Forecast, SectionWantedRefusesAsDumpsecWould) {
  const std::string misplaced = "WARNING: Option -romres expects section address 0.\n";
  struct Case {
    const char *what;
    int romres, secnum;
    // A size of 0x80000000 is 2147483648, one past the largest int32_t, so it is refused.
    // 0xFFFFFFFF is reported as 4294967295.
    uint32_t addr, size;
    int status;
    bool wanted;
    std::string err;
  } cases[] = {
      {"wanted", 0, 0, 0x40000000, 16, -1, true, ""},
      {"ROM-resident: not wanted whatever its size", 0, 0, 0, 0x80000000u, -1, false, ""},
      {"too large", 0, 0, 0x40000000, 0x80000000u, 1, false,
       "KILNFORGE2 ERROR: section .text is too large (2147483648 bytes)\n"},
      {"too large with -romres: the warning first", 1, 0, 0x40000000, 0xFFFFFFFFu, 1, false,
       misplaced + "KILNFORGE2 ERROR: section .text is too large (4294967295 bytes)\n"},
      {"too large with -romres, not the first: no warning", 1, 1, 0x40000000, 0x80000000u, 1,
       false, "KILNFORGE2 ERROR: section .text is too large (2147483648 bytes)\n"},
      {"wanted with -romres: the warning is left to the writer", 1, 0, 0x40000000, 16, -1, true,
       ""},
  };
  for (const auto &c : cases) {
    kt::fresh_run();
    cfg.romres = c.romres;
    run.secnum = c.secnum;
    // Starts false, so a call that ends the run leaves it false for the comparison.
    bool wanted = false;
    auto o = kt::capture([&] { wanted = section_wanted(c.addr, c.size, ".text"); });
    EXPECT_EQ(o.status, c.status) << c.what;
    EXPECT_EQ(wanted, c.wanted) << c.what;
    EXPECT_EQ(o.err, c.err) << c.what;
    EXPECT_EQ(o.out, "") << c.what;
    // section_wanted neither counts the section nor switches the run to a ROM-resident image; that
    // is left to dumpsec.
    EXPECT_EQ(run.secnum, c.secnum) << c.what;
    EXPECT_EQ(run.flash, 0) << c.what;
  }
}

} // namespace
