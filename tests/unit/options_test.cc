// The option step, the pre-scan and value conversion: a walk over a command
// line in process (input files are only recorded, not loaded), tables of cases
// for the fields each line sets, and death tests for the lines that end a run.
#include "config.h"
#include "options.h"
#include "processor.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Runs the pre-scan and the walk over `words` on a fresh model; returns the
// words the walk took as input files.
std::vector<std::string> walk(const std::vector<std::string> &words) {
  // Every walk starts from a fresh model, so no field set by one case carries into the next. Cases
  // that expect 0 or a default depend on this.
  reset_model();
  // argv holds pointers into these strings, so keeping them static lets those pointers stay valid
  // after return. Each call reassigns the vector, so the pointers hold only until the next walk.
  static std::vector<std::string> store; // value words may be referred to after the walk
  // Index 0 holds the program word; the loop below starts at 1 and never reads it.
  store = {"kilnforge2"};
  store.insert(store.end(), words.begin(), words.end());
  std::vector<char *> argv;
  // data() gives the non-const char pointers a main-style argv has. The trailing nullptr keeps
  // argv[argc] null, as in a real argv.
  for (auto &s : store)
    argv.push_back(s.data());
  argv.push_back(nullptr);
  // argc counts the program word and the line's words but not the null: for {"-freq", "50"} it is
  // 3.
  int argc = static_cast<int>(store.size());
  // The pre-scan sees the whole line before any option step. This is why a processor option
  // standing after an input file, as in {"-erc32", "app", "-agga4"}, still takes effect.
  prescan(argc, argv.data());
  std::vector<std::string> files;
  for (int i = 1; i < argc;) {
    // A word counts as an option only by its first character. An empty word has '\0' there and
    // becomes a file, which is why the walk case {"", "-v"} yields the file "".
    if (argv[i][0] == '-') {
      // option_step takes the option and any values and returns the index of the first word it did
      // not take. For an unknown word it moves past that word only, so "-FREQ 50" leaves "50" as a
      // file.
      int next = option_step(argc, argv.data(), i);
      // The loop ends only if each step moves past at least the option word; this check reports a
      // step that does not.
      EXPECT_GT(next, i);
      i = next;
    } else {
      // The word is copied, so the returned list does not depend on store.
      files.emplace_back(argv[i++]);
    }
  }
  return files;
}

using words = std::vector<std::string>;

// Expands to two initialisers: the stringised expression, for the message, and a captureless
// lambda that converts to FieldCase::get's function pointer. Because the expression is applied to
// cfg, F(refresh * 10) compares a real value as an integer: 15.5 × 10 = 155.
#define F(expr) #expr, [] { return static_cast<int64_t>(cfg.expr); }

// One command line per case. The getter runs after the walk, so it reads the model that line left.
struct FieldCase {
  words line;
  const char *field;
  int64_t (*get)();
  int64_t want;
};

