// The image link through the real tool: a recording stand-in for the cross
// compiler driver writes every argument it gets, one per line, and each case
// compares that list word for word, with the tool's output, exit status and
// the generated files left behind. Also the probe order and its failures.
#include "testutil.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using words = std::vector<std::string>;

using testutil::expand;
using testutil::slurp;

void write_file(const fs::path &path, const std::string &text, bool executable = false) {
  testutil::spit(path, text);
  if (executable)
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// Records its program name and arguments into "<name>.args" in the working
// directory. "--version" (the probe) is answered with status 0 and noted in
// "probe.log". With KILN_REC_CHECK_T set, a "-T" script that does not exist
// fails the link as a real driver would.
const char recorder[] = R"(#!/bin/sh
name=${0##*/}
if [ "$1" = --version ]; then echo "$name" >> probe.log; exit 0; fi
printf '%s\n' "$name" "$@" > "$name.args"
if [ -n "$KILN_REC_CHECK_T" ]; then
  for a in "$@"; do case "$a" in -T?*) [ -f "${a#-T}" ] || exit 1;; esac; done
fi
exit 0
)";

// A driver that is found but answers the probe with a failure.
const char broken[] = "#!/bin/sh\nexit 1\n";

// Holds what run_tool gathered. The status stays -1 when the child did not exit normally, for
// example when it was killed by a signal.
struct result {
  int status = -1;
  std::string out, err;
};

// Runs the tool in `cwd` with `args`, PATH set to `path` and KILNFORGE_HOME
// set to `home` (unset when none).
result run_tool(const fs::path &cwd, const words &args, const std::string &path,
                const std::optional<std::string> &home, bool check_t = false) {
  // The path is fetched before the fork, so the child only hands an existing string to execv.
  const std::string bin = testutil::tool_path();
  // The tool's stdout and stderr go to files in its own working directory. The parent can then
  // wait first and read each stream whole afterwards, without having to drain pipes while the
  // child runs.
  fs::path out = cwd / "tool.out", err = cwd / "tool.err";
  // The child prepares its directory and environment, then execs the tool. Exit codes 120 (chdir
  // failed) and 121 (exec failed) are statuses that no case expects, so a broken harness shows up
  // as a status mismatch.
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0)
      _exit(120);
    // PATH is replaced outright, so the probe and the link see only the chosen toolchain directory
    // and whatever the caller appends.
    setenv("PATH", path.c_str(), 1);
    // An empty `home` still sets KILNFORGE_HOME, to the empty string. Only nullopt removes it, and
    // then the tool falls back to the /opt/kilnforge2 paths that most expectations use.
    if (home)
      setenv("KILNFORGE_HOME", home->c_str(), 1);
    else
      unsetenv("KILNFORGE_HOME");
    // The variable is cleared when it is not wanted, so a value inherited from the test runner
    // cannot turn on the recorder's -T check.
    if (check_t)
      setenv("KILN_REC_CHECK_T", "1", 1);
    else
      unsetenv("KILN_REC_CHECK_T");
    // Both files are truncated, so a second run in the same directory never shows stale output.
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(o, 1);
    dup2(e, 2);
    // execv takes non-const pointers; the strings stay alive because the child execs or exits
    // without returning.
    std::vector<char *> argv{const_cast<char *>(bin.c_str())};
    for (const auto &a : args)
      argv.push_back(const_cast<char *>(a.c_str()));
    // execv needs the argument array to end with a null pointer.
    argv.push_back(nullptr);
    execv(bin.c_str(), argv.data());
    _exit(121);
  }
  int ws = 0;
  waitpid(pid, &ws, 0);
  result r;
  // Exit code when the child exited normally; -1 when a signal ended it.
  r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
  // The files are read only after waitpid, so they hold everything the tool wrote.
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

