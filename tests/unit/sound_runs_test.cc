// Runs of the real tool under the conditions users and their scripts make
// (sound_run.h): standard streams closed or without a reader, both streams in
// one log, programs not found, input files that are not regular, file names
// that look like options, and option values and section names that must be
// refused with a message.
#include "sound_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace soundrun;

// A program of the toolchain that cannot be found, for every reason a shell
// calls "not found", and one that is found but cannot be run.
void missing_programs(const fs::path &dir) {
  fs::create_symlink("loop-gcc", dir / "loop-gcc");
  testutil::spit(dir / "plain", "");
  testutil::spit(dir / "data-gcc", "not a program\n");
}

const std::string long_name(300, 'n');

const sound_case descriptor_cases[] = {
    {"error stream closed: the warning goes nowhere, not into xdump.s",
     {"-freq", "50", "-romres", "-dump", "app.elf"}, io::err_closed, 0,
     {"Creating KORU3 boot prom: prom.out\n", "Success!\n"}, "", {}, {"prom.out", "xdump.s"}},
    {"output closed: banner and section lines go nowhere",
     {"-freq", "50", "-v", "-dump", "app.elf"}, io::out_closed, 0, {}, "", {},
     {"prom.out", "xdump.s", "dump.s"}},
    {"input closed", {"-freq", "50", "-dump", "app.elf"}, io::in_closed, 0, {banner(), "Success!\n"},
     "", {}, {"prom.out"}},
    {"input, output and error closed", {"-freq", "50", "-v", "-romres", "-dump", "app.elf"},
     io::all_closed, 0, {}, "", {}, {"prom.out"}},
};

const sound_case reader_cases[] = {
    {"output without a reader: the image is made", {"-freq", "50", "-v", "app.elf"},
     io::out_unread, 0, {}, "", {}, {"prom.out"}},
    {"error without a reader: the image is made", {"-freq", "50", "-romres", "app.elf"},
     io::err_unread, 0, {"Success!\n"}, nullptr, {}, {"prom.out"}},
    {"output without a reader: a refused run keeps its status", {"-baud", "08", "app.elf"},
     io::out_unread, 1, {}, "Unable to parse value \"08\"!\n"},
    {"output without a reader: usage", {}, io::out_unread, 0, {}, ""},
};

const sound_case order_cases[] = {
    {"one log: the banner before the option error", {"-baud", "08", "app.elf"}, io::merged, 1,
     {banner() + "Unable to parse value \"08\"!\n"}, ""},
    {"one log: loader lines before the warning of the same section",
     {"-freq", "50", "-v", "-romres", "app.elf"}, io::merged, 0,
     {banner(), "section: .text at 0x40000000, size 64 bytes\n",
      "WARNING: Option -romres expects section address 0.\n", "Creating KORU3 boot prom: prom.out\n",
      "Success!\n"},
     ""},
    {"one log: the link's failure after its echo",
     {"-freq", "50", "-v", "-ccprefix", "./missing", "app.elf"}, io::merged, 2,
     {"Creating KORU3 boot prom: prom.out\n", "./missing-gcc ", "KILNFORGE2 ERROR: <./missing-gcc ",
      "> returned 32512\n"},
     ""},
};

const sound_case runner_cases[] = {
    {"not found: no such file", {"-freq", "50", "-ccprefix", "./absent", "app.elf"}, io::apart, 2,
     {}, nullptr, {"KILNFORGE2 ERROR: <./absent-gcc ", "> returned 32512\n"}},
    {"not found: no such folder", {"-freq", "50", "-ccprefix", "./no/such/dir/x", "app.elf"},
     io::apart, 2, {}, nullptr, {"> returned 32512\n"}},
    {"not found: a file where a folder should be",
     {"-freq", "50", "-ccprefix", "./plain/x", "app.elf"}, io::apart, 2, {}, nullptr,
     {"> returned 32512\n"}, {}, missing_programs},
    {"not found: a loop of links", {"-freq", "50", "-ccprefix", "./loop", "app.elf"}, io::apart, 2,
     {}, nullptr, {"KILNFORGE2 ERROR: <./loop-gcc ", "> returned 32512\n"}, {}, missing_programs},
    {"not found: a name too long", {"-freq", "50", "-ccprefix", "./" + long_name, "app.elf"},
     io::apart, 2, {}, nullptr, {"> returned 32512\n"}},
    {"found but not a program", {"-freq", "50", "-ccprefix", "./data", "app.elf"}, io::apart, 2, {},
     nullptr, {"KILNFORGE2 ERROR: <./data-gcc ", "> returned 32256\n"}, {}, missing_programs},
};