// Wants follow from the conversions. "-freq 50" is 50 × 1,000,000 Hz. "-sdram 64" is 64 << 20 =
// 0x4000000. "-pnp -2048" keeps the low 32 bits of the two's complement, 0xFFFFF800. A trailing
// option with no value, as in "-freq 50 -freq", leaves the earlier value. Masked wants match the
// low four bits (0x12 → 2, 17 → 1) and the stack rounding (100 & ~31 = 96, 63 & ~31 = 32). Option
// words are matched exactly, so "-NOCOMP" and "-nocompx" leave comp at 1.
const FieldCase field_cases[] = {
    // Clock: MHz to Hz, the real conversion takes the longest leading number.
    {{"-freq", "50"}, F(freq), 50000000},
    {{"-freq", "12.5"}, F(freq), 12500000},
    {{"-freq", "0.5"}, F(freq), 500000},
    {{"-freq", "abc"}, F(freq), 0},
    {{"-freq", "25MHz"}, F(freq), 25000000},
    {{"-freq", "1e1"}, F(freq), 10000000},
    {{"-freq", "50", "-freq"}, F(freq), 50000000},
    {{"-refresh", "15.5"}, F(refresh * 10), 155},
    {{"-ddrfreq", "100"}, F(ddr_freq), 100},
    {{"-ddrrefresh", "3.5x"}, F(ddr_refresh * 10), 35},
    // Number bases and the low 32 bits.
    {{"-baud", "0x4B00"}, F(baud), 19200},
    {{"-baud", "19200"}, F(baud), 19200},
    {{"-baud", "010"}, F(baud), 8},
    {{"-baud", "0X10"}, F(baud), 16},
    {{"-baud", " +38400"}, F(baud), 38400},
    {{"-pnp", "-2048"}, F(pnp), 0xFFFFF800},
    {{"-pnp", "-1"}, F(pnp), 0xFFFFFFFF},
    {{"-pnp", "0x123456789"}, F(pnp), 0x23456789},
    {{"-pnp", "18446744073709551615"}, F(pnp), 0xFFFFFFFF},
    {{"-rstaddr", "0x10000000"}, F(startaddr), 0x10000000},
    // Sizes and masks.
    {{"-sdram", "64"}, F(sdramsz), 0x4000000},
    {{"-sdram", "64", "-sdram"}, F(sdramsz), 0x4000000},
    {{"-sdram", "2047"}, F(sdramsz), 0x7FF00000},
    {{"-ramsize", "4096"}, F(ramsize), 0x400000},
    {{"-ramsize", "262144"}, F(ramsize), 0},
    {{"-romsize", "1024"}, F(romsize), 0x100000},
    {{"-romsize", "131072"}, F(romsize), 0},
    {{"-romws", "16"}, F(romrws), 0},
    {{"-romws", "16"}, F(romwws), 0},
    {{"-ramws", "5"}, F(ramrws), 1},
    {{"-ramws", "5"}, F(ramwws), 1},
    {{"-ramrws", "6"}, F(ramrws), 2},
    {{"-ramwws", "7"}, F(ramwws), 3},
    {{"-romcs", "0x12"}, F(romcs), 2},
    {{"-iows", "0x1f"}, F(iows), 15},
    {{"-ramcs", "17"}, F(ramcs), 1},
    {{"-ramcs", "4"}, F(rambanks), 4},
    {{"-ramwidth", "8"}, F(oramwidth), 8},
    {{"-col", "10"}, F(colsz), 2},
    {{"-col", "12"}, F(colsz), 1},
    {{"-cas", "2"}, F(sdcas), 0},
    {{"-cas", "3"}, F(sdcas), 1},
    {{"-cas", "4"}, F(sdcas), 1},
    {{"-sdrambanks", "0"}, F(sdrambanks), 1},
    {{"-sdrambanks", "5"}, F(sdrambanks), 1},
    {{"-sdrambanks", "4"}, F(sdrambanks), 4},
    {{"-ddrcol", "2048"}, F(ddr_colsize), 2},
    {{"-ddrcol", "512"}, F(ddr_colsize), 0},
    {{"-ddrram", "32"}, F(ddrramsz), 32},
    {{"-ddrram", "0"}, F(ddrramsz_on), 1},
    {{"-ddrram"}, F(ddrramsz_on), 1},
    {{"-ddrbanks", "2"}, F(ddrramsz_on), 1},
    // Entry and stack masks, and the list options.
    {{"-entry", "7"}, F(entry[0]), 4},
    {{"-entry", "7"}, F(entry0_set), 1},
    {{"-stack", "100"}, F(stack[0]), 96},
    {{"-mpstack", "1", "63"}, F(stack[0]), 32},
    {{"-mpentry", "2", "0x40000000", "0x40001000"}, F(entry[1]), 0x40001000},
    {{"-mpentry", "3", "0x40000000"}, F(ncpu), 3},
    {{"-mpentry", "3", "0x40000000"}, F(entry[1]), 0},
    {{"-mpentry", "2", "0x40000000", "0x40100000", "-mpstack", "1", "0x40400000"}, F(ncpu), 1},
    {{"-mpentry", "2", "0x40000000", "0x40100000", "-mpstack", "1", "0x40400000"},
     F(entry[1]),
     0x40100000},
    {{"-mpuart"}, F(uartnr), 0},
    {{"-uart", "0x80000100", "-mpuart", "0"}, F(uartnr), 0},
    {{"-uart", "0x80000200"}, F(uaddr[0]), 0x80000200},
    {{"-mpuart", "2", "0x80000100", "0x80000200"}, F(uaddr[1]), 0x80000200},
    {{"-mpuart", "16"}, F(uartnr), 16},
    {{"-mpirqsel", "9", "5"}, F(mpirqsel[0].cpu), 9},
    {{"-mpirqsel", "9", "5"}, F(mpirqsel[0].sel), 5},
    {{"-mpirqsel", "17", "3"}, F(mpirqsel[0].cpu), 1},
    {{"-mpirqsel", "1", "2", "-mpirqsel", "3", "4"}, F(mpirqsel[1].sel), 4},
    {{"-mpirqsel", "1", "2", "-mpirqsel", "3", "4"}, F(mpirqselcnt), 2},
    {{"-mpirqsel", "1"}, F(mpirqselcnt), 0},
    {{"-edac-clean", "0x40000000", "0x1000", "0x40100000", "0x2000"}, F(edac_size1), 0x2000},
    {{"-edac-clean", "0x40000000", "0x1000", "0x40100000", "0x2000"}, F(edac_clean_on), 1},
    {{"-edac-clean", "1", "2", "3"}, F(edac_clean_on), 0},
    // Register values and their "given" flags, also for an option that is the last word.
    {{"-mcfg1"}, F(memcfg1_on), 1},
    {{"-mcfg1", "0x55", "-mcfg1"}, F(memcfg1), 0x55},
    {{"-memcfg2", "0x1234"}, F(memcfg2), 0x1234},
    {{"-memcfg2", "0x1234"}, F(memcfg2_on), 1},
    {{"-memcfg3"}, F(memcfg3_on), 1},
    {{"-sdmemcfg1", "3"}, F(sdmemcfg1), 3},
    {{"-dramc64_cfg1"}, F(ftdramc64_cfg_on), 1},
    {{"-ftdramc64_cfg2", "9"}, F(ftdramc64_pwr), 9},
    {{"-ftdramc64_edac"}, F(ftdramc64_edac_on), 1},
    {{"-ddr2qx_cfg1"}, F(ddr2qx_cfg1_cmd), 1},
    {{"-ddr2qx_cfg1"}, F(isddr), 1},
    {{"-ddrqx_cfg1", "0x77"}, F(_ddrqx_cfg1), 0x77},
    {{"-l1scrub"}, F(l1scrub), 0},
    {{"-l1scrub", "1000"}, F(l1scrubperiod), 1000},
    {{"-l1scrub", "1000"}, F(l1scrub), 1},
    // Flags.
    {{"-V"}, F(vverbose), 1},
    {{"-V"}, F(verbose), 1},
    {{"-dump"}, F(dodump), 1},
    {{"-dump"}, F(dump), 1},
    {{"-nofix-sdram"}, F(fix_sdram_init), 0},
    {{"-nomsg"}, F(bmsg), 0},
    {{"-sparckoru0rom"}, F(sparckoru0), 1},
    {{"-mflat", "-msoft-float"}, F(multiflags), 5},
    {{"-qsvt"}, F(qsvt), 1},
    // The pre-scan and the processor.
    {{"-o", "-erc32"}, F(erc32), 1},
    {{"-o", "-erc32"}, F(koru), 0},
    {{"-koru2", "-o", "-erc32"}, F(koru2), 1},
    {{"-erc32", "app", "-agga4"}, F(agga4), 1},
    {{"-erc32", "app", "-agga4"}, F(koru), 1},
    {{"-ccprefix", "-koru2"}, F(koru2), 1},
    {{"-ccprefix", "-koru2"}, F(ccprefixdo), 1},
    {{"-koru3", "-ccprefix", "-koru2"}, F(koru3), 1},
    {{"-koru3", "-ccprefix", "-koru2"}, F(koru2), 0},
    {{"app", "-nocomp"}, F(comp), 0},
    {{"-o", "-nocomp"}, F(comp), 0},
    {{"-nocompx", "-koru", "-NOCOMP", "-Koru2"}, F(comp), 1},
    {{"-nocompx", "-koru", "-NOCOMP", "-Koru2"}, F(koru3), 1},
};