// Matches the recorder's `printf '%s\n'` layout: each word followed by a newline, words with
// spaces kept on one line. For example {"a", "b c"} gives "a\nb c\n".
std::string lines(const words &w) {
  std::string s;
  for (const auto &x : w)
    s += x + "\n";
  return s;
}

// The suite builds its applications and toolchain directories once. Each case then gets a fresh
// copy of the applications in its own directory.
class LinkRun : public testing::Test {
protected:
  static void SetUpTestSuite() {
    // The process id keeps concurrent test processes apart. Any leftover tree of the same name is
    // removed first.
    base = fs::path(testing::TempDir()) / ("kiln_linkrun_" + std::to_string(getpid()));
    fs::remove_all(base);
    fs::create_directories(base / "apps");
    // Two tiny applications: one in RAM, one whose first section lies at 0.
    write_file(base / "apps/app.c", "int word = 5;\nvoid start(void) { word++; for (;;); }\n");
    // The real staged cross compiler builds the two applications: app.elf with text at 0x40000000
    // and rom.elf with text at 0. The expectations treat rom.elf as a ROM-resident image.
    std::string gcc = std::string(KILN_STAGE) + "/bin/sparc-elf-gcc";
    for (auto [name, text] : {std::pair{"app.elf", "0x40000000"}, std::pair{"rom.elf", "0"}}) {
      std::string cmd = gcc + " -nostdlib -O2 -Ttext=" + text + " -e start -o " +
                        (base / "apps" / name).string() + " " + (base / "apps/app.c").string();
      // A failed compile stops the setup and reports the exact command that was run.
      ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    // Toolchain directories for PATH.
    fs::create_directories(base / "tc-elf");
    // tc-elf records under the default driver name and under the name built from the prefix
    // "kilnrec", for the -ccprefix case.
    write_file(base / "tc-elf/sparc-elf-gcc", recorder, true);
    write_file(base / "tc-elf/kilnrec-gcc", recorder, true);
    fs::create_directories(base / "tc-rtems");
    // In tc-rtems the first name the probe tries answers with a failure and logs nothing. The
    // probe then settles on sparc-rtems-gcc, and sparc-linux-gcc, which comes later in the search
    // order, is never asked.
    write_file(base / "tc-rtems/sparc-elf-gcc", broken, true);
    write_file(base / "tc-rtems/sparc-rtems-gcc", recorder, true);
    write_file(base / "tc-rtems/sparc-linux-gcc", recorder, true);
    // An empty toolchain directory, used for the absent-prefix and no-toolchain cases.
    fs::create_directories(base / "tc-none");
    // An installation that holds only linker scripts: rom and ram lines, a rom
    // line without LENGTH, and a line far longer than 511 characters.
    fs::create_directories(base / "home");
    // Lines the rewrite must change or keep: rom and ram lines with ORIGIN and LENGTH, a rom2 line
    // without LENGTH that stays as it is, and a comment line of more than 900 characters.
    std::string script = "MEMORY\n{\n"
                         "  rom     : ORIGIN = 0x00000000, LENGTH = 8M\n"
                         "  ram     : ORIGIN = 0x40000000, LENGTH = 256M\n"
                         "  rom2    : ORIGIN = 0x00000000\n"
                         "/* " + std::string(900, '.') + " rom 0x00000000 ORIGIN LENGTH */\n"
                         "}\nSECTIONS { .text : { *(.text) } > rom }\n";
    // The installed flash script that the ROM-resident link with -sparckoru0rom copies and
    // rewrites.
    write_file(base / "home/linkkilnflash", script);
    // A home without any linker script, used for the missing-script case.
    fs::create_directories(base / "emptyhome");
  }
  // Removes the applications, toolchains, homes and every case directory together.
  static void TearDownTestSuite() { fs::remove_all(base); }

  // A fresh working directory holding both applications.
  static fs::path workdir(const std::string &name) {
    // Each case starts without args files, probe.log, dump files or a script copy from an earlier
    // case.
    fs::path d = base / ("case_" + name);
    fs::remove_all(d);
    fs::create_directories(d);
    fs::copy_file(base / "apps/app.elf", d / "app.elf");
    fs::copy_file(base / "apps/rom.elf", d / "rom.elf");
    return d;
  }
  static std::string path_of(const char *tc) {
    return (base / tc).string() + ":/usr/bin:/bin";
  }

  static fs::path base;
};
// Definition of the static member shared by the fixture's static functions.
fs::path LinkRun::base;

// Expected argument strings write the object directory as the prefix "D/" and the home as "H".
// Each case passes to expand the directory it expects in their place.
const std::string D = "/opt/kilnforge2/lib/vq310";
// The front of every link that is not ROM-resident: the installed linkkiln script and text at 0.
const std::string head = "-O2; -g; -N; -T/opt/kilnforge2/linkkiln; -Ttext=0x0; ";
const std::string core = "D/kilncore.o; D/kilninit.o; D/kilninit_koru3.o; D/kilncrt0.o; ";
const std::string load = "D/kilnload.o; D/kilndecomp.o; -nostdlib; ";
const std::string tail = "D/kilnbdinit.o; D/kilninit_extra.o; dump.s; -o; prom.out";
// The ROM-resident tail links the application file itself, with entry point start and -lm, before
// the output name.
const std::string rtail = "D/kilninit.o; D/kilninit_koru3.o; D/kilnbdinit.o; D/kilninit_extra.o; "
                          "dump.s; rom.elf; -e; start; -lm; -o; prom.out";
// A ROM-resident link uses the flash script instead of linkkiln.
const std::string rhead = "-O2; -g; -N; -T/opt/kilnforge2/linkkilnflash; -Ttext=0x0; ";

// How run_tool receives KILNFORGE_HOME: unset becomes nullopt, empty becomes "", and scripts
// becomes base/home.
enum class home_kind { unset, empty, scripts };

struct linkcase {
  const char *name;
  words argv;
  std::string program; // expected program of the link
  std::string args;    // expected arguments, "; " between words
  // Cases with -1 skip the status check.
  int status = 0;      // -1: not checked (a ROM-resident run goes on to its second pass)
  home_kind home = home_kind::unset;
  // The directory expected in place of D.
  std::string objects = D;
  const char *tc = "tc-elf";
  // Substrings that stdout must contain, files that must remain, and files that must be gone. By
  // default both dump files must have been removed.
  std::vector<std::string> out_has = {};
  std::vector<std::string> kept = {};
  std::vector<std::string> gone = {"dump.s", "xdump.s"};
};

// Every case runs the real tool with the recorder on PATH and compares the recorded argument list
// line for line.
TEST_F(LinkRun, LinkCommandOfEveryImageKind) {
  const std::string H = (base / "home").string();
  // The cases include these. "passed-on words" shows that words the tool does not take ("-DX=a b",
  // "-", "-FREQ") follow the output name unchanged. "probe order" uses tc-rtems. -sparckoru0rom,
  // or -sparckoru0 placed after the file, links against the rewritten copy at the reset address
  // and then deletes it. -sparckoru0 placed before rom.elf gives an ordinary link against
  // H/linkkiln. "dump" keeps the intermediate files.
  const linkcase cases[] = {
      {"default", {"-freq", "50", "app.elf"}, "sparc-elf-gcc", head + core + load + tail, 0,
       home_kind::unset, D, "tc-elf", {"Creating KORU3 boot prom: prom.out\n", "Success!\n"}},
      {"nocomp", {"-freq", "50", "app.elf", "-nocomp"}, "sparc-elf-gcc",
       head + core + "D/kilnload_copyonly.o; -nostdlib; " + tail},
      {"erc32", {"-erc32", "-freq", "50", "app.elf"}, "sparc-elf-gcc",
       "-O2; -g; -N; -T/opt/kilnforge2/linkkilnerc32; -Ttext=0x0; D/kilncore.o; D/kilninit.o; "
       "D/kilninit_erc32.o; D/kilncrt0.o; " + load + tail},
      {"erc32 ecos", {"-erc32", "-ecos", "-freq", "50", "app.elf"}, "sparc-elf-gcc",
       "-O2; -g; -N; -T/opt/kilnforge2/linkkilnecos; -Ttext=0x0; D/kilncore.o; D/kilninit.o; "
       "D/kilninit_erc32.o; D/kilncrt0.o; " + load + tail},
      {"edac koru3", {"-edac", "-freq", "50", "app.elf"}, "sparc-elf-gcc",
       head + core + load + "D/kilnft_koru3.o; " + tail},
      {"edac koru2", {"-koru2", "-edac", "-freq", "50", "app.elf"}, "sparc-elf-gcc",
       head + "D/kilncore.o; D/kilninit.o; D/kilninit_koru2.o; D/kilncrt0.o; " + load +
           "D/kilnft_koru2.o; " + tail},
      {"edac agga4", {"-agga4", "-edac", "-freq", "50", "app.elf"}, "sparc-elf-gcc",
       head + "D/kilncore.o; D/kilninit.o; D/kilninit_agga4.o; D/kilncrt0.o; " + load +
           "D/kilnft_koru2.o; " + tail},
      {"edac erc32", {"-erc32", "-edac", "-freq", "50", "app.elf"}, "sparc-elf-gcc",
       "-O2; -g; -N; -T/opt/kilnforge2/linkkilnerc32; -Ttext=0x0; D/kilncore.o; D/kilninit.o; "
       "D/kilninit_erc32.o; D/kilncrt0.o; " + load + "D/kilnft_erc32.o; " + tail},
      {"mp",
       {"-freq", "50", "app.elf", "-mp", "-mpentry", "2", "0x40000000", "0x40000000", "-mpstack",
        "2", "0x40ffff00", "0x40fffe00"},
       "sparc-elf-gcc", head + core + load + "D/mp.o; " + tail},
      {"edac mp", {"-freq", "50", "-edac", "-mp", "-mpentry", "1", "0x40000000", "app.elf"},
       "sparc-elf-gcc", head + core + load + "D/kilnft_koru3.o; D/mp.o; " + tail},
      {"resident", {"-freq", "50", "rom.elf"}, "sparc-elf-gcc",
       rhead + "D/kilninit_resident_mvt.o; " + rtail, -1},
      {"resident qsvt", {"-freq", "50", "-qsvt", "rom.elf"}, "sparc-elf-gcc",
       rhead + "D/kilninit_resident_svt.o; " + rtail + "; -qsvt", -1},
      {"qsvt", {"-freq", "50", "-qsvt", "app.elf"}, "sparc-elf-gcc",
       head + "D/kilncore_svt.o; D/kilninit.o; D/kilninit_koru3.o; D/kilncrt0.o; " + load + tail +
           "; -qsvt"},
      {"qsvt checksvt", {"-checksvt", "-freq", "50", "-qsvt", "app.elf"}, "sparc-elf-gcc",
       head + "D/kilncore_svt_vhdl.o; D/kilninit.o; D/kilninit_koru3.o; D/kilncrt0.o; " + load +
           tail + "; -qsvt"},
      {"checksvt alone", {"-checksvt", "-freq", "50", "app.elf"}, "sparc-elf-gcc",
       head + core + load + tail},
      {"soft flat", {"-msoft-float", "-freq", "50", "-v", "app.elf", "-mflat"}, "sparc-elf-gcc",
       head + core + load + tail + "; -msoft-float; -mflat", 0, home_kind::unset,
       "/opt/kilnforge2/lib/vq310_soft_flat", "tc-elf", {" \nmultidir:/lib/vq310_soft_flat\n"}},
      {"V", {"-V", "-freq", "50", "app.elf"}, "sparc-elf-gcc",
       head + core + load +
           "D/kilnbdinit.o; D/kilninit_extra.o; -v; -Wl,-verbose; -Wl,-M; dump.s; -o; prom.out",
       0, home_kind::unset, D, "tc-elf",
       {"\nsparc-elf-gcc -O2 -g -N -T/opt/kilnforge2/linkkiln -Ttext=0x0 " + D + "/kilncore.o"}},
      {"bdinit", {"-freq", "50", "-bdinit", "app.elf"}, "sparc-elf-gcc",
       head + core + load + "D/kilnbdinit.o; D/kilninit_extra.o; dump.s; bdinit.o; -o; prom.out"},
      {"resident bdinit", {"-freq", "50", "-bdinit", "rom.elf"}, "sparc-elf-gcc",
       rhead + "D/kilninit_resident_mvt.o; D/kilninit.o; D/kilninit_koru3.o; D/kilnbdinit.o; "
               "D/kilninit_extra.o; dump.s; rom.elf; -e; start; bdinit.o; -lm; -o; prom.out",
       -1},
      {"empty home", {"-freq", "50", "app.elf"}, "sparc-elf-gcc",
       "-O2; -g; -N; -T./linkkiln; -Ttext=0x0; " + core + load + tail, 0, home_kind::empty,
       "./lib/vq310"},
      {"passed-on words and output name",
       {"-freq", "50", "-DX=a b", "-o", "my prom.out", "app.elf", "-", "-FREQ"}, "sparc-elf-gcc",
       head + core + load + "D/kilnbdinit.o; D/kilninit_extra.o; dump.s; -o; my prom.out; "
                            "-DX=a b; -; -FREQ"},
      {"ccprefix", {"-ccprefix", "kilnrec", "-freq", "50", "app.elf"}, "kilnrec-gcc",
       head + core + load + tail},
      {"probe order", {"-freq", "50", "app.elf"}, "sparc-rtems-gcc", head + core + load + tail, 0,
       home_kind::unset, D, "tc-rtems"},
      {"rewrite", {"-freq", "50", "-sparckoru0rom", "-rstaddr", "0x10000000", "rom.elf"},
       "sparc-elf-gcc",
       "-O2; -g; -N; -Tsparckoru0.in.prom; -Ttext=0x10000000; D/kilninit_resident_mvt.o; " + rtail,
       -1, home_kind::scripts, H + "/lib/vq310", "tc-elf",
       {"Rewrite " + H + "/linkkilnflash\n"}, {}, {"dump.s", "xdump.s", "sparckoru0.in.prom"}},
      {"sparckoru0 after the file",
       {"-freq", "50", "-rstaddr", "0x10000000", "rom.elf", "-sparckoru0"}, "sparc-elf-gcc",
       "-O2; -g; -N; -Tsparckoru0.in.prom; -Ttext=0x10000000; D/kilninit_resident_mvt.o; " + rtail,
       -1, home_kind::scripts, H + "/lib/vq310", "tc-elf",
       {"Rewrite " + H + "/linkkilnflash\n"}, {}, {"sparckoru0.in.prom"}},
      {"sparckoru0 before the file", {"-freq", "50", "-sparckoru0", "rom.elf"}, "sparc-elf-gcc",
       "-O2; -g; -N; -TH/linkkiln; -Ttext=0x0; " + core + load + tail, 0, home_kind::scripts,
       H + "/lib/vq310"},
      {"dump keeps everything",
       {"-dump", "-freq", "50", "-sparckoru0rom", "-rstaddr", "0x10000000", "rom.elf"},
       "sparc-elf-gcc",
       "-O2; -g; -N; -Tsparckoru0.in.prom; -Ttext=0x10000000; D/kilninit_resident_mvt.o; " + rtail,
       -1, home_kind::scripts, H + "/lib/vq310", "tc-elf", {},
       {"dump.s", "xdump.s", "sparckoru0.in.prom"}, {}},
      {"dump", {"-freq", "50", "app.elf", "-dump"}, "sparc-elf-gcc", head + core + load + tail, 0,
       home_kind::unset, D, "tc-elf", {"Success!\n"}, {"dump.s", "xdump.s"}, {}},
  };

  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fs::path cwd = workdir(c.name);
    std::optional<std::string> home;
    // The home choice is turned into run_tool's optional value as described at home_kind.
    if (c.home == home_kind::empty)
      home = "";
    else if (c.home == home_kind::scripts)
      home = H;
    result r = run_tool(cwd, c.argv, path_of(c.tc), home);
    // ROM-resident cases go on to a second pass, so their status is left unchecked.
    if (c.status >= 0) {
      EXPECT_EQ(r.status, c.status) << r.out << r.err;
    }
    std::string program = c.program;
    // The recorder names its file after the program it was called as, so a wrong driver name shows
    // up as a missing file.
    EXPECT_EQ(slurp(cwd / (program + ".args")),
              lines(expand(program + "; " + c.args, c.objects, H)))
        << r.out << r.err;
    for (const auto &text : c.out_has)
      EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n---\n" << r.out;
    for (const auto &f : c.kept)
      EXPECT_TRUE(fs::exists(cwd / f)) << f;
    // Every case expects dump.s and xdump.s to be gone unless it says otherwise.
    for (const auto &f : c.gone)
      EXPECT_FALSE(fs::exists(cwd / f)) << f;
    // "-ccprefix" never probes; otherwise the probe stops at the first answer.
    std::string probes = slurp(cwd / "probe.log");
    EXPECT_EQ(probes, std::string(c.tc) == std::string("tc-rtems") ? "sparc-rtems-gcc\n"
                      : c.argv[0] == "-ccprefix"                   ? ""
                                                                   : "sparc-elf-gcc\n");
  }
}

