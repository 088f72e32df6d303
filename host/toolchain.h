// The programs the tool starts: the cross toolchain's compiler driver, linker
// and object copier, and the file utilities "rm" and "cp". Each builder returns
// a command whose words reach the child one argument each; a toolchain program
// is always the current prefix, the tool's name and OS_EXESUFFIX. Every file
// operand goes through fileword(), so no file name is read as an option.
#pragma once

#include "runner.h"

#include <cstdint>
#include <string>
#include <vector>

// Suffix of the toolchain's program names (empty on Linux).
inline constexpr const char OS_EXESUFFIX[] = "";

// prefix + "-" + tool + OS_EXESUFFIX, e.g. "sparc-elf" and "gcc".
std::string toolprogram(const std::string &prefix, const char *tool);

// The programs of the chosen toolchain (`cfg.ccprefix`).
std::string gcc_program();
std::string ld_program();
std::string objcopy_program();

// "-T" and the linker script at `path`, guarded as a file operand.
std::string script_option(const std::string &path);

// Lower-case hexadecimal without leading zeros ("0" for 0), as addresses are
// written after "-Ttext=0x" and "-Tdata=0x".
std::string hexaddr(uint32_t v);

// prefix-gcc --version, output and error discarded; status 0: usable.
command probe_command(const std::string &prefix);

// objcopy -O binary image out: the image's loadable contents as raw bytes.
command raw_image_command(const std::string &image, const std::string &out);

// objcopy --output-target=binary --only-section=<section> image out.
command raw_section_command(const std::string &section, const std::string &image,
                            const std::string &out);

// ld -r -b binary input -o out: a relocatable object whose ".data" holds input.
command wrap_bytes_command(const std::string &input, const std::string &out);

// objcopy --rename-section .data=<name> input out.
command rename_data_command(const std::string &name, const std::string &input,
                            const std::string &out);

// objcopy --remove-section .text [--rename-section .data=.text] input out.
command drop_text_command(const std::string &input, const std::string &out,
                          bool data_to_text);

// ld -o out -T<script> objects...
command scripted_link_command(const std::string &script, const std::string &out,
                              const std::vector<std::string> &objects);

// ld -T<script> -Ttext=0x<text> -Tdata=0x<data> -o out objects...
command scripted_link_at_command(const std::string &script, uint32_t text, uint32_t data,
                                 const std::string &out,
                                 const std::vector<std::string> &objects);

// rm -f file
command remove_command(const std::string &file);

// cp -T source destination: a copy at that very name, or a failure where a
// directory stands there.
command copy_command(const std::string &source, const std::string &destination);
