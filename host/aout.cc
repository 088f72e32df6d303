// The SPARC a.out reader: a 32-byte big-endian header, then the text and the
// data contents back to back, each read through the checked view of the file
// into a buffer no larger than what the file gives, and only when the section
// writer will use it; the zero-initialised area is never loaded.
#include "bytes.h"
#include "config.h"
#include "infile.h"
#include "loaders.h"
#include "sections.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct aout_header {
  be32 a_info; // byte 1 is the machine type
  be32 a_text;
  be32 a_data;
  be32 a_bss;
  be32 a_syms;
  be32 a_entry;
  be32 a_trsize;
  be32 a_drsize;
};
static_assert(sizeof(aout_header) == 32);

constexpr uint8_t M_SPARC = 3;

load_result refuse(const char *line) {
  if (line && cfg.verbose)
    std::printf("%s\n", line);
  return {load_status::failed, 0};
}

} // namespace

load_result read_aout(infile &in, FILE *dumpfile) {
  aout_header h;
  if (!in.read(0, h)) {
    std::printf("file read error\n");
    return {load_status::failed, 0};
  }
  if (h.a_info.b[1] != M_SPARC)
    return {load_status::not_this_format, 0};
  const uint32_t a_text = h.a_text, a_data = h.a_data, a_bss = h.a_bss, a_entry = h.a_entry;
  if (cfg.verbose) {
    std::printf("section: .text at 0x%08x, size %d bytes\n", a_entry, static_cast<int32_t>(a_text));
    std::printf("section: .data at 0x%08x, size %d bytes\n", a_entry + a_text,
                static_cast<int32_t>(a_data));
    std::printf("section: .bss  at 0x%08x, size %d bytes\n", a_entry + a_text + a_data,
                static_cast<int32_t>(a_bss));
  }
  const uint64_t total = uint64_t{a_text} + a_data;
  if (total > 0xFFFFFFFFu) {
    std::printf("text and data sizes exceed 32 bits\n");
    return {load_status::failed, 0};
  }
  if (total == 0)
    return refuse("file read error");

  // The text and the data are the one block that follows the header: both
  // must be there before either is handed over. A file of known size says so
  // at once; then the writer may refuse either as too large, before a byte of
  // them is read. The text is handed over first and decides whether the image
  // is ROM-resident, so the writer wants the data exactly when it wants the
  // text; refused as too large, the data is not read and the writer refuses it
  // after the text, as it would have with its bytes.
  const uint64_t text_at = sizeof h, data_at = text_at + a_text;
  if (in.known_short(text_at, a_text) || in.known_short(data_at, a_data))
    return refuse("file read error");
  const bool wanted = section_wanted(a_entry, a_text, ".text");
  const bool data_wanted = wanted && !section_too_large(static_cast<int32_t>(a_data), cfg.comp);
  std::vector<infile::span> read;
  if (wanted)
    read.push_back({text_at, data_at});
  if (data_wanted)
    read.push_back({data_at, data_at + a_data});
  in.keep_only(read);

  bytes_ptr text, data;
  infile::got g = wanted ? in.fetch(text_at, a_text, text) : in.present(text_at, a_text);
  if (g == infile::got::ok && (data_wanted || !wanted))
    g = data_wanted ? in.fetch(data_at, a_data, data) : in.present(data_at, a_data);
  if (g == infile::got::short_read)
    return refuse("file read error");
  if (g == infile::got::no_memory)
    return refuse("not enough memory");
  dumpsec(text.release(), a_entry, static_cast<int32_t>(a_text), ".text", dumpfile);
  dumpsec(data.release(), a_entry + a_text, static_cast<int32_t>(a_data), ".data", dumpfile);
  return {load_status::ok, a_entry};
}

uint32_t ldaout(FILE *fp, FILE *dumpfile) {
  infile in(fp);
  return classic_result(read_aout(in, dumpfile));
}
