// Toolchain search and image link: picks the boot objects for the processor and
// image kind, finds a cross toolchain, settles (and for a ROM-resident image
// with RAM at 0 rewrites) the linker script, and links "dump.s" into the image.
// The link command is built from one table of rows, in the order the linker
// must see them; each word is one argument, whatever it holds.
#include "link.h"

#include "config.h"
#include "fileword.h"
#include "finish.h"
#include "outfile.h"
#include "processor.h"
#include "toolchain.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

const multientry multientries[4] = {
    {0, "/lib/vq310"},
    {MULTIFLAG_SOFT, "/lib/vq310_soft"},
    {MULTIFLAG_FLAT, "/lib/vq310_flat"},
    {MULTIFLAG_SOFT | MULTIFLAG_FLAT, "/lib/vq310_soft_flat"},
};

const char *const ccprefixes[5] = {"sparc-elf", "sparc-varnel-elf", "sparc-rtems",
                                   "sparc-kcx-rtems4.12", "sparc-linux"};

namespace {

// Installation directory, multi-lib directory, "/", file name; an installation
// directory that begins with "-" must not turn the object into an option.
std::string object(const std::string &name) {
  return fileword(run.prefix + run.multidir + "/" + name);
}

bool resident() { return run.flash != 0; }

using words = std::vector<std::string>;

// One row of the link command: when it applies and the words it adds.
struct linkrow {
  bool (*when)();
  void (*add)(words &);
};

const linkrow linkrows[] = {
    {[] { return true; }, [](words &a) { a.insert(a.end(), {"-O2", "-g", "-N"}); }},
    {[] { return true; }, [](words &a) { a.push_back(script_option(run.lscriptpath)); }},
    {[] { return true; }, [](words &a) { a.push_back("-Ttext=0x" + hexaddr(cfg.startaddr)); }},
    {[] { return !resident(); }, [](words &a) { a.push_back(object(run.kilncore)); }},
    {[] { return !resident(); }, [](words &a) { a.push_back(object("kilninit.o")); }},
    {[] { return !resident(); }, [](words &a) { a.push_back(object(current_processor().init)); }},
    {[] { return !resident(); }, [](words &a) { a.push_back(object("kilncrt0.o")); }},
    {[] { return !resident(); },
     [](words &a) {
       if (cfg.comp) {
         a.push_back(object("kilnload.o"));
         a.push_back(object("kilndecomp.o"));
       } else {
         a.push_back(object("kilnload_copyonly.o"));
       }
     }},
    {[] { return !resident(); }, [](words &a) { a.push_back("-nostdlib"); }},
    {[] { return resident(); },
     [](words &a) {
       a.push_back(object(cfg.qsvt ? "kilninit_resident_svt.o" : "kilninit_resident_mvt.o"));
     }},
    {[] { return cfg.edac != 0; }, [](words &a) { a.push_back(object(current_processor().ft)); }},
    {[] { return cfg.mp != 0; }, [](words &a) { a.push_back(object("mp.o")); }},
    {[] { return resident(); },
     [](words &a) {
       a.push_back(object("kilninit.o"));
       a.push_back(object(current_processor().init));
     }},
    {[] { return true; },
     [](words &a) {
       a.push_back(object("kilnbdinit.o"));
       a.push_back(object("kilninit_extra.o"));
     }},
    {[] { return cfg.vverbose != 0; },
     [](words &a) { a.insert(a.end(), {"-v", "-Wl,-verbose", "-Wl,-M"}); }},
    {[] { return true; }, [](words &a) { a.push_back("dump.s"); }},
    {[] { return resident(); },
     [](words &a) {
       for (const auto &f : run.flist)
         a.push_back(fileword(f));
       a.insert(a.end(), {"-e", "start"});
     }},
    {[] { return cfg.bdinit != 0; }, [](words &a) { a.push_back("bdinit.o"); }},
    {[] { return resident(); }, [](words &a) { a.push_back("-lm"); }},
    {[] { return true; }, [](words &a) { a.insert(a.end(), {"-o", fileword(cfg.ofile)}); }},
    {[] { return true; }, [](words &a) { a.insert(a.end(), cfg.xlist.begin(), cfg.xlist.end()); }},
};
static_assert(std::size(linkrows) == 21);

// Uses the "-ccprefix" value as it is, else the first prefix whose compiler
// driver answers; none answering ends the run.
void find_toolchain() {
  if (cfg.ccprefixdo)
    return;
  for (const char *p : ccprefixes) {
    if (searchforcc(p)) {
      cfg.ccprefix = p;
      return;
    }
  }
  std::printf("No suitable compiler found!\n");
  std::printf("Looked for the following compilers: \n");
  for (const char *p : ccprefixes)
    std::printf("\t%s-gcc\n", p);
  std::printf("\n");
  fail(exit_status::failed, stdout,
       "Please see the command line option -ccprefix <prefix> described in the KILNFORGE2 "
       "User's Manual.\n");
}

bool contains_all(std::string_view line, std::initializer_list<std::string_view> texts) {
  for (auto t : texts)
    if (line.find(t) == std::string_view::npos)
      return false;
  return true;
}

// Reads the file at `path` whole into `text`; 0, or the error number of the
// open or of the read that failed.
int read_whole(const char *path, std::string &text) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return errno;
  char buf[1 << 16];
  for (;;) {
    ssize_t k = read(fd, buf, sizeof buf);
    if (k < 0 && errno == EINTR)
      continue;
    if (k <= 0) {
      int err = k < 0 ? errno : 0;
      close(fd);
      return err;
    }
    text.append(buf, static_cast<std::size_t>(k));
  }
}

} // namespace

