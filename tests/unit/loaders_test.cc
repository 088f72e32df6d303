// The input loaders on real cross-toolchain files (an executable whose data
// is loaded at another address than it runs, a relocatable object without
// program headers), on files built here byte by byte (placement rules, a.out),
// and on broken and hostile files, each refused with its message and status.
#include "input_kinds.h"
#include "kiln_testing.h"
#include "kilndecomp.h"
#include "loaders.h"
#include "sections.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using kt::bytes;
using inputs::load_from;
using inputs::others;
using inputs::regular;

// The stored bytes under each "_section%d:" label of the dump text.
std::map<int, bytes> stored_sections(const std::string &text) {
  std::map<int, bytes> out;
  int cur = -1;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t eol = text.find('\n', pos);
    std::string line = text.substr(pos, eol - pos);
    pos = eol + 1;
    int n;
    unsigned w;
    if (std::sscanf(line.c_str(), "_section%d:", &n) == 1) {
      cur = n;
      out[cur];
    } else if (cur >= 0 && std::sscanf(line.c_str(), "\t.word\t0x%x", &w) == 1) {
      for (int i = 0; i < 4; ++i)
        out[cur].push_back(static_cast<uint8_t>(w >> (24 - 8 * i)));
    }
  }
  return out;
}

// A section's own bytes from its stored stream (or plain bytes).
bytes section_bytes(const bytes &stored, const sectype &rec) {
  if (!rec.comp)
    return bytes(stored.begin(), stored.begin() + rec.len);
  bytes dst(rec.len);
  EXPECT_EQ(Decode(stored.data(), dst.data()), 0u);
  return dst;
}

std::string fixture(const char *name) { return std::string(KILN_FIXTURES) + "/loader/" + name; }

class RealFiles : public testing::Test {
protected:
  static std::string elf, obj;
  static void SetUpTestSuite() {
    elf = kt::temp_path("loader_app.elf");
    obj = kt::temp_path("loader_app.o");
    const std::string gcc = kt::stage_bin("sparc-elf-gcc");
    ASSERT_EQ(runcommand({gcc, {"-nostdlib", "-O2", "-T", fixture("at.ld"), fixture("app.c"), "-o", elf}}), 0);
    ASSERT_EQ(runcommand({gcc, {"-O2", "-c", fixture("app.c"), "-o", obj}}), 0);
  }
  static bytes objcopy_section(const std::string &file, const char *sec) {
    std::string out = kt::temp_path("sec.bin");
    EXPECT_EQ(runcommand({kt::stage_bin("sparc-elf-objcopy"),
                          {"-O", "binary", std::string("--only-section=") + sec, file, out}}),
              0);
    return kt::slurp_bytes(out);
  }
  static uint32_t symbol(const std::string &file, const std::string &name) {
    std::string out = kt::temp_path("nm.txt");
    command c{"sh", {"-c", "\"$0\" \"$1\" > \"$2\"", kt::stage_bin("sparc-elf-nm"), file, out}};
    EXPECT_EQ(runcommand(c), 0);
    std::istringstream in(kt::slurp(out));
    std::string addr, kind, sym;
    while (in >> addr >> kind >> sym)
      if (sym == name)
        return static_cast<uint32_t>(std::stoul(addr, nullptr, 16));
    ADD_FAILURE() << "no symbol " << name;
    return 0;
  }
};
std::string RealFiles::elf, RealFiles::obj;