// Each case gets its own walk. Only the one field is checked, not the returned files, and the
// message names the field and the line.
TEST(OptionStep, SetsFields) {
  for (const auto &c : field_cases) {
    walk(c.line);
    std::string line;
    for (const auto &w : c.line)
      line += " " + w;
    // get() runs after the walk, so it reads the global cfg that this line produced.
    EXPECT_EQ(c.get(), c.want) << c.field << " after" << line;
  }
}

struct WalkCase {
  words line;
  words files;   // what the walk takes as input files
  words xlist;   // what is passed on to the compiler driver
};

// "-mpirqsel" with only one of its pair takes no value, so "1" becomes a file. "-edac-clean" with
// three of its four values likewise leaves all three as files, and a word starting with '-' among
// them is an option again, so "-v" is not a file. Unknown words go to xlist whole, "-freq=50"
// included, and so does a bare "-".
const WalkCase walk_cases[] = {
    {{"-freq", "50", "app"}, {"app"}, {}},
    {{"-mpentry", "2", "0x40000000", "0x40001000", "app"}, {"app"}, {}},
    {{"-mpentry", "-1", "app"}, {"app"}, {}},
    {{"-mpentry", "0", "app"}, {"app"}, {}},
    {{"-mpirqsel", "1"}, {"1"}, {}},
    {{"-edac-clean", "1", "2", "3"}, {"1", "2", "3"}, {}},
    {{"-edac-clean", "1", "-v", "3"}, {"1", "3"}, {}},
    {{"-o", "app", "b"}, {"b"}, {}},
    {{"-FREQ", "50"}, {"50"}, {"-FREQ"}},
    {{"-x", "-", "-Wl,-M"}, {}, {"-x", "-", "-Wl,-M"}},
    {{"-mflat", "-O2", "-msoft-float", "-qsvt"}, {}, {"-mflat", "-O2", "-msoft-float", "-qsvt"}},
    {{"-freq=50", "a"}, {"a"}, {"-freq=50"}},
    {{"", "-v"}, {""}, {}},
};

// Both lists are compared, since an unknown option puts its own word in xlist and its following
// word among the files.
TEST(OptionStep, WalkPositionsAndPassedOnWords) {
  for (const auto &c : walk_cases) {
    std::string line;
    for (const auto &w : c.line)
      line += " '" + w + "'";
    EXPECT_EQ(walk(c.line), c.files) << line;
    EXPECT_EQ(cfg.xlist, c.xlist) << line;
  }
}

// "-o" as the last word keeps the default name "prom.out". Followed by any word, even one starting
// with '-', it takes that word as the name. The 5000-character name is kept whole, unlike the
// 511-character pass-on list.
TEST(OptionStep, TextValues) {
  walk({"-ccprefix", "-koru2"});
  EXPECT_EQ(cfg.ccprefix, "-koru2");
  walk({"-o"});
  EXPECT_EQ(cfg.ofile, "prom.out");
  walk({"-o", "-erc32", "app"});
  EXPECT_EQ(cfg.ofile, "-erc32");
  std::string long_name(5000, 'n');
  walk({"-o", long_name});
  EXPECT_EQ(cfg.ofile, long_name);
}