// With -dump the copy survives, so its text can be compared. Rom lines become ORIGIN 0x10000000
// (the -rstaddr value), the ram line moves to 0, both get LENGTH 1024M, rom2 without LENGTH stays,
// and the 900-character comment line turns into a rom line.
TEST_F(LinkRun, RewrittenScriptLines) {
  fs::path cwd = workdir("rewrite_lines");
  result r = run_tool(cwd, {"-dump", "-freq", "50", "-sparckoru0rom", "-rstaddr", "0x10000000",
                            "rom.elf"},
                      path_of("tc-elf"), (base / "home").string());
  const std::string rom = "  rom     : ORIGIN = 0x10000000, LENGTH = 1024M\n";
  EXPECT_EQ(slurp(cwd / "sparckoru0.in.prom"),
            "MEMORY\n{\n" + rom + "  ram     : ORIGIN = 0x00000000, LENGTH = 1024M\n" +
                "  rom2    : ORIGIN = 0x00000000\n" + rom +
                "}\nSECTIONS { .text : { *(.text) } > rom }\n")
      << r.out << r.err;
}

// -v echoes the link as its words joined by single spaces, without quoting, between a leading
// newline and " \nmultidir:" followed by the multi-lib directory.
TEST_F(LinkRun, VerboseEchoOfTheLink) {
  fs::path cwd = workdir("echo");
  result r = run_tool(cwd, {"-v", "-freq", "50", "app.elf"}, path_of("tc-elf"), std::nullopt);
  EXPECT_EQ(r.status, 0) << r.err;
  words args = expand("sparc-elf-gcc; " + head + core + load + tail, D, "");
  std::string text = args[0];
  for (std::size_t i = 1; i < args.size(); ++i)
    text += " " + args[i];
  std::string echo = "\n" + text + " \nmultidir:/lib/vq310\n";
  EXPECT_NE(r.out.find(echo), std::string::npos) << r.out;
  // The probe and the removals are not echoed.
  EXPECT_EQ(r.out.find("--version"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("rm -f"), std::string::npos) << r.out;
}

// The installed script is read before the link; one that is missing ends
// the run there, where the link would have placed RAM where the board has none.
TEST_F(LinkRun, MissingInstalledScriptEndsTheRunBeforeTheLink) {
  fs::path cwd = workdir("missing_script");
  std::string home = (base / "emptyhome").string();
  // check_t makes the recorder fail on a missing -T script. The expectations below show that the
  // link never gets that far.
  result r = run_tool(cwd, {"-freq", "50", "-sparckoru0rom", "-rstaddr", "0x10000000", "rom.elf"},
                      path_of("tc-elf"), home, true);
  EXPECT_EQ(r.status, 1);
  // The "Rewrite" notice is printed before the installed script is read.
  EXPECT_NE(r.out.find("Rewrite " + home + "/linkkilnflash\n"), std::string::npos) << r.out;
  // After the warning that the section at 0 makes the image ROM-resident.
  std::string failure =
      "KILNFORGE2 ERROR: cannot read " + home + "/linkkilnflash: No such file or directory\n";
  // Checked before substr: a shorter stderr would turn the start position into a huge unsigned
  // value, and substr would throw.
  ASSERT_GE(r.err.size(), failure.size()) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - failure.size()), failure);
  // No args file means the driver was never called for the link.
  EXPECT_FALSE(fs::exists(cwd / "sparc-elf-gcc.args")) << "the link ran";
  EXPECT_FALSE(fs::exists(cwd / "sparckoru0.in.prom"));
  // This failure ends the run without removing the dump files.
  EXPECT_TRUE(fs::exists(cwd / "dump.s"));
  EXPECT_TRUE(fs::exists(cwd / "xdump.s"));
}