// A FIFO "app.fifo" that a child process fills with "app.elf" once the tool
// opens it; the child gives up after a minute if nobody does.
void fifo_with_app(const fs::path &dir) {
  const std::string fifo = (dir / "app.fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string app = slurp(dir / "app.elf");
  if (fork() == 0) {
    alarm(60);
    int fd = open(fifo.c_str(), O_WRONLY);
    for (std::size_t done = 0; fd >= 0 && done < app.size();) {
      ssize_t k = write(fd, app.data() + done, app.size() - done);
      if (k <= 0)
        break;
      done += static_cast<std::size_t>(k);
    }
    _exit(0);
  }
}

// Input files that are not regular files are read as the reading steps read
// any file: what their bytes give.
const sound_case input_cases[] = {
    {"/dev/zero: zeros are neither format", {"-freq", "50", "/dev/zero"}, io::apart, 1, {banner()},
     "/dev/zero must be in SPARC elf32 or aout format!\n", {}, {"xdump.s"}},
    {"/dev/null: an empty file", {"-freq", "50", "/dev/null"}, io::apart, 1,
     {banner() + "file read error\n"}, "/dev/null is a not a valid aout file!\n"},
    {"a directory: nothing to read", {"-freq", "50", "."}, io::apart, 1,
     {banner() + "file read error\n"}, ". is a not a valid aout file!\n"},
    {"a /proc file, whose size reads as 0: its text", {"-freq", "50", "/proc/self/status"},
     io::apart, 1, {banner()}, "/proc/self/status must be in SPARC elf32 or aout format!\n"},
    {"a FIFO carrying the executable loads like the file", {"-freq", "50", "-v", "app.fifo"},
     io::apart, 0,
     {banner(), "phead0: type: 1, off: ", "section: .text at 0x40000000, size 64 bytes\n",
      "Creating KORU3 boot prom: prom.out\n", "Success!\n"},
     "", {}, {"prom.out"}, fifo_with_app},
};

// Files whose names the toolchain programs would read as options or as files
// of more arguments: "opts" holds words that would define INJECTED in the link.
void argument_file(const fs::path &dir) {
  testutil::spit(dir / "opts", "app.elf -Wl,--defsym=INJECTED=0x1234\n");
  testutil::spit(dir / "out", "app.elf -Wl,--defsym=INJECTED=0x1234\n");
}

// No image of the run defines the symbol that "opts" or "out" would add.
std::function<void(const fs::path &)> not_injected(std::vector<std::string> images) {
  return [images](const fs::path &dir) {
    for (const auto &image : images) {
      ASSERT_TRUE(fs::exists(dir / image)) << image;
      EXPECT_EQ(slurp(dir / image).find("INJECTED"), std::string::npos) << image;
    }
  };
}

const sound_case output_name_cases[] = {
    {"an output name that looks like an option", {"-freq", "50", "-o", "-mfoo", "app.elf"},
     io::apart, 0, {"Creating KORU3 boot prom: -mfoo\n", "Success!\n"}, "", {}, {"-mfoo"}},
    {"the same with check bytes", {"-freq", "50", "-o", "-mfoo", "-bch8", "app.elf"}, io::apart, 0,
     {"Create bch8-containing -mfoo.bch8 from -mfoo", "Success!\n"}, "", {}, {"-mfoo", "-mfoo.bch8"}},
    {"an output name that looks like an argument file",
     {"-freq", "50", "-o", "@out", "-bch8", "-v", "app.elf"}, io::apart, 0,
     {"Creating KORU3 boot prom: @out\n", " -o ./@out", "Create bch8-containing @out.bch8 from @out",
      "Success!\n"},
     "", {}, {"@out", "@out.bch8"}, argument_file, {}, not_injected({"@out", "@out.bch8"})},
};

// A refused value: status 1 after the walk, the message on the error stream,
// only "xdump.s" left.
sound_case refused(const char *what, std::vector<std::string> args, const char *err) {
  args.push_back("app.elf");
  return {what, args, io::apart, 1, {banner()}, err, {}, {"xdump.s"}, nullptr, {}, nullptr, true};
}

sound_case links(const char *what, std::vector<std::string> args) {
  args.push_back("app.elf");
  return {what, args, io::apart, 0, {"Creating ", "Success!\n"}, "", {}, {"prom.out"}};
}

// Values for which a boot word would have no meaning, and their neighbours
// that still make an image.
const sound_case meaningless_value_cases[] = {
    refused("clock not a finite number", {"-freq", "inf"},
            "ERROR: -freq inf: allowed is below 2147483.648 (MHz)\n"),
    refused("clock beyond the 32-bit words", {"-freq", "1e30"},
            "ERROR: -freq 1e30: allowed is below 2147483.648 (MHz)\n"),
    refused("clock in kHz just beyond 32 bits", {"-freq", "2147483.648"},
            "ERROR: -freq 2147483.648: allowed is below 2147483.648 (MHz)\n"),
    links("clock in kHz just within 32 bits", {"-freq", "2147483.647"}),
    refused("ERC32 scaler whose real baud rate divides by 0",
            {"-erc32", "-freq", "14", "-baud", "133592290"},
            "ERROR: -baud 133592290: allowed is a value whose real baud rate at -freq 14 does not "
            "divide by 0\n"),
    refused("ERC32 scaler beyond the 8 bits of its field", {"-erc32", "-freq", "14", "-baud", "1200"},
            "ERROR: -baud 1200: allowed is a value whose UART scaler at -freq 14 is 0 to 255\n"),
    links("ERC32 scaler 255", {"-erc32", "-freq", "14", "-baud", "1710"}),
    refused("KORU baud x 8 beyond 32 bits", {"-freq", "50", "-baud", "0x1FFFFFFF"},
            "ERROR: -baud 0x1FFFFFFF: allowed is a value whose UART scaler at -freq 50 is 0 to "
            "268435454\n"),
    refused("UART scaler beyond 32 bits", {"-freq", "100000", "-baud", "1"},
            "ERROR: -baud 1: allowed is a value whose UART scaler at -freq 100000 fits 32 bits\n"),
    refused("negative UART count", {"-freq", "50", "-mpuart", "-1"},
            "ERROR: -mpuart -1: allowed is a count of 0 to 16\n"),
    refused("negative processor count", {"-freq", "50", "-mpentry", "-1"},
            "ERROR: -mpentry -1: allowed is a count of 0 to 16\n"),
    refused("negative stack count", {"-freq", "50", "-mpstack", "0xffffffff"},
            "ERROR: -mpstack 0xffffffff: allowed is a count of 0 to 16\n"),
    refused("-nosram without an SDRAM size", {"-freq", "50", "-nosram"},
            "ERROR: -nosram: allowed is only with an SDRAM size, -sdram 1 to 2047 (MiB)\n"),
    refused("-nosram with an SDRAM size of 0", {"-freq", "50", "-sdram", "0", "-nosram"},
            "ERROR: -sdram 0: allowed is 1 to 2047 (MiB) with -nosram\n"),
    links("-nosram with the smallest SDRAM", {"-freq", "50", "-sdram", "1", "-nosram"}),
    refused("DDR RAM of 2 GiB", {"-freq", "50", "-ddrbanks", "32"},
            "ERROR: -ddrbanks 32: allowed is 1 to 31 with -ddrram 64 (a RAM size below 2048 MiB)\n"),
    refused("DDR RAM of 4 GiB, a size word of 0", {"-freq", "50", "-ddrbanks", "4", "-ddrram", "1024"},
            "ERROR: -ddrbanks 4: allowed is 1 to 1 with -ddrram 1024 (a RAM size below 2048 MiB)\n"),
    refused("one DDR bank of 2 GiB", {"-freq", "50", "-ddrram", "2048"},
            "ERROR: -ddrram 2048: allowed is 0 or a power of two from 8 to 1024 (MiB), so that the "
            "RAM size stays below 2048 MiB\n"),
    refused("no DDR bank", {"-freq", "50", "-ddrbanks", "0"},
            "ERROR: -ddrbanks 0: allowed is 1 to 31 with -ddrram 64 (a RAM size below 2048 MiB)\n"),
    links("DDR RAM just below 2 GiB", {"-freq", "50", "-ddrbanks", "31"}),
    links("DDR sizes do not count on ERC32", {"-erc32", "-freq", "14", "-ddrbanks", "32"}),
    refused("SRAM size of 0", {"-freq", "50", "-ramsize", "262144"},
            "ERROR: -ramsize 262144: allowed is a value whose low 18 bits are not all 0 (1 to 262143 "
            "KiB)\n"),
    refused("PROM size of 0", {"-freq", "50", "-romsize", "0"},
            "ERROR: -romsize 0: allowed is a value whose low 17 bits are not all 0 (1 to 131071 "
            "KiB)\n"),
    refused("PROM size that keeps no bit", {"-freq", "50", "-romsize", "131072", "-bch8"},
            "ERROR: -romsize 131072: allowed is a value whose low 17 bits are not all 0 (1 to "
            "131071 KiB)\n"),
    links("PROM of 1 MiB", {"-freq", "50", "-romsize", "1024", "-bch8"}),
    refused("refresh count beyond 32 bits", {"-freq", "50", "-refresh", "1e30"},
            "ERROR: -refresh 1e30: allowed is a value whose refresh count at -freq 50 fits 32 bits\n"),
    refused("tRFC code beyond 32 bits", {"-freq", "2000", "-trfc", "2000000000"},
            "ERROR: -trfc 2000000000: allowed is a value whose tRFC code at -freq 2000 fits 32 bits\n"),
    refused("DDR refresh count beyond 32 bits", {"-freq", "50", "-ddrrefresh", "1e9"},
            "ERROR: -ddrrefresh 1e9: allowed is a value whose DDR refresh count at -ddrfreq 90 fits 32 "
            "bits\n"),
    // The refusal names what was typed; a default that takes part stands in
    // the "allowed is" text.
    refused("DDR clock whose refresh count at the default refresh is beyond 32 bits",
            {"-freq", "50", "-ddrfreq", "5e9"},
            "ERROR: -ddrfreq 5e9: allowed is a value whose DDR refresh count at -ddrrefresh 7.8 fits "
            "32 bits\n"),
    refused("ERC32 clock whose scaler at the default baud rate is beyond its 8 bits",
            {"-erc32", "-freq", "1000"},
            "ERROR: -freq 1000: allowed is a value whose UART scaler at -baud 19200 is 0 to 255\n"),
    refused("both typed: the baud rate is named", {"-erc32", "-freq", "1000", "-baud", "19200"},
            "ERROR: -baud 19200: allowed is a value whose UART scaler at -freq 1000 is 0 to 255\n"),
};

// "-mpstack 17" and its 17 values.
std::vector<std::string> seventeen_stacks() {
  std::vector<std::string> args = {"-freq", "50", "-mpstack", "17"};
  args.insert(args.end(), 17, "0x40100000");
  return args;
}

// A list count set again by a later option: only its last value counts.
void same_dump_as_single_uart(const fs::path &dir) {
  fs::path alone = fresh_dir();
  write_app(alone / "app.elf");
  result r = run_tool(alone, {"-freq", "50", "-mpuart", "1", "0x80000100", "-dump", "app.elf"},
                      io::apart);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(slurp(dir / "dump.s"), slurp(alone / "dump.s"));
}

const sound_case final_value_cases[] = {
    {"a negative UART count set again", {"-freq", "50", "-mpuart", "-1", "-mpuart", "1",
                                         "0x80000100", "-dump", "app.elf"},
     io::apart, 0, {"Success!\n"}, "", {}, {"prom.out", "dump.s"}, nullptr, {},
     same_dump_as_single_uart},
    refused("a UART count set again to a negative one",
            {"-freq", "50", "-mpuart", "1", "0x80000100", "-mpuart", "-1"},
            "ERROR: -mpuart -1: allowed is a count of 0 to 16\n"),
    refused("a processor count beyond the 16 entries", seventeen_stacks(),
            "ERROR: -mpstack 17: allowed is a count of at most 16\n"),
    links("a size beyond the limit given again within it",
          {"-freq", "50", "-sdram", "3000", "-sdram", "16", "-nosram"}),
    refused("a size within the limit given again beyond it", {"-freq", "50", "-sdram", "16",
                                                              "-sdram", "3000", "-nosram"},
            "ERROR: -sdram 3000: allowed is 0 to 2047 (MiB)\n"),
};

TEST(SoundRuns, LimitsOnTheFinalValue) {
  for (const auto &c : final_value_cases)
    check(c);
}

TEST(SoundRuns, ValuesWithoutAMeaningfulWord) {
  for (const auto &c : meaningless_value_cases)
    check(c);
}

// No line of any file of the run begins with what the name of the first row
// would have added to the script; only the object and the images hold the
// name itself, as data.
void no_injected_line(const fs::path &dir) {
  for (const auto &f : fs::directory_iterator(dir)) {
    std::string name = f.path().filename().string();
    if (name == "app.o" || name.rfind("prom.out", 0) == 0)
      continue;
    std::string text = "\n" + slurp(f.path());
    EXPECT_EQ(text.find("\nINJECTED"), std::string::npos) << f.path();
  }
}

// The script placed every section under its own name, and the relinked image
// holds the PROM contents of the first link.
std::function<void(const fs::path &)> relinked_whole(std::vector<std::string> names) {
  return [names](const fs::path &dir) {
    std::string script = slurp(dir / "dolinkromimg");
    for (const auto &n : names)
      EXPECT_NE(script.find("\n" + n + " : { *(.data" + n + ") }\n"), std::string::npos) << n;
    for (const char *image : {"prom.out", "prom.out.sym"})
      ASSERT_EQ(runcommand({KILN_STAGE "/bin/sparc-elf-objcopy",
                            {"-O", "binary", (dir / image).string(),
                             (dir / image).string() + ".bin"}}),
                0);
    EXPECT_EQ(slurp(dir / "prom.out.bin"), slurp(dir / "prom.out.sym.bin"));
  };
}

// The message of a refused name, kept for the whole test program (rows hold
// plain texts).
const char *name_refused(const std::string &quoted, const std::string &why) {
  static std::deque<std::string> kept;
  return kept
      .emplace_back("KILNFORGE2 ERROR: ROM-resident image: section " + quoted +
                    " cannot be relinked: " + why + "\n")
      .c_str();
}

const std::vector<std::string> resident = {"-freq", "50", "-romres", "app.o"};
const std::vector<std::string> refused_leaves = {"prom.out", "app.o"};
const std::vector<std::string> refused_writes_none = {"dolinkromimg", "prom.out.sym"};
const std::vector<std::string> taken_names = {".gnu.linkonce.d.x", "ramfunc", ".x$y",
                                              ".a-b+c:d=e~f]", "$x", "__libc_y", "KEEP"};

// ".s0", ".s1", ...: with ".text", n + 1 sections.
std::vector<std::string> numbered_names(int n) {
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i)
    names.push_back(".s" + std::to_string(i));
  return names;
}