// Every option word is recognised: none of them reaches the pass-on list
// except the three that are passed on by design.
TEST(OptionStep, AllOptionWordsAreKnown) {
  // The four values after each word fill options that take a list. Leftover values do not start
  // with '-', so they become files and never reach xlist.
  const char *all[] = {
      "-v", "-V", "-dump", "-o", "-rstaddr", "-nocomp", "-romres", "-bch8", "-bch8q", "-koru3",
      "-koru2", "-agga4", "-erc32", "-sparckoru0", "-sparckoru0rom", "-freq", "-baud", "-uart",
      "-mpuart", "-romsize", "-romcs", "-romws", "-romwidth", "-iows", "-iowidth", "-mcfg1",
      "-memcfg1", "-ramsize", "-ramcs", "-ramws", "-ramrws", "-ramwws", "-ramwidth", "-rmw",
      "-mcfg2", "-memcfg2", "-mcfg3", "-memcfg3", "-sdram", "-sdrambanks", "-col", "-cas",
      "-trfc", "-trp", "-refresh", "-nosram", "-sdcfg1", "-sdmemcfg1", "-ftdramc64_cfg1",
      "-dramc64_cfg1", "-ftdramc64_cfg2", "-ftdramc64_edac", "-nofix-sdram", "-ddrram",
      "-ddrbanks", "-ddrfreq", "-ddrrefresh", "-ddrcol", "-ddr2qx_cfg1", "-ddr2qx_cfg3",
      "-ddr2qx_cfg4", "-ddrqx_cfg1", "-edac", "-ft", "-edac-clean", "-ftocram_edac", "-spimeas",
      "-l1scrub", "-mp", "-entry", "-mpentry", "-stack", "-mpstack", "-mpstart", "-mpirqsel",
      "-dsustart", "-dsutrace", "-dsubreak", "-nopnp", "-pnp", "-memc", "-gpt", "-intqx",
      "-nomsg", "-noinit", "-bdinit", "-ecos", "-ccprefix", "-qsvt", "-checksvt", "-mflat",
      "-msoft-float"};
  // Pins the count, so a word added to or dropped from the list has to be noticed here.
  ASSERT_EQ(std::size(all), 92u);
  for (const char *w : all) {
    std::string word = w;
    // A value the option does not accept would end the run, as death_cases shows for "-ddrcol
    // 1000", so "-ddrcol" and "-ddrram" get their own values.
    const char *value = word == "-ddrcol" ? "1024" : word == "-ddrram" ? "8" : "1";
    walk({word, value, value, value, value});
    // These three are recognised (the field cases show them setting multiflags and qsvt) yet still
    // land in xlist.
    bool passed = word == "-qsvt" || word == "-mflat" || word == "-msoft-float";
    EXPECT_EQ(cfg.xlist, passed ? words{word} : words{}) << word;
  }
}

// One line of flag and address options is checked in one go. The sums test many flags at once,
// each adding 1 when set.
TEST(OptionStep, TwoOptionsSetTheSameThing) {
  walk({"-dsustart", "0xA0000000", "-dsutrace", "-dsubreak", "-nopnp", "-memc", "0x80000400",
        "-gpt", "0x80000500", "-intqx", "0x80000600", "-mpstart", "0x40", "-romwidth", "16",
        "-iowidth", "8", "-trfc", "70", "-trp", "25", "-bch8", "-bch8q", "-edac", "-ft",
        "-ftocram_edac", "-spimeas", "-mp", "-noinit", "-bdinit", "-ecos", "-checksvt", "-romres",
        "-rmw", "-nosram", "-sparckoru0", "-v"});
  EXPECT_EQ(cfg.dsu_start, 0xA0000000u);
  // Three when each of the three flags reads 1.
  EXPECT_EQ(cfg.enable_trace + cfg.dsubreak + cfg.nopnp, 3);
  EXPECT_EQ(cfg.memcaddr, 0x80000400u);
  EXPECT_EQ(cfg.gptaddr, 0x80000500u);
  EXPECT_EQ(cfg.intqxaddr, 0x80000600u);
  EXPECT_EQ(cfg.mpstart, 0x40u);
  EXPECT_EQ(cfg.romwidth, 16);
  EXPECT_EQ(cfg.iowidth, 8);
  EXPECT_EQ(cfg.trfc, 70);
  EXPECT_EQ(cfg.trp, 25);
  // Sixteen flags, so 16 when every one of them reads 1.
  EXPECT_EQ(cfg.dobch8 + cfg.dobch8q + cfg.edac + cfg.doft + cfg.ftocram_edac_on + cfg.spimeas +
                cfg.mp + cfg.noinit + cfg.bdinit + cfg.ecos + cfg.checksvt + cfg.romres +
                cfg.rmw + cfg.nosram + cfg.sparckoru0 + cfg.verbose,
            16);
  // A longer option word sharing the start is a separate option: "-sparckoru0" leaves
  // sparckoru0rom at 0. Likewise "-v" leaves vverbose at 0, while "-V" sets both verbose and
  // vverbose, per the field cases.
  EXPECT_EQ(cfg.sparckoru0rom, 0);
  EXPECT_EQ(cfg.vverbose, 0);
}

