// The check-byte step. The raw image of the output image is read back, every
// big-endian word of it gets its BCH check byte, and the block of check bytes
// is linked beside the raw image into the ".bch8"/".bch8q" image. Check byte i
// always belongs to the word at startaddr + 4i, whichever layout is chosen.
#include "bch.h"

#include "bytes.h"
#include "config.h"
#include "finish.h"
#include "outfile.h"
#include "runner.h"
#include "toolchain.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

const char *const rawfile = bch_temporaries[0];   // the raw image
const char *const rawobj = bch_temporaries[1];    // the raw image wrapped as an object
const char *const blockfile = bch_temporaries[2]; // the check-byte block
const char *const blockobj = bch_temporaries[3];  // the block wrapped as an object

// One command of the step: echoed with "-v", then run; a failure ends the run.
void bch8cmd(const command &cmd) {
  if (cfg.verbose)
    std::printf("bch8-exec: %s\n", cmd.text().c_str());
  trysystem(cmd);
}

// Runs one command and, with "-dump", keeps a copy of `file` under `suffix`.
void step(const command &cmd, const std::string &file, const char *suffix) {
  bch8cmd(cmd);
  if (cfg.dump)
    bch8cmd(copy_command(file, file + suffix));
}

// Reads the raw image whole into a buffer of 4W zero-filled bytes. Returns
// false when the file cannot be opened.
bool read_raw(std::vector<unsigned char> &raw) {
  FILE *f = std::fopen(rawfile, "rbe");
  if (!f)
    return false;
  long len = -1;
  if (std::fseek(f, 0, SEEK_END) == 0)
    len = std::ftell(f);
  if (len < 0 || std::fseek(f, 0, SEEK_SET) != 0)
    fail(exit_status::failed, stderr, "Unable to read %s!\n", rawfile);
  std::size_t l = static_cast<std::size_t>(len);
  try {
    raw.assign((l + 3) / 4 * 4, 0);
  } catch (const std::bad_alloc &) {
    fail(exit_status::failed, stderr, "Error: no memory for the %zu bytes of %s\n", l, rawfile);
  }
  if (l > 0 && std::fread(raw.data(), 1, l, f) != l)
    fail(exit_status::failed, stderr, "Unable to read %s!\n", rawfile);
  std::fclose(f);
  return true;
}

void write_block(const std::vector<unsigned char> &block, std::size_t n) {
  FILE *f = create_output(blockfile);
  if (!f)
    fail(exit_status::failed, stderr, "Error: cannot create %s for bch generation\n", blockfile);
  if (n > 0)
    std::fwrite(block.data(), 1, n, f);
  if (int err = close_output(f))
    fail(exit_status::failed, stderr, "Error: cannot write %s for bch generation: %s\n", blockfile,
         std::strerror(err));
}

// The lines that compare the place of the "-bch8q" block with what "-mcfg1"
// says about the PROM; they change nothing.
void consistency_lines() {
  uint32_t memcfg1 = static_cast<uint32_t>(cfg.memcfg1);
  uint32_t rombsz = (memcfg1 >> 14) & 0xF;
  uint32_t ebsz = (memcfg1 >> 12) & 0x3;
  uint32_t size = 0x2000u << (rombsz + ebsz);
  uint32_t edacarea = (size >> 2) * 3;
  uint32_t romedacaddr = static_cast<uint32_t>(run.romedacaddr);
  std::printf("memcfg1: 0x%08x => edacromsize = 8k*2^(ROMBSZ)%d*2^(EBSZ)%d = 0x%08x\n", memcfg1,
              rombsz, ebsz, size);
  std::printf("romcs  : %d, memcfg1.ebsz: %d\n", cfg.romcs, ebsz);
  std::printf("bch8 start according to memcfg1 (3/4 edacromsize) : 0x%08x\n", edacarea);
  std::printf("bch8 start according to -romsize (3/4 -romsize)   : 0x%08x\n", romedacaddr);
  if (edacarea != romedacaddr)
    std::printf("### Warning: check your -memcfg1 and -romsize option. ###\n");
}

} // namespace

int bch(uint32_t word) {
  int code = 0;
  for (int k = 0; k < 7; ++k)
    code |= (std::popcount(word & bch_masks[k]) & 1) << k;
  return code ^ bch_complement;
}

void appendbch8(const std::string &ofilebch8, int rev, uint32_t pos) {
  const std::string &o = cfg.ofile;
  bch8cmd(raw_image_command(o, rawfile));

  std::vector<unsigned char> raw;
  // No raw image, no check-byte image: the run has not made what was asked.
  if (!read_raw(raw))
    fail(exit_status::failed, stdout, "Error: cannot open %s for bch generation\n", rawfile);
  std::size_t w = raw.size() / 4;
  std::size_t n = (w + 3) / 4 * 4;
  std::vector<unsigned char> block;
  try {
    block.assign(n, 0);
  } catch (const std::bad_alloc &) {
    fail(exit_status::failed, stderr, "Error: no memory for the %zu check bytes\n", n);
  }
  for (std::size_t i = 0; i < w; ++i) {
    be32 word;
    std::memcpy(word.b, &raw[4 * i], sizeof word.b);
    // Reversed: the zero fill stands at the start, so c_i is n - 1 - i.
    block[rev ? n - 1 - i : i] = static_cast<unsigned char>(bch(word));
  }
  uint32_t rompos = rev ? pos - static_cast<uint32_t>(n) : pos;
  write_block(block, n);

  std::printf("Create bch8-containing %s from %s at 0x%x (romsize:0x%x)\n", ofilebch8.c_str(),
              o.c_str(), rompos, static_cast<uint32_t>(cfg.romsize));

  step(wrap_bytes_command(blockfile, blockobj), blockobj, ".wrapped");
  step(drop_text_command(blockobj, blockobj, false), blockobj, ".wrapped.remove");
  step(wrap_bytes_command(rawfile, rawobj), rawobj, ".wrapped");
  step(drop_text_command(rawobj, rawobj, true), rawobj, ".wrapped.renamed");
  step(scripted_link_at_command(run.prefix + "/linkbch", cfg.startaddr, rompos, ofilebch8,
                                {rawobj, blockobj}),
       ofilebch8, ".linked");
  step(rename_data_command(".bch", ofilebch8, ofilebch8), ofilebch8, ".renamed");
  if (cfg.dump)
    return;

  for (const char *f : {rawfile, rawobj, blockfile, blockobj})
    runcommand_unless_interrupted(remove_command(f));
}

std::vector<std::string> bch_own_files(bool dump) {
  std::vector<std::string> files(std::begin(bch_temporaries), std::end(bch_temporaries));
  if (dump) // the copies of the wrapped objects that the steps above keep
    for (const char *copy : {"dump_bch8.b.w.wrapped", "dump_bch8.b.w.wrapped.remove",
                             "dump_obj.o.w.wrapped", "dump_obj.o.w.wrapped.renamed"})
      files.emplace_back(copy);
  return files;
}

void make_bch8(const std::string &out, bool quarter) {
  if (!quarter) {
    appendbch8(out, 1, static_cast<uint32_t>(cfg.romsize) + cfg.startaddr);
    return;
  }
  if (cfg.memcfg1_on)
    consistency_lines();
  appendbch8(out, 0, static_cast<uint32_t>(run.romedacaddr));
}