// No section piece of the pass was written.
void no_pieces(const fs::path &dir) {
  for (const auto &f : fs::directory_iterator(dir))
    EXPECT_EQ(f.path().filename().string().find(".b"), std::string::npos) << f.path();
}

// The first link keeps each odd name; the second pass refuses it before it
// writes its script or copies the image, which stays as first linked.
const sound_case section_name_cases[] = {
    {"a line feed would add a line of its own to dolinkromimg", resident, io::apart, 1,
     {"Creating KORU3 boot prom: prom.out\n"},
     name_refused("\".x\\nINJECTED = 1;\"", "its name holds the character \"\\n\""), {},
     refused_leaves, resident_object({".x\nINJECTED = 1;"}), refused_writes_none,
     no_injected_line},
    {"a blank splits the script line", resident, io::apart, 1, {},
     name_refused("\".a b\"", "its name holds the character \" \""), {}, refused_leaves,
     resident_object({".a b"}), refused_writes_none},
    {"\"/\" names a directory that does not exist", resident, io::apart, 1, {},
     name_refused("\".a/b\"", "its name holds the character \"/\""), {}, refused_leaves,
     resident_object({".a/b"}), refused_writes_none},
    {"\",\" gives flags to the renamed section", resident, io::apart, 1, {},
     name_refused("\".a,b\"", "its name holds the character \",\""), {}, refused_leaves,
     resident_object({".a,b"}), refused_writes_none},
    {"\"*\" is a pattern to objcopy and the linker", resident, io::apart, 1, {},
     name_refused("\".a*\"", "its name holds the character \"*\""), {}, refused_leaves,
     resident_object({".a*"}), refused_writes_none},
    {"a byte beyond ASCII, dropped from the script", resident, io::apart, 1, {},
     name_refused("\".caf\\xc3\\xa9\"", "its name holds the character \"\\xc3\""), {},
     refused_leaves, resident_object({".caf\xc3\xa9"}), refused_writes_none},
    {"a word of the script language", resident, io::apart, 1, {},
     name_refused("\"ASSERT\"", "its name is a word of the linker script"), {}, refused_leaves,
     resident_object({"ASSERT"}), refused_writes_none},
    {"a number to the script language", resident, io::apart, 1, {},
     name_refused("\"$1f\"", "its name is a number in the linker script"), {}, refused_leaves,
     resident_object({"$1f"}), refused_writes_none},
    {"a number with a lower-case size letter to the script language", resident, io::apart, 1,
     {}, name_refused("\"$1fk\"", "its name is a number in the linker script"), {},
     refused_leaves, resident_object({"$1fk"}), refused_writes_none},
    {"the same with \"m\"", resident, io::apart, 1, {},
     name_refused("\"$ffm\"", "its name is a number in the linker script"), {}, refused_leaves,
     resident_object({"$ffm"}), refused_writes_none},
    {"more sections than the relink takes", resident, io::apart, 1, {},
     "KILNFORGE2 ERROR: ROM-resident image with more than 128 sections\n", {}, refused_leaves,
     resident_object(numbered_names(128)), refused_writes_none, no_pieces},
    {"a file name longer than a directory entry", resident, io::apart, 1, {},
     name_refused("\"." + std::string(250, 'x') + "\"",
                  "the file name \"prom.out." + std::string(250, 'x') + ".b.elf.data\" is too long"),
     {}, refused_leaves, resident_object({"." + std::string(250, 'x')}), refused_writes_none},
    {"two names whose objects would define the same symbols", resident, io::apart, 1, {},
     "KILNFORGE2 ERROR: ROM-resident image: sections \".a.b\" and \".a_b\" cannot both be "
     "relinked: their objects would define the same symbols\n",
     {}, refused_leaves, resident_object({".a.b", ".a_b"}), refused_writes_none},
    {"names that toolchains give are taken", resident, io::apart, 0, {"Success!\n"}, "", {},
     {"prom.out", "prom.out.sym", "dolinkromimg"}, resident_object(taken_names), {},
     relinked_whole(taken_names)},
};