TEST_F(RealFiles, ExecutableWithDataLoadedElsewhere) {
  for (int comp : {1, 0}) {
    kt::fresh_run();
    cfg.comp = comp;
    cfg.verbose = 1;
    int32_t entry = 0;
    auto o = kt::capture([&] { entry = elf_load(elf.c_str()); });
    ASSERT_EQ(o.status, -1) << o.err;
    EXPECT_EQ(static_cast<uint32_t>(entry), symbol(elf, "_start"));
    const uint32_t lma = symbol(elf, "_data_load");
    EXPECT_NE(o.out.find("phead0: type: 1, off: "), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("phead1: type: 1, off: "), std::string::npos) << o.out;
    char reloc[160];
    std::snprintf(reloc, sizeof reloc,
                  "relocating .data (1): 40100000 -> %08x\nsection: .data at 0x%x, size 4 bytes\n",
                  lma, lma);
    EXPECT_NE(o.out.find(reloc), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("section: .text at 0x40000000, size "), std::string::npos);
    EXPECT_EQ(o.out.find("relocating .text"), std::string::npos);
    EXPECT_EQ(o.out.find(".bss"), std::string::npos);
    EXPECT_EQ(o.out.find("Compression Ratio") != std::string::npos, comp == 1);

    ASSERT_EQ(run.secnum, 3);
    const char *names[] = {".text", ".rodata", ".data"};
    const uint32_t addrs[] = {0x40000000, symbol(elf, "table"), lma};
    auto stored = stored_sections(kt::dump_text());
    for (int n = 0; n < 3; ++n) {
      const sectype &rec = run.secarr[n];
      EXPECT_STREQ(rec.name, names[n]);
      EXPECT_EQ(rec.paddr, addrs[n]) << names[n];
      EXPECT_EQ(rec.comp, static_cast<uint32_t>(comp));
      bytes want = objcopy_section(elf, names[n]);
      EXPECT_EQ(rec.len, want.size()) << names[n];
      EXPECT_TRUE(section_bytes(stored[n], rec) == want) << names[n];
    }
  }
}

TEST_F(RealFiles, RelocatableObjectGoesAtSectionAddresses) {
  kt::fresh_run();
  auto o = kt::capture([&] { elf_load(obj.c_str()); });
  ASSERT_EQ(o.status, -1) << o.err;
  // Its .text lies at address 0: a ROM-resident image.
  EXPECT_EQ(o.err, "WARNING: Unexpected section address 0. Use -romres to create ROM resident image.\n");
  EXPECT_EQ(o.out, "Section in rom detected, switching off compression\n");
  EXPECT_EQ(run.flash, 1);
  EXPECT_EQ(kt::dump_text(), "");

  kt::fresh_run();
  cfg.sparckoru0 = 1;
  cfg.verbose = 1;
  o = kt::capture([&] { elf_load(obj.c_str()); });
  ASSERT_EQ(o.status, -1) << o.err;
  EXPECT_EQ(o.out.find("phead"), std::string::npos);
  EXPECT_NE(o.out.find("section: .text at 0x0, size "), std::string::npos) << o.out;
  EXPECT_EQ(run.flash, 0);
  ASSERT_GE(run.secnum, 3);
  for (int n = 0; n < run.secnum; ++n)
    EXPECT_EQ(run.secarr[n].paddr, 0u) << run.secarr[n].name;
}

