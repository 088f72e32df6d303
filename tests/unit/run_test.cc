// The run sequence through the real tool: each case starts the staged
// kilnforge2 in a fresh directory and looks at its status, its two output
// streams and the files it leaves. Input files are tiny SPARC executables
// built here.
#include "testutil.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using testutil::slurp;

using result = testutil::tool_result;

using testutil::tool_path;

// Every case works in a fresh, empty directory below one directory of this
// process, removed when the tests end.
testutil::case_dirs &dirs = testutil::case_dirs_for("run");

fs::path fresh_dir() { return dirs.fresh(); }

// Starts the tool in `dir` with `args` (after argv[0]); its output goes to
// files that are read back afterwards.
result run_tool(const fs::path &dir, const std::vector<std::string> &args,
                const std::string &argv0 = tool_path()) {
  // No boot objects in the working directory: a link never completes, so
  // the generated sources stay for the checks.
  return testutil::run_staged_tool(
      dir, args, testutil::io::apart, [] { setenv("KILNFORGE_HOME", "", 1); }, argv0);
}

std::vector<std::string> listing(const fs::path &dir) {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A minimal big-endian SPARC ELF32 executable: one LOAD segment at `addr`
// with a ".text" section of 16 bytes, and the section-name table.
void write_elf(const fs::path &p, uint32_t addr = 0x40000000, uint32_t entry = 0x40000000) {
  const uint32_t text_off = 0x60, text_size = 16, names_off = 0x70, sh_off = 0x90;
  std::vector<uint8_t> f(sh_off + 3 * 40, 0);
  auto be16 = [&](std::size_t at, uint16_t v) {
    f[at] = v >> 8;
    f[at + 1] = v & 0xFF;
  };
  auto be32 = [&](std::size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k)
      f[at + k] = (v >> (24 - 8 * k)) & 0xFF;
  };
  const char names[] = "\0.text\0.shstrtab"; // offsets 1 and 7
  f[0] = 0x7F, f[1] = 'E', f[2] = 'L', f[3] = 'F', f[4] = 1, f[5] = 2, f[6] = 1;
  be16(16, 2);        // ET_EXEC
  be16(18, 2);        // EM_SPARC
  be32(20, 1);        // EV_CURRENT
  be32(24, entry);    // e_entry
  be32(28, 52);       // e_phoff
  be32(32, sh_off);   // e_shoff
  be16(40, 52);       // e_ehsize
  be16(42, 32);       // e_phentsize
  be16(44, 1);        // e_phnum
  be16(46, 40);       // e_shentsize
  be16(48, 3);        // e_shnum
  be16(50, 2);        // e_shstrndx
  // Program header: LOAD of the text bytes.
  be32(52, 1);
  be32(56, text_off);
  be32(60, addr);
  be32(64, addr);
  be32(68, text_size);
  be32(72, text_size);
  be32(76, 5);
  be32(80, 4);
  for (uint32_t k = 0; k < text_size; k += 4)
    be32(text_off + k, 0x01000000); // nop
  std::copy(names, names + sizeof names, f.begin() + names_off);
  // Section 1: .text, PROGBITS, ALLOC|EXECINSTR.
  std::size_t s1 = sh_off + 40;
  be32(s1 + 0, 1);
  be32(s1 + 4, 1);
  be32(s1 + 8, 6);
  be32(s1 + 12, addr);
  be32(s1 + 16, text_off);
  be32(s1 + 20, text_size);
  be32(s1 + 32, 4);
  // Section 2: .shstrtab, STRTAB.
  std::size_t s2 = sh_off + 80;
  be32(s2 + 0, 7);
  be32(s2 + 4, 3);
  be32(s2 + 16, names_off);
  be32(s2 + 20, sizeof names);
  be32(s2 + 32, 1);
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(f.data()), f.size());
}

std::string banner() {
  return "KILNFORGE " KILN_VERSION " - boot image generator for KORU applications\n";
}

// The value lines under `label:` in a generated source, or "" without it.
std::string words_of(const std::string &src, const std::string &label) {
  auto at = src.find("\n" + label + ":\n");
  if (at == std::string::npos)
    return "";
  std::string rest = src.substr(at + label.size() + 3);
  std::string words;
  std::istringstream in(rest);
  for (std::string line; std::getline(in, line) && line.rfind("\t.word", 0) == 0;)
    words += line + "\n";
  return words;
}

