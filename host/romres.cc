// The second pass of a ROM-resident image. The image as first linked is kept
// as O".sym", reloaded section by section, each section cut out into an object
// of its own, and the objects relinked back to back with the generated script
// "dolinkromimg". Only ".text" keeps its address; every other section follows
// the one before it without a gap. The count (at most 128) and every name are
// checked (romresname.h) before the pass writes or starts anything. What the
// script holds is written out before the next command starts, so a script that
// cannot be written ends the pass before it starts anything more.
#include "romres.h"

#include "config.h"
#include "finish.h"
#include "loaders.h"
#include "outfile.h"
#include "ownfiles.h"
#include "romresname.h"
#include "runner.h"
#include "toolchain.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

FILE *flashld = nullptr;                     // the script while it is open
std::vector<std::string> flashsections;      // section objects, in section order
uint32_t foffset = 0;                        // where the next section is placed

// With "-v" every command of the pass is shown before it starts.
void echo(const command &cmd) {
  if (cfg.verbose)
    std::printf("%s\n", cmd.text().c_str());
}

void checked(const command &cmd) {
  echo(cmd);
  trysystem(cmd);
}

void remove_file(const std::string &name) {
  command rm = remove_command(name);
  if (cfg.verbose)
    std::printf("%s\n\n", rm.text().c_str());
  runcommand_unless_interrupted(rm);
}

// The files of section S of image O: its raw bytes, those bytes wrapped as
// an object, and the object with its section renamed.
struct section_pieces {
  std::string raw, wrapped, object;
};

section_pieces pieces_of(const std::string &o, const std::string &s) {
  const std::string raw = o + s + ".b";
  return {raw, raw + ".elf.data", raw + ".elf"};
}

void script_lines(const std::string &s) {
  if (s == ".text") {
    std::fprintf(flashld, "ENTRY(start)\n");
    std::fprintf(flashld, "SECTIONS \n{\n");
    std::fprintf(flashld, ". = 0x%x;\n", foffset);
    std::fprintf(flashld, "start = .;\n");
  } else {
    std::fprintf(flashld, ". = 0x%x;\n", foffset);
  }
  std::fprintf(flashld, "%s : { *(.data%s) }\n", s.c_str(), s.c_str());
}

} // namespace

void romres_section(unsigned char *, uint32_t section_address, int32_t section_size,
                    const char *section_name) {
  const std::string &o = cfg.ofile;
  const std::string s = section_name;

  const auto [raw, wrapped, object] = pieces_of(o, s);
  checked(raw_section_command(s, o, raw));
  checked(wrap_bytes_command(raw, wrapped));
  checked(rename_data_command(".data" + s, wrapped, object));
  if (!cfg.dump)
    remove_file(raw);

  if (s == ".text")
    foffset = section_address;
  if (flashld) {
    script_lines(s);
    flush_output(flashld); // before the next section's commands start
    flashsections.push_back(object);
  }
  foffset += static_cast<uint32_t>(section_size);
}

namespace {

// The names of the sections that the reload will hand over, all checked
// before the pass writes or starts anything: a name that would change the
// script, a command or a file name ends the run here. An image that cannot be
// opened or read ends it too, as the reload may still read what the check
// could not. One that is read whole but is no valid image is left to the
// reload, which says why. No section's files may be an input file or an
// option's value.
void check_sections(const std::string &o) {
  FILE *fp = std::fopen(o.c_str(), "rbe");
  int err = fp ? 0 : errno;
  std::vector<std::string> names;
  if (fp) {
    names = elf_section_names(fp, &err);
    std::fclose(fp);
  }
  if (err)
    fail(exit_status::failed, stderr, "KILNFORGE2 ERROR: cannot read %s: %s\n", o.c_str(),
         std::strerror(err));
  check_romres_names(names, o);
  std::vector<std::string> pieces;
  for (const auto &s : names) {
    auto [raw, wrapped, object] = pieces_of(o, s);
    pieces.insert(pieces.end(), {raw, wrapped, object});
  }
  std::vector<std::string> named = run.flist;
  named.insert(named.end(), run.values.begin(), run.values.end());
  refuse_overwritten_inputs(named, pieces);
}

} // namespace

void romres_pass() {
  const std::string &o = cfg.ofile;
  check_sections(o);
  run.flash = 2;
  flashsections.clear();
  foffset = 0;
  flashld = create_output(flashldn);
  if (!flashld)
    fail(exit_status::failed, stderr, "KILNFORGE2 ERROR: cannot create %s: %s\n", flashldn,
         std::strerror(errno));
  std::fprintf(flashld, "OUTPUT_FORMAT(\"elf32-sparc\", \"elf32-sparc\", \"elf32-sparc\")\n");
  std::fprintf(flashld, "OUTPUT_ARCH(sparc)\n");
  flush_output(flashld);

  // The image as first linked is kept whole or the run ends here: a copy cut
  // short or stale beside a new image is no copy.
  checked(copy_command(o, o + ".sym"));
  elf_load(o.c_str());

  std::fprintf(flashld, "\n}\n");
  FILE *script = flashld;
  flashld = nullptr;
  close_output_checked(script);

  checked(scripted_link_command(flashldn, o, flashsections));
  if (cfg.dump)
    return;
  for (const auto &f : flashsections)
    remove_file(f);
}