// Placement: the first LOAD segment that holds a section's file bytes, within
// both its file size and its memory size, decides; else the section address.
TEST(ElfPlacement, FirstMatchingLoadSegment) {
  const bytes b16 = kt::iota_bytes(16);
  std::vector<kt::sec_spec> secs = {
      {".text", 0x40000000, b16},
      {".rodata", 0x40000010, b16},
      {".data", 0x40100000, b16, 1, 3},
      {".tail", 0x40200000, b16},
      {".bss", 0x40100010, {}, 8, 3, 64},
      {".comment", 0, b16, 1, 0},
      {".empty", 0x40300000, {}},
      {".symtab", 0, b16, 2, 0},
  };
  std::vector<kt::seg_spec> segs = {
      {1, 1, 0x60000000, 0x40000000, 4},     // not LOAD: ignored
      {1, 2, 0x40000000, 0x40000000},        // .text and .rodata, in place
      {3, 3, 0x40000020, 0x40100000, 1, 64}, // .data, loaded elsewhere
      {1, 3, 0x50000000, 0x40000000},        // also holds them: never decides
      {4, 4, 0x70000000, 0x40200000},        // .tail, cut below
  };
  kt::elf_image img = kt::build_elf(secs, segs, 0x40000000);
  // .tail reaches one byte past the file size of its segment.
  kt::put32(img.b, img.ph(4, kt::p_filesz), 15);
  std::string path = kt::temp_path("place.elf");
  kt::write_file(path, img.b);

  kt::fresh_run();
  cfg.comp = 0;
  cfg.verbose = 1;
  auto o = kt::capture([&] { EXPECT_EQ(elf_load(path.c_str()), 0x40000000); });
  ASSERT_EQ(o.status, -1) << o.err;
  const uint32_t d = img.data_off[1], t = img.data_off[4];
  char expect[1024];
  std::snprintf(expect, sizeof expect,
                "phead0: type: 4, off: %u, vaddr: 40000000, paddr: 60000000, fsize: 16, msize: 16\n"
                "phead1: type: 1, off: %u, vaddr: 40000000, paddr: 40000000, fsize: 32, msize: 32\n"
                "phead2: type: 1, off: %u, vaddr: 40100000, paddr: 40000020, fsize: 16, msize: 80\n"
                "phead3: type: 1, off: %u, vaddr: 40000000, paddr: 50000000, fsize: 48, msize: 48\n"
                "phead4: type: 1, off: %u, vaddr: 40200000, paddr: 70000000, fsize: 15, msize: 16\n"
                "section: .text at 0x40000000, size 16 bytes\n"
                "section: .rodata at 0x40000010, size 16 bytes\n"
                "relocating .data (2): 40100000 -> 40000020\n"
                "section: .data at 0x40000020, size 16 bytes\n"
                "section: .tail at 0x40200000, size 16 bytes\n",
                d, d, img.data_off[3], d, t);
  EXPECT_EQ(o.out, expect);
  ASSERT_EQ(run.secnum, 4);
  const uint32_t paddr[] = {0x40000000, 0x40000010, 0x40000020, 0x40200000};
  for (int n = 0; n < 4; ++n)
    EXPECT_EQ(run.secarr[n].paddr, paddr[n]) << n;

  // Past the memory size instead: the segment does not place it either.
  kt::put32(img.b, img.ph(4, kt::p_filesz), 16);
  kt::put32(img.b, img.ph(4, kt::p_memsz), 15);
  kt::write_file(path, img.b);
  kt::fresh_run();
  kt::capture([&] { elf_load(path.c_str()); });
  EXPECT_EQ(run.secarr[3].paddr, 0x40200000u);
  kt::put32(img.b, img.ph(4, kt::p_memsz), 16);
  kt::write_file(path, img.b);
  kt::fresh_run();
  kt::capture([&] { elf_load(path.c_str()); });
  EXPECT_EQ(run.secarr[3].paddr, 0x70000000u);

  // Segment ends are 32-bit sums: a size that wraps the end past 2^32 leaves
  // it below the section's end, so the segment does not place it.
  for (int field : {kt::p_memsz, kt::p_filesz}) {
    kt::elf_image wrapped = img;
    kt::put32(wrapped.b, wrapped.ph(4, field), 0xFFFFFFFFu);
    kt::write_file(path, wrapped.b);
    kt::fresh_run();
    kt::capture([&] { elf_load(path.c_str()); });
    EXPECT_EQ(run.secarr[3].paddr, 0x40200000u) << field;
  }
}

TEST(ElfPlacement, NoProgramHeadersAndNoSections) {
  std::string path = kt::temp_path("nophdr.elf");
  kt::write_file(path, kt::build_elf({{".text", 0x40000000, kt::iota_bytes(8)},
                                      {".data", 0x40001000, kt::iota_bytes(5)}},
                                     {}, 0x40000004)
                           .b);
  kt::fresh_run();
  auto o = kt::capture([&] { EXPECT_EQ(elf_load(path.c_str()), 0x40000004); });
  ASSERT_EQ(o.status, -1) << o.err;
  ASSERT_EQ(run.secnum, 2);
  EXPECT_EQ(run.secarr[1].paddr, 0x40001000u);
  EXPECT_EQ(run.secarr[1].len, 5u);

  // Nothing that qualifies: no section, and still the entry address.
  kt::write_file(path, kt::build_elf({{".bss", 0x40000000, {}, 8, 3, 100}}, {}, 0x40000123).b);
  kt::fresh_run();
  o = kt::capture([&] { EXPECT_EQ(elf_load(path.c_str()), 0x40000123); });
  EXPECT_EQ(o.status, -1);
  EXPECT_EQ(run.secnum, 0);

  // An entry address with all bits set is an address, not a failure.
  kt::write_file(path, kt::build_elf({{".text", 0x40000000, kt::iota_bytes(8)}}, {}, 0xFFFFFFFF).b);
  kt::fresh_run();
  o = kt::capture([&] { EXPECT_EQ(elf_load(path.c_str()), -1); });
  EXPECT_EQ(o.status, -1);
  EXPECT_EQ(run.secnum, 1);
}