TEST(Run, NoArgumentsPrintsBannerAndUsage) {
  fs::path dir = fresh_dir();
  std::ofstream(dir / "xdump.s") << "keep me\n";
  result r = run_tool(dir, {});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.out.rfind(banner(), 0), 0u) << r.out;
  // Second banner line, an empty line, then the usage text.
  std::string rest = r.out.substr(banner().size());
  auto blank = rest.find("\n\n");
  ASSERT_NE(blank, std::string::npos);
  EXPECT_EQ(rest.substr(0, blank).find('\n'), std::string::npos) << "one second line";
  std::string want = slurp(fs::path(KILN_FIXTURES) / "usage.txt");
  want.replace(want.find("@PROG@"), 6, tool_path());
  EXPECT_EQ(rest.substr(blank + 2), want);
  EXPECT_EQ(listing(dir), std::vector<std::string>{"xdump.s"});
  EXPECT_EQ(slurp(dir / "xdump.s"), "keep me\n");
}

TEST(Run, UsageShowsTheNameAsTyped) {
  fs::path dir = fresh_dir();
  result r = run_tool(dir, {}, "./some/dir/kf2");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\nUsage: ./some/dir/kf2 -freq <mhz> [options] input_files\n\n"
                       "Kilnforge General Options\n"),
            std::string::npos);
  EXPECT_TRUE(listing(dir).empty());
}

TEST(Run, UsageEndsWithStatusZeroWhenNobodyReads) {
  fs::path dir = fresh_dir();
  // The reader is gone before anything is written.
  result r = testutil::run_staged_tool(dir, {}, testutil::io::out_unread, [] {});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(listing(dir).empty());
}

TEST(Run, OptionsWithoutInputFile) {
  for (std::vector<std::string> args : {std::vector<std::string>{"-v"}, {"-freq", "50"},
                                        {"-o", "x.elf"}, {"-freq"}}) {
    fs::path dir = fresh_dir();
    result r = run_tool(dir, args);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.err, "No input files specified!\n") << args[0];
    EXPECT_EQ(r.out.rfind(banner(), 0), 0u);
    EXPECT_EQ(listing(dir), std::vector<std::string>{"xdump.s"});
    EXPECT_EQ(slurp(dir / "xdump.s"), "");
  }
}

TEST(Run, OptionErrorsEndTheRunBeforeAnyFileIsLoaded) {
  struct {
    std::vector<std::string> args;
    std::string out, err;
  } cases[] = {
      {{"-baud", "08", "app.elf"}, "", "Unable to parse value \"08\"!\n"},
      {{"-ddrcol", "1000", "app.elf"}, "Expecting -ddrcol <512|1024|2048|4096>\n", ""},
      {{"-freq", "50", "-ddrcol"}, "Expecting -ddrcol <512|1024|2048|4096>\n", ""},
  };
  for (const auto &c : cases) {
    fs::path dir = fresh_dir();
    result r = run_tool(dir, c.args);
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out.substr(r.out.find("\n\n") + 2), c.out);
    EXPECT_EQ(listing(dir), std::vector<std::string>{"xdump.s"});
  }
}

