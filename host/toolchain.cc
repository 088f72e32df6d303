// Builders for the toolchain and file-utility commands. They only compose
// argument lists; running them is the runner's business, and each caller
// decides whether a command is echoed, checked or its result ignored.
#include "toolchain.h"

#include "config.h"
#include "fileword.h"

#include <cstdio>

// This only concatenates: the prefix is not checked, so an empty prefix yields "-gcc" and a prefix
// ending in "-" yields a doubled dash.
std::string toolprogram(const std::string &prefix, const char *tool) {
  return prefix + "-" + tool + OS_EXESUFFIX;
}

std::string gcc_program() { return toolprogram(cfg.ccprefix, "gcc"); }
std::string ld_program() { return toolprogram(cfg.ccprefix, "ld"); }
std::string objcopy_program() { return toolprogram(cfg.ccprefix, "objcopy"); }

namespace {

// Objects are appended after every option already in c.args, in the order given, and an empty list
// adds nothing. The linker sees them in this order.
void add_files(command &c, const std::vector<std::string> &files) {
  for (const auto &f : files)
    c.args.push_back(fileword(f));
}

} // namespace

std::string script_option(const std::string &path) { return "-T" + fileword(path); }

// Sixteen bytes hold the longest result, eight digits for 0xffffffff plus the terminator, so
// snprintf never truncates. For example, 0x40000000 gives "40000000".
std::string hexaddr(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", v);
  return buf;
}

// This is built from `prefix` rather than cfg.ccprefix, so any prefix can be tried, not only the
// configured one.
command probe_command(const std::string &prefix) {
  return {toolprogram(prefix, "gcc"), {"--version"}, true};
}

command raw_image_command(const std::string &image, const std::string &out) {
  return {objcopy_program(), {"-O", "binary", fileword(image), fileword(out)}};
}

command raw_section_command(const std::string &section, const std::string &image,
                            const std::string &out) {
  return {objcopy_program(),
          {"--output-target=binary", "--only-section=" + section, fileword(image), fileword(out)}};
}

command wrap_bytes_command(const std::string &input, const std::string &out) {
  return {ld_program(), {"-r", "-b", "binary", fileword(input), "-o", fileword(out)}};
}

command rename_data_command(const std::string &name, const std::string &input,
                            const std::string &out) {
  // The name is joined onto ".data=" as given; for example, ".rom" gives the single argument
  // ".data=.rom".
  return {objcopy_program(), {"--rename-section", ".data=" + name, fileword(input), fileword(out)}};
}

// The option words come before the two file operands. With data_to_text set, the words are
// --remove-section .text --rename-section .data=.text input out.
command drop_text_command(const std::string &input, const std::string &out, bool data_to_text) {
  command c{objcopy_program(), {"--remove-section", ".text"}};
  if (data_to_text) {
    c.args.push_back("--rename-section");
    c.args.push_back(".data=.text");
  }
  c.args.push_back(fileword(input));
  c.args.push_back(fileword(out));
  return c;
}

command scripted_link_command(const std::string &script, const std::string &out,
                              const std::vector<std::string> &objects) {
  // The script option follows "-o out", and the objects come last.
  command c{ld_program(), {"-o", fileword(out), script_option(script)}};
  add_files(c, objects);
  return c;
}

command scripted_link_at_command(const std::string &script, uint32_t text, uint32_t data,
                                 const std::string &out,
                                 const std::vector<std::string> &objects) {
  // hexaddr writes no "0x" of its own, so it is added here. A text of 0x2000 gives
  // "-Ttext=0x2000".
  command c{ld_program(),
            {script_option(script), "-Ttext=0x" + hexaddr(text), "-Tdata=0x" + hexaddr(data), "-o",
             fileword(out)}};
  add_files(c, objects);
  return c;
}

// With "-f", a file that is not there is no failure, and rm asks no question.
command remove_command(const std::string &file) { return {"rm", {"-f", fileword(file)}}; }

// "-T": the copy is made at the destination's own name or not at all, never
// inside a directory of that name.
command copy_command(const std::string &source, const std::string &destination) {
  return {"cp", {"-T", fileword(source), fileword(destination)}};
}