TEST(Aout, TextAndDataNeverBss) {
  const bytes text = kt::iota_bytes(10), data = kt::iota_bytes(6, 0x80);
  std::string path = kt::temp_path("app.aout");
  kt::write_file(path, kt::build_aout(text, data, 0x40000000, 0x200));
  kt::fresh_run();
  cfg.comp = 0;
  cfg.verbose = 1;
  auto o = kt::capture([&] { EXPECT_EQ(elf_load(path.c_str()), 0x40000000); });
  ASSERT_EQ(o.status, -1) << o.err;
  EXPECT_EQ(o.out, "section: .text at 0x40000000, size 10 bytes\n"
                   "section: .data at 0x4000000a, size 6 bytes\n"
                   "section: .bss  at 0x40000010, size 512 bytes\n");
  ASSERT_EQ(run.secnum, 2);
  EXPECT_STREQ(run.secarr[0].name, ".text");
  EXPECT_STREQ(run.secarr[1].name, ".data");
  EXPECT_EQ(run.secarr[1].paddr, 0x4000000au);
  auto stored = stored_sections(kt::dump_text());
  EXPECT_TRUE(section_bytes(stored[0], run.secarr[0]) == text);
  EXPECT_TRUE(section_bytes(stored[1], run.secarr[1]) == data);

  // With -v, all three lines come before the statistics of both sections.
  kt::fresh_run();
  cfg.verbose = 1;
  o = kt::capture([&] { elf_load(path.c_str()); });
  EXPECT_EQ(o.out.find("Uncoded"), o.out.find('\n', o.out.find(".bss  at")) + 1);

  // No data: an empty ".data" section is still handed over.
  kt::write_file(path, kt::build_aout(text, {}, 0x40000000));
  kt::fresh_run();
  o = kt::capture([&] { elf_load(path.c_str()); });
  ASSERT_EQ(run.secnum, 2);
  EXPECT_EQ(run.secarr[1].len, 0u);
  EXPECT_EQ(run.secarr[1].paddr, 0x4000000au);
}

// Files that are refused: what goes to standard output first, the message
// on the error stream ("%s" the file's name), the status.
struct Refused {
  const char *what;
  std::function<bytes()> file;
  int verbose;
  std::string out, err;
  int status = 1;
  // Refused for a range that reaches past the end of the file, which only a
  // file of known size tells without reading: other kinds of file end
  // otherwise (OnlyAFileOfKnownSizeTellsARangePastItsEnd).
  bool size_tells = false;
};

const std::string not_elf = "%s is a not a valid ELF file!\n";
const std::string not_aout = "%s is a not a valid aout file!\n";
const std::string neither = "%s must be in SPARC elf32 or aout format!\n";

kt::elf_image good_elf() {
  return kt::build_elf({{".text", 0x40000000, kt::iota_bytes(16)},
                        {".data", 0x40000010, kt::iota_bytes(8)}},
                       {{1, 2, 0x40000000, 0x40000000}}, 0x40000000);
}

bytes patched(std::function<void(kt::elf_image &)> f) {
  kt::elf_image img = good_elf();
  f(img);
  return img.b;
}

// The name table's header lies at e_shoff + e_shstrndx * e_shentsize, a
// 32-bit sum: here e_shoff is so large that only the wrapped sum finds the
// header, while the other section headers (64-bit sums) lie past the file.
bytes wrapped_shoff(uint16_t shnum) {
  return patched([&](kt::elf_image &i) {
    const uint32_t at = static_cast<uint32_t>(i.sh(3, 0));
    kt::put32(i.b, kt::e_shoff, at - 0xFFFFu * 40u);
    kt::put16(i.b, kt::e_shstrndx, 0xFFFF);
    kt::put16(i.b, kt::e_shnum, shnum);
  });
}

bytes name_table_past_the_end() {
  return patched([](auto &i) { kt::put32(i.b, i.sh(3, kt::sh_size), 0x10000); });
}

// Also too large for the section writer, as it compresses.
bytes data_past_the_end() {
  return patched([](auto &i) { kt::put32(i.b, i.sh(2, kt::sh_size), 0x7FFFFFFF); });
}