// The ROM-resident link names the input files themselves: one named like an
// argument file is linked as the object it is.
void resident_argument_file(const fs::path &dir) {
  resident_object({})(dir);
  fs::copy_file(dir / "app.o", dir / "@opts");
  testutil::spit(dir / "opts", "app.o -Wl,--defsym=INJECTED=0x1234\n");
}

const sound_case resident_operand_cases[] = {
    {"an input file named like an argument file", {"-freq", "50", "-romres", "-v", "@opts"},
     io::apart, 0, {" dump.s ./@opts -e start -lm -o prom.out", "Success!\n"}, "", {},
     {"prom.out", "prom.out.sym"}, resident_argument_file, {},
     not_injected({"prom.out", "prom.out.sym"})},
};

// An installation directory "@h" (a link to the staged one) beside "h",
// whose linker scripts would add INJECTED to every link that read "@h/..." as
// a file of more arguments.
void home_like_argument_file(const fs::path &dir) {
  fs::create_directory_symlink(KILN_STAGE, dir / "@h");
  fs::create_directory(dir / "h");
  for (const char *script : {"linkkiln", "linkkilnflash", "linkbch"})
    testutil::spit(dir / "h" / script,
                   std::string(KILN_STAGE) + "/" + script + " --defsym=INJECTED=0x1234\n");
}