const char *get_multidir(uint32_t multiflags) {
  for (const auto &e : multientries)
    if (e.key == multiflags)
      return e.value;
  return nullptr;
}

// A probe that an interrupt ends says nothing about the toolchain: it ends the
// run instead of sending the search on to the next prefix.
int searchforcc(const std::string &prefix) {
  return runcommand_unless_interrupted(probe_command(prefix)) == 0;
}

void choose_multidir() {
  const char *dir = get_multidir(cfg.multiflags);
  if (!dir)
    fail(exit_status::failed, stdout,
         "ERROR: Could not determine kilnforge2 multi-lib dir: Check the GCC -m* options.\n");
  run.multidir = dir;
  run.kilncore = !cfg.qsvt ? "kilncore.o" : cfg.checksvt ? "kilncore_svt_vhdl.o" : "kilncore_svt.o";
}

void choose_lscript() {
  const char *name = cfg.ecos ? "linkkilnecos" : cfg.erc32 ? "linkkilnerc32" : "linkkiln";
  run.lscriptpath = run.prefix + "/" + name + (resident() ? "flash" : "");
  run.lscriptpathdel.clear();
}

void rewrite_lscript() {
  std::printf("Rewrite %s\n", run.lscriptpath.c_str());
  // From here on the link needs the rewritten script: the installed one
  // places RAM where this board has none. So the installed script is read
  // whole before anything is written, and one that cannot be ends the run.
  std::string script;
  if (int err = read_whole(run.lscriptpath.c_str(), script))
    fail(exit_status::failed, stderr, "KILNFORGE2 ERROR: cannot read %s: %s\n",
         run.lscriptpath.c_str(), std::strerror(err));
  FILE *out = create_output(lscriptpath2);
  if (!out)
    fail(exit_status::failed, stderr, "KILNFORGE2 ERROR: cannot create %s: %s\n", lscriptpath2,
         std::strerror(errno));

  char rom[64];
  std::snprintf(rom, sizeof rom, "  rom     : ORIGIN = 0x%08x, LENGTH = 1024M\n", cfg.startaddr);
  const char ram[] = "  ram     : ORIGIN = 0x00000000, LENGTH = 1024M\n";

  // Whole lines, however long, each with its own line end.
  std::string_view rest = script;
  while (!rest.empty() && output_error(out) == 0) {
    std::size_t end = rest.find('\n');
    end = end == std::string_view::npos ? rest.size() : end + 1;
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end);
    if (contains_all(line, {"rom", "0x00000000", "ORIGIN", "LENGTH"}))
      std::fputs(rom, out);
    else if (contains_all(line, {"ram", "0x40000000", "ORIGIN", "LENGTH"}))
      std::fputs(ram, out);
    else
      std::fwrite(line.data(), 1, line.size(), out);
  }
  close_output_checked(out);
  run.lscriptpath = lscriptpath2;
  run.lscriptpathdel = lscriptpath2;
}

command link_command() {
  command c{gcc_program(), {}};
  for (const auto &row : linkrows)
    if (row.when())
      row.add(c.args);
  return c;
}

void link_image() {
  if (run.prefix.empty())
    run.prefix = ".";
  find_toolchain();
  choose_lscript();
  if (resident() && cfg.sparckoru0)
    rewrite_lscript();

  command c = link_command();
  if (cfg.verbose)
    std::printf("\n%s \nmultidir:%s\n", c.text().c_str(), run.multidir.c_str());
  trysystem(c);
}

void remove_temporaries() {
  runcommand_unless_interrupted(remove_command("dump.s"));
  runcommand_unless_interrupted(remove_command("xdump.s"));
  if (!run.lscriptpathdel.empty())
    runcommand_unless_interrupted(remove_command(run.lscriptpathdel));
}