const Refused refused[] = {
    {"little-endian ELF", [] { return patched([](auto &i) { kt::put16(i.b, kt::e_machine, 0x0200); }); },
     0, "not a SPARC executable (512)\n", neither},
    {"ELF for another processor", [] { return patched([](auto &i) { kt::put16(i.b, kt::e_machine, 20); }); },
     0, "not a SPARC executable (20)\n", neither},
    {"shorter than an ELF header", [] { bytes b = good_elf().b; b.resize(51); return b; },
     0, "", neither},
    {"shorter than an a.out header", [] { return bytes{0x7F, 'E', 'L', 'F', 0, 3}; },
     0, "file read error\n", not_aout},
    {"empty file", [] { return bytes{}; }, 0, "file read error\n", not_aout},
    {"a.out for another machine", [] { return kt::build_aout({1, 2, 3, 4}, {}, 0, 0, 2); },
     0, "", neither},
    {"a.out without contents", [] { return kt::build_aout({}, {}, 0x40000000); },
     1, "section: .text at 0x40000000, size 0 bytes\n"
        "section: .data at 0x40000000, size 0 bytes\n"
        "section: .bss  at 0x40000000, size 0 bytes\nfile read error\n", not_aout},
    {"a.out without contents, quiet", [] { return kt::build_aout({}, {}, 0x40000000); },
     0, "", not_aout},
    {"a.out contents past the end", [] { bytes b = kt::build_aout({1, 2, 3, 4}, {5, 6}, 0); b.pop_back(); return b; },
     0, "", not_aout},
    {"a.out sizes beyond 32 bits", [] {
       bytes b = kt::build_aout({1, 2, 3, 4}, {5, 6}, 0);
       kt::put32(b, 4, 0xFFFFFFF0u);
       kt::put32(b, 8, 0x20);
       return b; },
     0, "text and data sizes exceed 32 bits\n", not_aout},
    {"a.out text size past the file", [] {
       bytes b = kt::build_aout({1, 2, 3, 4}, {5, 6}, 0);
       kt::put32(b, 4, 0x7FFFFFF0u);
       return b; },
     1, "section: .text at 0x00000000, size 2147483632 bytes\n"
        "section: .data at 0x7ffffff0, size 2 bytes\n"
        "section: .bss  at 0x7ffffff2, size 0 bytes\nfile read error\n", not_aout},
    {"name table header past the end", [] { return patched([](auto &i) { kt::put16(i.b, kt::e_shstrndx, 200); }); },
     0, "header: file read error\n", not_elf},
    {"section headers beyond 32 bits", [] { return patched([](auto &i) {
       kt::put32(i.b, kt::e_shoff, 0xFFFFFFF0u);
       kt::put16(i.b, kt::e_shstrndx, 0); }); },
     0, "header: file read error\n", not_elf},
    {"name table header at a wrapped offset, section headers past 32 bits", [] { return wrapped_shoff(4); },
     0, "section header: file read error\n", not_elf},
    {"empty name table", [] { return patched([](auto &i) { kt::put32(i.b, i.sh(3, kt::sh_size), 0); }); },
     0, "string tab: file read error\n", not_elf},
    {"name table past the end", name_table_past_the_end, 0, "string tab: file read error\n", not_elf, 1,
     true},
    {"name table beyond 32 bits", [] { return patched([](auto &i) { kt::put32(i.b, i.sh(3, kt::sh_offset), 0xFFFFFFFFu); }); },
     0, "string tab: file read error\n", not_elf},
    {"program header entry size 0", [] { return patched([](auto &i) { kt::put16(i.b, kt::e_phentsize, 0); }); },
     0, "pheader: file read error\n", not_elf},
    {"program headers past the end", [] { return patched([](auto &i) { kt::put16(i.b, kt::e_phnum, 0xFFFF); }); },
     0, "pheader: file read error\n", not_elf},
    {"program headers beyond 32 bits", [] { return patched([](auto &i) { kt::put32(i.b, kt::e_phoff, 0xFFFFFFF0u); }); },
     1, "pheader: file read error\n", not_elf},
    {"section headers past the end", [] { return patched([](auto &i) { kt::put16(i.b, kt::e_shnum, 300); }); },
     0, "section header: file read error\n", not_elf},
    {"section contents past the end", data_past_the_end, 0, "", not_elf, 1, true},
    {"section contents beyond 32 bits", [] { return patched([](auto &i) { kt::put32(i.b, i.sh(1, kt::sh_offset), 0xFFFFFFF8u); }); },
     0, "", not_elf},
    {"name offset outside the table", [] { return patched([](auto &i) { kt::put32(i.b, i.sh(1, kt::sh_name), 0x1000); }); },
     0, "section header: name outside string tab\n", not_elf},
    {"name without its NUL", [] { return patched([](auto &i) {
       // Cut the table in the middle of the name of its last entry.
       uint32_t size = uint32_t{i.b[i.sh(3, kt::sh_size) + 3]};
       kt::put32(i.b, i.sh(3, kt::sh_size), size - 1);
       kt::put32(i.b, i.sh(1, kt::sh_name), size - 4); }); },
     0, "section header: name outside string tab\n", not_elf},
};