TEST(Run, MissingClockAfterLoadingTheInputFiles) {
  for (std::vector<std::string> clock : {std::vector<std::string>{}, {"-freq", "0"},
                                         {"-freq", "-3"}, {"-freq", "mhz"},
                                         {"-freq", "nan"}}) {
    fs::path dir = fresh_dir();
    write_elf(dir / "app.elf");
    std::vector<std::string> args = clock;
    args.push_back("app.elf");
    result r = run_tool(dir, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ERROR: Missing mandatory option -freq <mhz>\n");
    EXPECT_EQ(r.out.find("Creating"), std::string::npos);
    // The file was loaded first: its section is in "xdump.s".
    EXPECT_NE(slurp(dir / "xdump.s"), "");
    EXPECT_FALSE(fs::exists(dir / "dump.s"));
  }
}

struct ProcessorCase {
  std::vector<std::string> args;
  std::string creating; // the "Creating" line
  std::string uaddr;    // the "_uaddr" words in dump.s
};

const ProcessorCase processor_cases[] = {
    {{"-freq", "0.5", "app.elf"}, "Creating KORU3 boot prom: prom.out\n", "\t.word\t0x80000100\n"},
    {{"-koru2", "-freq", "50", "app.elf"}, "Creating KORU2 boot prom: prom.out\n",
     "\t.word\t0x80000070\n"},
    {{"-freq", "50", "app.elf", "-agga4"}, "Creating AGGA-4 boot prom: prom.out\n",
     "\t.word\t0x80000180\n"},
    {{"-erc32", "-freq", "14", "app.elf"}, "Creating ERC32 boot prom: prom.out\n",
     "\t.word\t0x80000100\n"},
    {{"-agga4", "-mpuart", "0", "-freq", "50", "app.elf"}, "Creating AGGA-4 boot prom: prom.out\n",
     "\t.word\t0x80000180\n"},
    {{"-koru2", "-uart", "0x80000300", "-freq", "50", "app.elf"},
     "Creating KORU2 boot prom: prom.out\n", "\t.word\t0x80000300\n"},
    // Pre-scan: a processor word that is the value of "-o" still counts.
    {{"-o", "-erc32", "-freq", "14", "app.elf"}, "Creating ERC32 boot prom: -erc32\n",
     "\t.word\t0x80000100\n"},
    {{"-koru2", "-o", "-erc32", "-freq", "14", "app.elf"}, "Creating KORU2 boot prom: -erc32\n",
     "\t.word\t0x80000070\n"},
    // The walk's last processor word wins over the pre-scan.
    {{"-erc32", "-freq", "50", "app.elf", "-agga4"}, "Creating AGGA-4 boot prom: prom.out\n",
     "\t.word\t0x80000180\n"},
    {{"-koru3", "-ccprefix", "-koru2", "-freq", "50", "app.elf"},
     "Creating KORU3 boot prom: prom.out\n", "\t.word\t0x80000100\n"},
    {{"-ccprefix", "-koru2", "-freq", "50", "app.elf"}, "Creating KORU2 boot prom: prom.out\n",
     "\t.word\t0x80000070\n"},
};

TEST(Run, ProcessorAndDefaultUart) {
  for (const auto &c : processor_cases) {
    std::string line;
    for (const auto &w : c.args)
      line += " " + w;
    fs::path dir = fresh_dir();
    write_elf(dir / "app.elf");
    result r = run_tool(dir, c.args);
    EXPECT_EQ(r.err.find("Missing mandatory"), std::string::npos) << line;
    // Exactly one "Creating" line, right after the checks.
    auto at = r.out.find("Creating ");
    ASSERT_NE(at, std::string::npos) << line << "\n" << r.out << r.err;
    EXPECT_EQ(r.out.substr(at, r.out.find('\n', at) + 1 - at), c.creating) << line;
    EXPECT_EQ(r.out.find("Creating ", at + 1), std::string::npos);
    // The configuration words are written, and the failed link removes nothing.
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(fs::exists(dir / "xdump.s"));
    EXPECT_EQ(words_of(slurp(dir / "dump.s"), "_uaddr"), c.uaddr) << line;
  }
}

TEST(Run, EntryWord) {
  struct {
    std::vector<std::string> args;
    std::string entry; // the "_entry" words in dump.s
  } cases[] = {
      // The last input file gives the entry ...
      {{"-freq", "50", "a.elf", "b.elf"}, "\t.word\t0x40001000\n"},
      {{"-freq", "50", "b.elf", "a.elf"}, "\t.word\t0x40000000\n"},
      // ... unless "-entry" gives it, before or after the files ...
      {{"-freq", "50", "-entry", "0x40002003", "a.elf", "b.elf"}, "\t.word\t0x40002000\n"},
      {{"-freq", "50", "a.elf", "b.elf", "-entry", "0x40002003"}, "\t.word\t0x40002000\n"},
      // ... and files after "-mp" leave it alone.
      {{"-freq", "50", "a.elf", "-mp", "b.elf", "-mpstack", "1", "0x40400000"},
       "\t.word\t0x40000000\n"},
  };
  for (const auto &c : cases) {
    std::string line;
    for (const auto &w : c.args)
      line += " " + w;
    fs::path dir = fresh_dir();
    write_elf(dir / "a.elf", 0x40000000, 0x40000000);
    write_elf(dir / "b.elf", 0x40001000, 0x40001000);
    result r = run_tool(dir, c.args);
    EXPECT_NE(r.out.find("Creating KORU3 boot prom: prom.out\n"), std::string::npos) << line;
    EXPECT_EQ(words_of(slurp(dir / "dump.s"), "_entry"), c.entry) << line << "\n" << r.err;
  }
}

// Input file names are taken whole, however long, and so is their list: the
// first stands under `filename` as it was given.
TEST(Run, InputFileNamesOfAnyLength) {
  fs::path dir = fresh_dir();
  const std::string name = std::string(120, 'a') + "/" + std::string(120, 'b') + "/" +
                           std::string(120, 'c') + ".elf";
  fs::create_directories((dir / name).parent_path());
  write_elf(dir / name);

  result r = run_tool(dir, {"-freq", "50", "-dump", name, name, name, name});
  EXPECT_NE(r.out.find("Creating KORU3 boot prom: prom.out\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("ERROR: input"), std::string::npos) << r.err;
  EXPECT_NE(slurp(dir / "dump.s").find("filename:\n\t.string\t\"" + name + "\"\n"),
            std::string::npos);
}

TEST(Run, EmptyWordIsAnInputFile) {
  fs::path dir = fresh_dir();
  result r = run_tool(dir, {"-freq", "50", ""});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.find("No input files"), std::string::npos) << r.err;
}

} // namespace