// The wants follow C's prefix rules: "0x" or "0X" for hex and a leading 0 for octal ("010" is 8).
// Leading blanks and a sign are taken. A negative value, or one beyond 32 bits, keeps its low 32
// bits: "-0x10" is 0xFFFFFFF0 and "4294967296" is 0.
TEST(Parsevaluestr, Accepts) {
  struct {
    const char *text;
    uint32_t want;
  } cases[] = {
      {"0", 0},           {"00", 0},          {"0x0", 0},       {"19200", 19200},
      {"0x4B00", 0x4B00}, {"0XffFFffFF", ~0u}, {"010", 8},       {"-1", ~0u},
      {"-2048", 0xFFFFF800}, {"+5", 5},       {"  \t7", 7},     {"0x100000000", 0},
      {"4294967296", 0},  {"18446744073709551615", ~0u}, {"-0x10", 0xFFFFFFF0},
  };
  for (const auto &c : cases)
    EXPECT_EQ(parsevaluestr(c.text), c.want) << c.text;
}

// Two message forms. A word with anything left unparsed ends with "!": this covers a trailing
// blank, an empty word, a bare "0x" and "08", whose 8 is no octal digit. A number beyond 64 bits,
// of either sign, gets a colon and an error text instead. Every case exits with code 1.
TEST(ParsevaluestrDeathTest, RefusesWithBothForms) {
  struct {
    const char *text;
    const char *message; // regular expression on the error stream
  } cases[] = {
      {"08", "^Unable to parse value \"08\"!\n$"},
      {"12k", "^Unable to parse value \"12k\"!\n$"},
      {"", "^Unable to parse value \"\"!\n$"},
      {"7 ", "^Unable to parse value \"7 \"!\n$"},
      {"0x", "^Unable to parse value \"0x\"!\n$"},
      {"-", "^Unable to parse value \"-\"!\n$"},
      {"1.5", "^Unable to parse value \"1.5\"!\n$"},
      {"18446744073709551616",
       "^Unable to parse value \"18446744073709551616\": Numerical result out of range\n$"},
      {"-99999999999999999999",
       "^Unable to parse value \"-99999999999999999999\": Numerical result out of range\n$"},
  };
  // Each call runs in a child process, so each exit is checked on its own without ending the test.
  for (const auto &c : cases)
    EXPECT_EXIT(parsevaluestr(c.text), testing::ExitedWithCode(1), c.message) << c.text;
}

TEST(ParsevaluestrDeathTest, MessageIsCutTo255Characters) {
  // The 300 characters exceed what fits: 23 + 232 = 255, and "!" and the newline still follow the
  // cut.
  std::string value(300, 'z');
  // 23 characters of text before the value, so 232 of its characters remain
  // and the closing quote is cut off.
  EXPECT_EXIT(parsevaluestr(value.c_str()), testing::ExitedWithCode(1),
              "^Unable to parse value \"z{232}!\n$");
}

struct DeathCase {
  words line;
  const char *message; // regular expression on the error stream
};

// "-baud -freq" shows a value word is taken even when it starts with '-'. "-mpentry n" shows the
// count itself is converted before any address. The two "-ddrcol" lines expect an empty error
// stream, with or without a value.
const DeathCase death_cases[] = {
    // Values are converted from left to right: the first bad one is reported.
    {{"-baud", "12k"}, "Unable to parse value \"12k\"!"},
    {{"-baud", ""}, "Unable to parse value \"\"!"},
    {{"-edac-clean", "1", "y", "x", "4"}, "Unable to parse value \"y\"!"},
    {{"-mpirqsel", "1", "q"}, "Unable to parse value \"q\"!"},
    {{"-mpentry", "2", "0x400", "bad"}, "Unable to parse value \"bad\"!"},
    {{"-mpentry", "n"}, "Unable to parse value \"n\"!"},
    {{"-baud", "-freq"}, "Unable to parse value \"-freq\"!"},
    // "-ddrcol" reports on standard output.
    {{"-ddrcol", "1000"}, "^$"},
    {{"-ddrcol"}, "^$"},
};

// Each line runs in its own child, so walk's reset and any exit happen there and the parent's
// model is untouched.
TEST(OptionStepDeathTest, EndsTheRun) {
  for (const auto &c : death_cases) {
    std::string line;
    for (const auto &w : c.line)
      line += " '" + w + "'";
    EXPECT_EXIT(walk(c.line), testing::ExitedWithCode(1), c.message) << line;
  }
}

