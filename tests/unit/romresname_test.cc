// Section names of the ROM-resident second pass: the names toolchains give
// to linked sections pass; a name that would change a line of "dolinkromimg",
// an objcopy argument or a file name made from it is refused with its reason,
// and so is a pair of names whose section objects would define one symbol.
#include "elfimage.h"
#include "input_kinds.h"
#include "kiln_testing.h"
#include "loaders.h"
#include "romresname.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <sys/stat.h>

namespace {

TEST(RomresName, TakenAndRefused) {
  const std::string nothing;
  struct Case {
    std::string name;
    std::string fault; // empty: taken
    std::string ofile = "prom.out";
  } cases[] = {
      // What compilers, assemblers and linkers name sections.
      {".text", nothing},
      {".data", nothing},
      {".rodata.str1.4", nothing},
      {".data.rel.ro", nothing},
      {".gnu.linkonce.t._ZN3foo3barEv", nothing},
      {".text$mn", nothing},
      {".text.$x", nothing},
      {".init_array.00100", nothing},
      {"__libc_atexit", nothing},
      {"ramfunc", nothing},
      {"$x", nothing},
      {"$", nothing},
      {"$dx", nothing},
      {"_", nothing},
      {".", nothing},
      // The other characters that stay themselves, and words the script
      // reads as names where a section's name stands.
      {".a-b+c:d=e~f]", nothing},
      {"a-b", nothing},
      {"KEEP", nothing},
      {"SORT", nothing},
      {"RAMFUNC", nothing},
      {"ASSERT.x", nothing},
      // The script line.
      {"", "its name is empty"},
      {".x\nINJECTED = 1;", "its name holds the character \"\\n\""},
      {".a b", "its name holds the character \" \""},
      {".a\tb", "its name holds the character \"\\t\""},
      {".a\rb", "its name holds the character \"\\r\""},
      {".a}b", "its name holds the character \"}\""},
      {".a{b", "its name holds the character \"{\""},
      {".a;b", "its name holds the character \";\""},
      {".a(b)", "its name holds the character \"(\""},
      {".a\"b", "its name holds the character \"\\\"\""},
      {".a#b", "its name holds the character \"#\""},
      {".a'b", "its name holds the character \"'\""},
      {".a!b", "its name holds the character \"!\""},
      {".a@b", "its name holds the character \"@\""},
      {".a%b", "its name holds the character \"%\""},
      {".a<b", "its name holds the character \"<\""},
      {".caf\xc3\xa9", "its name holds the character \"\\xc3\""},
      {".a\x7f", "its name holds the character \"\\x7f\""},
      {std::string(".a\0b", 4), "its name holds the character \"\\x00\""},
      {"1abc", "its name begins with \"1\""},
      {"-x", "its name begins with \"-\""},
      {"~x", "its name begins with \"~\""},
      {"=x", "its name begins with \"=\""},
      {":x", "its name begins with \":\""},
      {"]", "its name begins with \"]\""},
      {"$1f", "its name is a number in the linker script"},
      {"$d", "its name is a number in the linker script"},
      {"$aK", "its name is a number in the linker script"},
      {"$1fk", "its name is a number in the linker script"},
      {"$ffm", "its name is a number in the linker script"},
      {"$0M", "its name is a number in the linker script"},
      {"$1fkk", nothing},
      {"$1fh", nothing},
      {"$k", nothing},
      {"ASSERT", "its name is a word of the linker script"},
      {"ENTRY", "its name is a word of the linker script"},
      {"SECTIONS", "its name is a word of the linker script"},
      {"PROVIDE", "its name is a word of the linker script"},
      {"LINKER_VERSION", "its name is a word of the linker script"},
      {"o", "its name is a word of the linker script"},
      {"len", "its name is a word of the linker script"},
      // Pattern characters of --only-section and of the script's input part.
      {".a*", "its name holds the character \"*\""},
      {".a?", "its name holds the character \"?\""},
      {".a[b]", "its name holds the character \"[\""},
      {".a\\b", "its name holds the character \"\\\\\""},
      // Flags after the new name of --rename-section.
      {".a,b", "its name holds the character \",\""},
      // File names: a directory that does not exist, and the longest name a
      // directory entry can take (prom.out, the name, ".b.elf.data").
      {".a/b", "its name holds the character \"/\""},
      {"." + std::string(235, 'x'), nothing},
      {"." + std::string(236, 'x'),
       "the file name \"prom.out." + std::string(236, 'x') + ".b.elf.data\" is too long"},
      {"." + std::string(235, 'x'), nothing, "out/prom.out"},
      {"." + std::string(234, 'x'),
       "the file name \"prom.out.bin." + std::string(234, 'x') + ".b.elf.data\" is too long",
       "prom.out.bin"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(romres_name_fault(c.name, c.ofile), c.fault) << quoted_name(c.name);
}

TEST(RomresName, MessagesNameTheSectionOnOneLine) {
  struct Case {
    std::vector<std::string> names;
    int status;
    std::string err;
  } cases[] = {
      {{".text", ".data", ".rodata.str1.4", "ramfunc"}, -1, ""},
      {{".text", ".x\nINJECTED = 1;", ".data"},
       1,
       "KILNFORGE2 ERROR: ROM-resident image: section \".x\\nINJECTED = 1;\" cannot be "
       "relinked: its name holds the character \"\\n\"\n"},
      {{".text", ""},
       1,
       "KILNFORGE2 ERROR: ROM-resident image: section \"\" cannot be relinked: its name is "
       "empty\n"},
      // ld -b binary names its symbols after the file, every byte that is not
      // a letter or digit as "_".
      {{".text", ".a.b", ".data", ".a_b"},
       1,
       "KILNFORGE2 ERROR: ROM-resident image: sections \".a.b\" and \".a_b\" cannot both be "
       "relinked: their objects would define the same symbols\n"},
      {{".x", ".x"},
       1,
       "KILNFORGE2 ERROR: ROM-resident image: sections \".x\" and \".x\" cannot both be "
       "relinked: their objects would define the same symbols\n"},
  };
  for (const auto &c : cases) {
    kt::outcome o = kt::capture([&] { check_romres_names(c.names, "prom.out"); });
    EXPECT_EQ(o.status, c.status) << c.err;
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.out, "");
  }
}

// The names are those of the sections that the reload hands over, read
// without output; a file that is no SPARC ELF32 gives none. A read that
// fails, not for want of bytes, is told apart: the names are then not all
// there.
TEST(RomresName, NamesOfTheSectionsTheReloadTakes) {
  using elfimage::section;
  const std::string image = elfimage::build({
      {".text", 0, "code"},
      {".bss", 0x40000000, "", elfimage::nobits, elfimage::alloc | elfimage::write, 16},
      {".comment", 0, "x", elfimage::progbits, 0},
      {".empty", 0x100, ""},
      {".x\nINJECTED = 1;", 0x200, "data"},
      {"", 0x300, "data"},
  });
  auto file = [](const std::string &bytes) {
    return [bytes] {
      std::string path = kt::temp_path("names");
      testutil::spit(path, bytes);
      return std::fopen(path.c_str(), "rb");
    };
  };
  struct Case {
    const char *what;
    std::function<FILE *()> open;
    std::vector<std::string> names;
    int read_error = 0;
  } cases[] = {
      {"an image", file(image), {".text", ".x\nINJECTED = 1;", ""}},
      {"no executable", file("not an executable"), {}},
      {"no section-name table in the file", file(image.substr(0, 60)), {}},
      {"a directory",
       [] {
         std::string path = kt::temp_path("names_dir");
         mkdir(path.c_str(), 0700);
         return std::fopen(path.c_str(), "rb");
       },
       {},
       EISDIR},
      {"reads failing after the file header",
       [&] {
         return fopencookie(new inputs::memsrc{kt::bytes(image.begin(), image.end()), 0, 60}, "rb",
                            inputs::mem_io(false));
       },
       {},
       EIO},
  };
  for (const auto &c : cases) {
    FILE *fp = c.open();
    ASSERT_NE(fp, nullptr) << c.what;
    testing::internal::CaptureStdout();
    int err = -1;
    EXPECT_EQ(elf_section_names(fp, &err), c.names) << c.what;
    EXPECT_EQ(err, c.read_error) << c.what;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.what;
    std::fclose(fp);
  }
}

} // namespace