TEST(LoaderRefuses, BrokenAndHostileFiles) {
  int k = 0;
  for (const auto &c : refused) {
    std::string path = kt::temp_path("refused" + std::to_string(k++));
    kt::write_file(path, c.file());
    kt::fresh_run();
    cfg.verbose = c.verbose;
    auto o = kt::capture([&] { elf_load(path.c_str()); });
    std::string err = c.err;
    err.replace(err.find("%s"), 2, path);
    EXPECT_EQ(o.status, c.status) << c.what;
    EXPECT_EQ(o.out, c.out) << c.what;
    EXPECT_EQ(o.err, err) << c.what;
  }
}

TEST(LoaderRefuses, FilesThatCannotBeOpened) {
  kt::fresh_run();
  auto o = kt::capture([] { elf_load("/no/such/app.elf"); });
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "Unable to open /no/such/app.elf: No such file or directory\n");
  o = kt::capture([] { elf_load(""); });
  EXPECT_EQ(o.err, "Unable to open : No such file or directory\n");
  // The name is cut so that "Unable to open " and the name make 255 characters.
  const std::string longname = "/no/" + std::string(400, 'x');
  o = kt::capture([&] { elf_load(longname.c_str()); });
  EXPECT_EQ(o.err, "Unable to open " + longname.substr(0, 240) + ": No such file or directory\n");
  // A directory opens but holds no executable.
  o = kt::capture([] { elf_load("/"); });
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "file read error\n");
  EXPECT_EQ(o.err, "/ is a not a valid aout file!\n");
}

// Sections already written stay in the dump file when a later read fails.
TEST(LoaderRefuses, SectionsBeforeTheFailureStay) {
  bytes b = patched([](auto &i) { kt::put32(i.b, i.sh(2, kt::sh_offset), 0x7FFFFF00); });
  std::string path = kt::temp_path("half.elf");
  kt::write_file(path, b);
  kt::fresh_run();
  auto o = kt::capture([&] { elf_load(path.c_str()); });
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(run.secnum, 1);
  EXPECT_NE(kt::dump_text().find("_section0:\n"), std::string::npos);
}

// With no section header after the name table's, the wrapped offset alone
// decides: the file is taken, no section qualifies, and its entry comes back.
TEST(ElfNameTable, HeaderAtWrappedOffset) {
  std::string path = kt::temp_path("wrapped.elf");
  kt::write_file(path, wrapped_shoff(1));
  kt::fresh_run();
  cfg.verbose = 1;
  auto o = kt::capture([&] { EXPECT_EQ(elf_load(path.c_str()), 0x40000000); });
  EXPECT_EQ(o.status, -1) << o.err;
  EXPECT_EQ(o.out.find("file read error"), std::string::npos) << o.out;
  EXPECT_EQ(run.secnum, 0);
}

// Files that are not regular give what their bytes give: "/dev/zero" reads
// as zeros, which are neither ELF nor SPARC a.out; "/dev/null" as an empty
// file; a "/proc" file, whose size reads as 0, as the text it holds.
struct Device {
  const char *path;
  std::string out, err;
};

const Device devices[] = {
    {"/dev/zero", "", neither},
    {"/dev/null", "file read error\n", not_aout},
    {"/proc/self/status", "", neither}, // "Name:...": byte 1 is not 3
};

TEST(LoaderSources, DevicesAndProcFiles) {
  for (const auto &c : devices) {
    kt::fresh_run();
    auto o = kt::capture([&] { elf_load(c.path); });
    std::string err = c.err;
    err.replace(err.find("%s"), 2, c.path);
    EXPECT_EQ(o.status, 1) << c.path;
    EXPECT_EQ(o.out, c.out) << c.path;
    EXPECT_EQ(o.err, err) << c.path;
  }
}