// Sixteen pairs fill the table; pair k stores cpu k, so slot 15 holds 15.
TEST(OptionStepDeathTest, AtMostSixteenInterruptSelections) {
  words line;
  for (int k = 0; k < 16; ++k)
    line.insert(line.end(), {"-mpirqsel", std::to_string(k), "1"});
  walk(line);
  EXPECT_EQ(cfg.mpirqselcnt, 16u);
  EXPECT_EQ(cfg.mpirqsel[15].cpu, 15);
  // The next walk resets the model and replays all seventeen pairs, so the seventeenth is refused
  // from the line alone, not from an earlier count.
  line.insert(line.end(), {"-mpirqsel", "3", "4"});
  EXPECT_EXIT(walk(line), testing::ExitedWithCode(1), "-mpirqsel: allowed is at most 16 times");
}

TEST(OptionStepDeathTest, PassOnListHolds511Characters) {
  // Each word counts with a blank before and after it: 4 x 102 + 103 = 511.
  words line;
  // Each word, "-" plus a letter plus 98 w, has 100 characters, 102 with its blanks. The "-e" word
  // has 101, 103 with its blanks.
  for (char c : std::string("abcd"))
    line.push_back(std::string("-") + c + std::string(98, 'w'));
  line.push_back("-e" + std::string(99, 'w'));
  walk(line);
  EXPECT_EQ(cfg.xlist, line);
  // A bare "-" adds 3 more, 514 in all, and the message names the word that went over.
  line.push_back("-");
  EXPECT_EXIT(walk(line), testing::ExitedWithCode(1),
              "^ERROR: -: the words passed on to the compiler driver exceed 511 characters\n$");
  // "-mflat" is recognised but still passed on, so it counts against the same limit.
  line.back() = "-mflat";
  EXPECT_EXIT(walk(line), testing::ExitedWithCode(1), "-mflat: the words passed on");
}

// Without a processor option the range is 1 to 0x1FFFFFFF; after "-erc32" the top is 0x07FFFFFF.
// "-1" converts to 0xFFFFFFFF and fails the top, and 0 fails the bottom. The processor option
// counts wherever it stands, even after "-baud". The line that also carries "-koru2" passes with
// 0x10000000.
TEST(LimitsDeathTest, BaudDependsOnTheBranch) {
  struct {
    words line;
    bool ok;
  } cases[] = {
      {{"-baud", "1"}, true},
      {{"-baud", "0x1FFFFFFF"}, true},
      {{"-baud", "0x20000000"}, false},
      {{"-baud", "0"}, false},
      {{"-baud", "-1"}, false},
      {{"-erc32", "-baud", "0x07FFFFFF"}, true},
      {{"-erc32", "-baud", "0x08000000"}, false},
      {{"-baud", "0x10000000", "-erc32"}, false},
      {{"-erc32", "-baud", "0x10000000", "-koru2"}, true},
  };
  for (const auto &c : cases) {
    std::string line;
    for (const auto &w : c.line)
      line += " " + w;
    // An accepted line calls check_limits in this process, so an unexpected exit would stop the
    // whole test program rather than fail one case.
    if (c.ok) {
      walk(c.line);
      check_limits();
    } else {
      // The comma operator runs the walk and the check in the same child, so the check sees that
      // walk's model.
      EXPECT_EXIT((walk(c.line), check_limits()), testing::ExitedWithCode(1),
                  "^ERROR: -baud [0-9]+: allowed is 1 to [0-9]+ for (KORU3|ERC32)\n$")
          << line;
    }
  }
}

