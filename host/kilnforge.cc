// kilnforge2: one run, start to end. The sequence below is the whole frame of a
// run: start-up, pre-scan, walk, checks, then the phases that turn the loaded
// sections and the configuration into a linked boot image. Every step that can
// fail ends the run through finish(), which writes out what has been produced.
#include "bch.h"
#include "bootparams.h"
#include "config.h"
#include "finish.h"
#include "link.h"
#include "loaders.h"
#include "options.h"
#include "outfile.h"
#include "ownfiles.h"
#include "processor.h"
#include "romres.h"
#include "runner.h"
#include "sections.h"
#include "usage.h"
#include "version.h"
#include "workdir.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace {

// Descriptors 0, 1 and 2 are the standard streams. One that the caller left
// closed would be taken by the first file the run opens, and the messages
// meant for it would end up in that file; the null device stands in for it.
void open_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
      continue;
    int n = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (n != fd)
      std::_Exit(static_cast<int>(exit_status::failed)); // no stream left to say so
  }
}

// The generated sources run to megabytes of ".word" lines: they are written
// in large pieces. One of them is open at a time, so they share the buffer.
char source_buffer[1 << 18];

FILE *create_temporary(const char *name) {
  FILE *f = create_output(name, true);
  if (!f)
    fail(exit_status::failed, stdout, "Failed to open temporary file\n");
  std::setvbuf(f, source_buffer, _IOFBF, sizeof source_buffer);
  return f;
}

// Step 3 of the walk for a word that names an input file: record the name,
// whole, load the file at once, and take its entry address unless "-mp" or
// "-entry" gave the entry.
void load_input(const char *name) {
  if (run.secnum == 0)
    run.filename = name;
  run.flist.emplace_back(name);
  int32_t e = elf_load(name);
  if (!cfg.mp && !cfg.entry0_set)
    cfg.entry[0] = static_cast<uint32_t>(e);
}

} // namespace

[[noreturn]] static void run_tool(int argc, char **argv) {
  // Start-up: installation directory, banner, usage for a bare call, "xdump.s".
  if (const char *home = std::getenv("KILNFORGE_HOME"))
    run.prefix = home;
  std::printf("KILNFORGE %s - boot image generator for KORU applications\n", KILN_VERSION);
  std::printf("kilnforge2 builds bootable PROM images from SPARC executables\n\n");
  if (argc < 2) {
    usage(argc > 0 ? argv[0] : "kilnforge2");
    finish(exit_status::ok);
  }
  // Nothing is written before the images are known to land on no file of the
  // run's own, and before the run has the working directory to itself.
  refuse_own_output(preview_walk(argc, argv));
  hold_working_directory();
  run.dumpfile = create_temporary("xdump.s");

  // Pre-scan: compression and processor words count wherever they stand.
  prescan(argc, argv);

  // The walk: options take effect in order, input files load at once.
  for (int i = 1; i < argc;) {
    if (argv[i][0] == '-') {
      i = option_step(argc, argv, i);
    } else {
      load_input(argv[i]);
      ++i;
    }
  }

  // Checks after the walk.
  if (run.flist.empty())
    fail(exit_status::failed, stderr, "No input files specified!\n");
  if (!(cfg.freq >= 1.0)) // also refuses a clock that is not a number
    fail(exit_status::failed, stderr, "ERROR: Missing mandatory option -freq <mhz>\n");
  check_limits();
  set_default_uart();
  check_mp_lists();
  check_boot_values();
  choose_multidir();
  // Only the walk tells a ROM-resident image, and the files it adds.
  if (run.flash != 0)
    refuse_own_output(current_run_files());
  std::printf("Creating %s boot prom: %s\n", current_processor().name, cfg.ofile.c_str());

  // Phase 6: the section table closes "xdump.s".
  if (run.flash == 0)
    dumpsectable();
  const std::uint64_t xdump_size = close_output_checked(run.dumpfile);
  run.dumpfile = nullptr;

  // Phases 7 to 9: "dump.s" with the configuration words and the boot message.
  run.dumpfile = create_temporary("dump.s");
  write_config_words(run.dumpfile);
  if (run.flash == 0)
    write_boot_message(run.dumpfile, xdump_size);
  close_output_checked(run.dumpfile);
  run.dumpfile = nullptr;

  // Phases 10 and 11: link the image and remove the generated sources.
  link_image();
  if (!cfg.dump)
    remove_temporaries();

  // Phase 12: the second pass of a ROM-resident image.
  if (run.flash != 0)
    romres_pass();

  // Phase 13: the check-byte image; "-bch8" wins over "-bch8q".
  if (cfg.dobch8)
    make_bch8(cfg.ofile + ".bch8", false);
  else if (cfg.dobch8q)
    make_bch8(cfg.ofile + ".bch8q", true);

  // Only an image made wholly within the turn is a success.
  keep_turn();
  std::printf("Success!\n");
  finish(exit_status::ok);
}

int main(int argc, char **argv) {
  open_standard_descriptors();
  // A reader of standard output or error that goes away costs the messages,
  // never the image or the run's own status.
  std::signal(SIGPIPE, SIG_IGN);
  // A caller that ignores SIGCHLD passes that on through exec; with it the
  // tool could not wait for its commands, nor they for theirs.
  std::signal(SIGCHLD, SIG_DFL);
  // A file-size limit shows up as a write that fails and is reported, not as
  // the end of the tool; children get the handling the tool was started with.
  ignore_file_size_signal();
  // Memory that cannot be had ends the run like any other failure the tool
  // detects, never as a crash and never with "Success!".
  try {
    run_tool(argc, argv);
  } catch (const std::bad_alloc &) {
    fail(exit_status::failed, stderr, "KILNFORGE2 ERROR: out of memory\n");
  }
}