// Every file, as a pipe, a FIFO, a stream without seeking, one of unknown
// size or a "/proc" file, loads exactly as the regular file with its bytes:
// the same lines, the same end, the same sections. That holds also for the
// broken and hostile files above, among them headers that claim sections far
// larger than the few bytes that follow, but for those whose refusal only a
// known size tells at once (size_tells, tested below).
TEST(LoaderSources, EveryKindOfFileReadsLikeTheRegularFile) {
  std::signal(SIGPIPE, SIG_IGN);
  struct content {
    std::string what;
    bytes b;
    int verbose;
  };
  std::vector<content> contents = {
      {"ELF", good_elf().b, 1},
      {"a.out", kt::build_aout(kt::iota_bytes(10), kt::iota_bytes(6, 0x80), 0x40000000, 0x200), 1},
      {"a.out without data", kt::build_aout(kt::iota_bytes(10), {}, 0x40000000), 1},
      {"name table header at a wrapped offset", wrapped_shoff(1), 1},
      // Spans several of the pieces in which a pipe is taken in.
      {"ELF larger than a pipe holds",
       kt::build_elf({{".text", 0x40000000, kt::iota_bytes(150000)},
                      {".data", 0x40100000, kt::iota_bytes(70000, 7)}},
                     {{1, 2, 0x40000000, 0x40000000}}, 0x40000000)
           .b,
       1},
  };
  for (const auto &c : refused)
    if (!c.size_tells)
      contents.push_back({c.what, c.file(), c.verbose});

  std::map<std::string, int> compared;
  int k = 0;
  for (const auto &c : contents) {
    auto want = load_from(regular, c.b, c.verbose, "regular" + std::to_string(k));
    ASSERT_TRUE(want) << c.what;
    for (const auto &src : others) {
      auto got = load_from(src, c.b, c.verbose, "other" + std::to_string(k));
      if (!got)
        continue;
      ++compared[src.what];
      EXPECT_EQ(got->o.status, want->o.status) << c.what << " as " << src.what;
      EXPECT_EQ(got->o.out, want->o.out) << c.what << " as " << src.what;
      EXPECT_EQ(got->o.err, want->o.err) << c.what << " as " << src.what;
      EXPECT_EQ(got->entry, want->entry) << c.what << " as " << src.what;
      EXPECT_EQ(got->secnum, want->secnum) << c.what << " as " << src.what;
      EXPECT_TRUE(got->dump == want->dump) << c.what << " as " << src.what;
    }
    ++k;
  }
  for (const auto &src : others)
    EXPECT_GT(compared[src.what], 5) << src.what;
}

// A range past the end of the file is known at once only where the size is
// known; every other kind of file learns it by reading on. So a name table
// said to reach past the end of the bytes refuses only a file of known size,
// the others reading just the names they look up; and a section both past the
// end and too large for the section writer is refused as too large by the
// others, which never read on for it. All other kinds end alike.
struct RangePastTheEnd {
  const char *what;
  std::function<bytes()> file;
  int verbose;
  kt::outcome others;
  uint32_t entry;
  int secnum;
};

const RangePastTheEnd past_the_end[] = {
    {"name table past the end", name_table_past_the_end, 0, {-1, "", ""},
     0x40000000, 2},
    {"section contents past the end", data_past_the_end, 0,
     {1, "", "KILNFORGE2 ERROR: section .data is too large (2147483647 bytes)\n"}, 0, 1},
};

TEST(LoaderSources, OnlyAFileOfKnownSizeTellsARangePastItsEnd) {
  std::signal(SIGPIPE, SIG_IGN);
  int k = 0;
  for (const auto &c : past_the_end) {
    const bytes b = c.file();
    bool listed = false;
    for (const auto &r : refused)
      listed = listed || (r.size_tells && std::string(r.what) == c.what);
    EXPECT_TRUE(listed) << c.what;
    int compared = 0;
    std::optional<inputs::loaded> first;
    for (const auto &src : others) {
      auto got = load_from(src, b, c.verbose, "past" + std::to_string(k++));
      if (!got)
        continue;
      ++compared;
      EXPECT_EQ(got->o.status, c.others.status) << c.what << " as " << src.what;
      EXPECT_EQ(got->o.out, c.others.out) << c.what << " as " << src.what;
      EXPECT_EQ(got->o.err, c.others.err) << c.what << " as " << src.what;
      EXPECT_EQ(got->entry, c.entry) << c.what << " as " << src.what;
      EXPECT_EQ(got->secnum, c.secnum) << c.what << " as " << src.what;
      if (!first)
        first = got;
      EXPECT_TRUE(got->dump == first->dump) << c.what << " as " << src.what;
    }
    EXPECT_GE(compared, 4) << c.what;
  }
}

} // namespace