// Limits are checked on what the whole line leaves: "-sdram 3000 -sdram 16" passes and the reverse
// fails. The message repeats the word as typed ("0x80000000", "-1"). "-mpstack 0xffffffff" gets
// the same "0 to 16" form as -1, while 0x11, which is 17, gets "at most 16". A later "-mpuart" or
// "-uart" clears an earlier bad count, and "-mpentry 16" with no addresses passes.
TEST(LimitsDeathTest, OnTheFinalValue) {
  struct {
    words line;
    const char *message; // nullptr: passes
  } cases[] = {
      {{"-sdram", "2048"}, "^ERROR: -sdram 2048: allowed is 0 to 2047 \\(MiB\\)\n$"},
      {{"-sdram", "-1"}, "^ERROR: -sdram -1: allowed is 0 to 2047"},
      {{"-ramcs", "0"}, "^ERROR: -ramcs 0: allowed is"},
      {{"-ramcs", "16"}, "^ERROR: -ramcs 16: allowed is"},
      {{"-ddrram", "12"}, "^ERROR: -ddrram 12: allowed is 0 or a power of two from 8"},
      {{"-ddrram", "4"}, "^ERROR: -ddrram 4: allowed is"},
      {{"-ddrram", "0x80000000"}, "^ERROR: -ddrram 0x80000000: allowed is"},
      {{"-sdram", "3000", "-sdram", "16"}, nullptr},
      {{"-sdram", "16", "-sdram", "3000"}, "^ERROR: -sdram 3000: allowed"},
      {{"-ramcs", "16", "-ramcs", "2"}, nullptr},
      {{"-ddrram", "12", "-ddrram", "16"}, nullptr},
      // The first value still out of range is reported.
      {{"-ddrram", "12", "-sdram", "3000", "-ddrram", "5"}, "^ERROR: -sdram 3000: allowed"},
      {{"-mpuart", "0"}, nullptr},
      {{"-mpentry", "16"}, nullptr},
      {{"-mpuart", "-1"}, "^ERROR: -mpuart -1: allowed is a count of 0 to 16\n$"},
      {{"-mpentry", "-1", "app"}, "^ERROR: -mpentry -1: allowed is a count of 0 to 16\n$"},
      {{"-mpstack", "0xffffffff"}, "^ERROR: -mpstack 0xffffffff: allowed is a count of 0 to 16\n$"},
      {{"-mpuart", "17"}, "^ERROR: -mpuart 17: allowed is a count of at most 16\n$"},
      {{"-mpentry", "17", "1"}, "^ERROR: -mpentry 17: allowed is a count of at most 16\n$"},
      {{"-mpstack", "0x11"}, "^ERROR: -mpstack 0x11: allowed is a count of at most 16\n$"},
      // A later option sets the count again: the last one counts.
      {{"-mpuart", "-2", "-mpuart", "-1"}, "^ERROR: -mpuart -1: allowed"},
      {{"-mpuart", "-1", "-mpuart", "1", "0x80000100"}, nullptr},
      {{"-mpuart", "-1", "-uart", "0x80000100"}, nullptr},
      {{"-mpuart", "1", "0x80000100", "-mpuart", "-1"}, "^ERROR: -mpuart -1: allowed"},
      {{"-mpentry", "-1", "-mpstack", "1", "0x40000000"}, nullptr},
      {{"-mpstack", "1", "0x40000000", "-mpentry", "-3"}, "^ERROR: -mpentry -3: allowed"},
      {{"-mpuart", "17", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14",
        "15", "16", "17", "-mpuart", "2", "0x80000100", "0x80000200"},
       nullptr},
  };
  for (const auto &c : cases) {
    std::string line;
    for (const auto &w : c.line)
      line += " " + w;
    // A null message marks a line that must pass both the walk and the check.
    if (!c.message) {
      walk(c.line);
      check_limits();
    } else {
      EXPECT_EXIT((walk(c.line), check_limits()), testing::ExitedWithCode(1), c.message) << line;
    }
  }
}

// given_value keeps the text as typed, not its converted value: "1e30" and "7.80". A final "-freq"
// with no value does not replace it, but a later value does ("0x10"). A flag records "", and an
// option absent from the line gives nullptr, even after an earlier walk had it.
TEST(OptionStep, KeepsValueWordsAsGiven) {
  walk({"-freq", "1e30", "-refresh", "7.80", "-ramsize", "262144", "-freq"});
  EXPECT_STREQ(given_value("-freq"), "1e30");
  EXPECT_STREQ(given_value("-refresh"), "7.80");
  EXPECT_STREQ(given_value("-ramsize"), "262144");
  EXPECT_EQ(given_value("-baud"), nullptr);
  walk({"-freq", "50", "-freq", "0x10", "-nosram"});
  EXPECT_STREQ(given_value("-freq"), "0x10");
  EXPECT_STREQ(given_value("-nosram"), "");
  EXPECT_EQ(given_value("-refresh"), nullptr);
}