// -ccprefix skips the probe, so the tool runs a driver that does not exist. It ends with status 2
// and reports the command in angle brackets. 32512 is 127 × 256, the wait status of a shell that
// could not find a command.
TEST_F(LinkRun, AbsentToolchainNamedByCcprefix) {
  fs::path cwd = workdir("absent_ccprefix");
  result r = run_tool(cwd, {"-ccprefix", "kiln-absent", "-freq", "50", "app.elf"},
                      (base / "tc-none").string() + ":/usr/bin:/bin", std::nullopt);
  EXPECT_EQ(r.status, 2);
  words args = expand(head + core + load + tail, D, "");
  std::string text = "kiln-absent-gcc";
  for (const auto &a : args)
    text += " " + a;
  EXPECT_EQ(r.err, "KILNFORGE2 ERROR: <" + text + "> returned 32512\n");
  EXPECT_TRUE(fs::exists(cwd / "dump.s"));
  EXPECT_TRUE(fs::exists(cwd / "xdump.s"));
}

TEST_F(LinkRun, NoToolchainAtAll) {
  fs::path cwd = workdir("no_toolchain");
  // PATH holds only the empty directory, so none of the five names the probe tries can be found.
  result r = run_tool(cwd, {"-freq", "50", "app.elf"}, (base / "tc-none").string(), std::nullopt);
  EXPECT_EQ(r.status, 1);
  // The listing is printed on stdout after the "Creating" line, with the names in the order they
  // are probed. stderr stays empty.
  const std::string listing = "Creating KORU3 boot prom: prom.out\n"
                              "No suitable compiler found!\n"
                              "Looked for the following compilers: \n"
                              "\tsparc-elf-gcc\n"
                              "\tsparc-varnel-elf-gcc\n"
                              "\tsparc-rtems-gcc\n"
                              "\tsparc-kcx-rtems4.12-gcc\n"
                              "\tsparc-linux-gcc\n"
                              "\n"
                              "Please see the command line option -ccprefix <prefix> described in "
                              "the KILNFORGE2 User's Manual.\n";
  // Same length guard as above before taking the tail with substr.
  ASSERT_GE(r.out.size(), listing.size()) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - listing.size()), listing);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(fs::exists(cwd / "dump.s"));
  EXPECT_TRUE(fs::exists(cwd / "xdump.s"));
}

} // namespace