const sound_case home_cases[] = {
    {.what = "an installation directory named like an argument file",
     .args = {"-freq", "50", "-v", "-bch8", "app.elf"},
     .streams = io::apart,
     .status = 0,
     .out = {" -T./@h/linkkiln -Ttext=0x0 ./@h/lib/vq310/kilncore.o ",
             "bch8-exec: sparc-elf-ld -T./@h/linkbch ", "Success!\n"},
     .err = "",
     .files = {"prom.out", "prom.out.bch8"},
     .prepare = home_like_argument_file,
     .after = not_injected({"prom.out", "prom.out.bch8"}),
     .environment = home("@h")},
    {.what = "the same for a ROM-resident image",
     .args = {"-freq", "50", "-v", "-romres", "app.o"},
     .streams = io::apart,
     .status = 0,
     .out = {" -T./@h/linkkilnflash -Ttext=0x0 ./@h/lib/vq310/kilninit_resident_mvt.o ",
             "Success!\n"},
     .err = "",
     .files = {"prom.out", "prom.out.sym"},
     .prepare = [](const fs::path &dir) {
       resident_object({})(dir);
       home_like_argument_file(dir);
     },
     .after = not_injected({"prom.out", "prom.out.sym"}),
     .environment = home("@h")},
};

TEST(SoundRuns, SectionNamesOfAResidentImage) {
  for (const auto &c : section_name_cases)
    check(c);
}

TEST(SoundRuns, StandardDescriptorsClosed) {
  for (const auto &c : descriptor_cases)
    check(c);
}

TEST(SoundRuns, ReaderGone) {
  for (const auto &c : reader_cases)
    check(c);
}

TEST(SoundRuns, OneLogInTheOrderOfTheRun) {
  for (const auto &c : order_cases)
    check(c);
}

TEST(SoundRuns, ProgramsNotFound) {
  for (const auto &c : runner_cases)
    check(c);
}

TEST(SoundRuns, InputsThatAreNotRegularFiles) {
  for (const auto &c : input_cases)
    check(c);
  // The FIFO's writer has ended by now (or gives up).
  while (waitpid(-1, nullptr, 0) > 0) {
  }
}

TEST(SoundRuns, FileNamesAreFileOperands) {
  for (const auto &c : output_name_cases)
    check(c);
  for (const auto &c : resident_operand_cases)
    check(c);
  for (const auto &c : home_cases)
    check(c);
}

} // namespace