// The preview of the walk takes the same words for the output, the input
// files and the options that add files of the run, without applying any.
TEST(PreviewWalk, TakesWhatTheWalkTakes) {
  // Each case holds what preview_walk should report. A line marked refused would make the walk end
  // the run, so only the preview is compared for it.
  struct {
    words line;
    std::string ofile;
    words inputs;
    bool bch8, bch8q, dump, koru;
    words values;         // the option values the walk takes
    words named;          // every word that may name a file
    bool refused = false; // the walk ends the run with a refused value
  } cases[] = {
      {{"-freq", "50", "-o", "x.prom", "a.elf"}, "x.prom", {"a.elf"}, false, false, false, true,
       {"50", "x.prom"}, {"50", "x.prom", "a.elf"}},
      {{"-o"}, "prom.out", {}, false, false, false, true, {}, {}},
      {{"-ccprefix", "-o", "x.elf"}, "prom.out", {"x.elf"}, false, false, false, true, {"-o"},
       {"-o", "x.elf"}},
      {{"-o", "a", "-o", "b", "c", ""}, "b", {"c", ""}, false, false, false, true, {"a", "b"},
       {"a", "b", "c", ""}},
      {{"-mpentry", "2", "1", "2", "-o", "y", "a"}, "y", {"a"}, false, false, false, true,
       {"2", "1", "2", "y"}, {"2", "1", "2", "y", "a"}},
      {{"-mpstack", "-1", "-o", "y", "a"}, "y", {"a"}, false, false, false, true, {"-1", "y"},
       {"-1", "y", "a"}},
      // "-o" is a value the walk refuses, as is "x", which could name a file.
      {{"-mpuart", "5", "1", "-o"}, "prom.out", {}, false, false, false, true, {}, {"5", "1", "-o"},
       true},
      {{"a", "-mpentry", "x", "-o", "y", "b"}, "prom.out", {"a"}, false, false, false, true, {},
       {"a", "x", "y", "b"}, true},
      // From a refused value on, every word that could name a file, values or not.
      {{"-bch8", "-mpentry", "1", "zz", "a"}, "prom.out", {}, true, false, false, true, {},
       {"1", "zz", "a"}, true},
      {{"-mpstack", "3", "1", "zz", "2", "-5", "a", "", "-dump"}, "prom.out", {}, false, false, false,
       true, {}, {"3", "1", "zz", "2", "a", ""}, true},
      // A miscounted input is the refused word itself.
      {{"-mpentry", "2", "0x40000000", "v.elf"}, "prom.out", {}, false, false, false, true, {},
       {"2", "0x40000000", "v.elf"}, true},
      {{"-edac-clean", "1", "2", "3"}, "prom.out", {"1", "2", "3"}, false, false, false, true, {},
       {"1", "2", "3"}},
      {{"-mpirqsel", "1", "2", "-o", "z"}, "z", {}, false, false, false, true, {"1", "2", "z"},
       {"1", "2", "z"}},
      {{"-bch8", "-dump", "a"}, "prom.out", {"a"}, true, false, true, true, {}, {"a"}},
      {{"-bch8q", "-erc32", "a"}, "prom.out", {"a"}, false, true, false, false, {}, {"a"}},
      {{"-o", "-erc32", "a"}, "-erc32", {"a"}, false, false, false, false, {"-erc32"},
       {"-erc32", "a"}},
      {{"-erc32", "-o", "-koru3", "a"}, "-koru3", {"a"}, false, false, false, false, {"-koru3"},
       {"-koru3", "a"}},
      {{"-o", "-erc32", "-koru2", "a"}, "-erc32", {"a"}, false, false, false, true, {"-erc32"},
       {"-erc32", "a"}},
      // A single value is a value whatever it holds, even one the walk refuses.
      {{"-freq", "victim.elf"}, "prom.out", {}, false, false, false, true, {"victim.elf"},
       {"victim.elf"}},
      {{"-romsize", "victim.elf", "a"}, "prom.out", {"a"}, false, false, false, true,
       {"victim.elf"}, {"victim.elf", "a"}, true},
  };
  for (const auto &c : cases) {
    // argv is built as in walk, but without reset_model or prescan, and locally, since the results
    // are compared while store is still alive.
    std::vector<std::string> store = {"kilnforge2"};
    store.insert(store.end(), c.line.begin(), c.line.end());
    std::vector<char *> argv;
    for (auto &s : store)
      argv.push_back(s.data());
    argv.push_back(nullptr);
    std::string line;
    for (const auto &w : c.line)
      line += " [" + w + "]";
    // The preview gets the same argc and argv the walk would.
    const run_files f = preview_walk(static_cast<int>(store.size()), argv.data());
    EXPECT_EQ(f.ofile, c.ofile) << line;
    EXPECT_EQ(f.inputs, c.inputs) << line;
    EXPECT_EQ(f.values, c.values) << line;
    EXPECT_EQ(f.words, c.named) << line;
    EXPECT_EQ(f.bch8, c.bch8) << line;
    EXPECT_EQ(f.bch8q, c.bch8q) << line;
    EXPECT_EQ(f.dump, c.dump) << line;
    EXPECT_EQ(f.koru, c.koru) << line;
    // No line here makes the preview report resident.
    EXPECT_FALSE(f.resident) << line;
    // The walk itself agrees where it gets to the end.
    if (!c.refused) {
      // The walk runs in this process, so a refused line here would end the test program; the
      // refused flag keeps those lines out. run.values is compared alongside cfg.
      EXPECT_EQ(walk(c.line), c.inputs) << line;
      EXPECT_EQ(run.values, c.values) << line;
      EXPECT_EQ(cfg.ofile, c.ofile) << line;
      EXPECT_EQ(cfg.koru != 0, c.koru) << line;
    }
  }
}

// The empty line gives the same processor and address as "-koru3". set_default_uart fills uaddr[0]
// for the chosen processor unless "-uart" gave one. "-mpuart 0" still ends with one UART at the
// default.
TEST(Processor, DefaultUartAndName) {
  struct {
    words line;
    const char *name;
    uint32_t uart;
  } cases[] = {
      {{}, "KORU3", 0x80000100},
      {{"-koru3"}, "KORU3", 0x80000100},
      {{"-koru2"}, "KORU2", 0x80000070},
      {{"-agga4"}, "AGGA-4", 0x80000180},
      {{"-erc32"}, "ERC32", 0x80000100},
      {{"-agga4", "-mpuart", "0"}, "AGGA-4", 0x80000180},
      {{"-agga4", "-uart", "0x80000300"}, "AGGA-4", 0x80000300},
  };
  for (const auto &c : cases) {
    walk(c.line);
    set_default_uart();
    EXPECT_STREQ(current_processor().name, c.name);
    EXPECT_EQ(cfg.uaddr[0], c.uart) << c.name;
    EXPECT_EQ(cfg.uartnr, 1);
  }
  // With two addresses given, set_default_uart keeps the count of 2 and the first given address,
  // 0x1.
  walk({"-mpuart", "2", "0x1", "0x2"});
  set_default_uart();
  EXPECT_EQ(cfg.uartnr, 2);
  EXPECT_EQ(cfg.uaddr[0], 1u);
}

} // namespace
