// Shared helpers of the unit tests: taking back the end of a run (status and
// both output streams), a fresh model with a temporary dump file, and small
// builders of big-endian SPARC ELF32 and a.out files in memory.
#pragma once

#include "config.h"
#include "finish.h"
#include "lzss.h"
#include "runner.h"
#include "testutil.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace kt {

using bytes = std::vector<uint8_t>;

// What a piece of a run printed and how it ended (-1: it returned).
struct outcome {
  int status = -1;
  std::string out, err;
};

struct run_ended {
  exit_status status;
};

inline outcome capture(const std::function<void()> &f) {
  finish_hook = [](exit_status s) { throw run_ended{s}; };
  outcome o;
  std::fflush(nullptr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  try {
    f();
  } catch (const run_ended &e) {
    o.status = static_cast<int>(e.status);
  }
  o.out = testing::internal::GetCapturedStdout();
  o.err = testing::internal::GetCapturedStderr();
  finish_hook = nullptr;
  return o;
}

// A fresh run: default model, coder state as at process start, an empty
// temporary dump file.
inline void fresh_run() {
  reset_model();
  lzss_reset();
  run.dumpfile = std::tmpfile();
}

// Everything written to the run's dump file so far.
inline std::string dump_text() {
  std::fflush(run.dumpfile);
  std::rewind(run.dumpfile);
  std::string s;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, run.dumpfile)) > 0)
    s.append(buf, n);
  std::fseek(run.dumpfile, 0, SEEK_END);
  return s;
}

using testutil::slurp;

inline bytes slurp_bytes(const std::string &path) {
  std::string s = slurp(path);
  return bytes(s.begin(), s.end());
}

inline void write_file(const std::string &path, const bytes &b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(b.data()),
                                              static_cast<std::streamsize>(b.size()));
}

inline std::string stage_bin(const std::string &tool) {
  return std::string(KILN_STAGE) + "/bin/" + tool;
}

inline void put16(bytes &b, std::size_t off, uint16_t v) {
  b.at(off) = static_cast<uint8_t>(v >> 8);
  b.at(off + 1) = static_cast<uint8_t>(v);
}

inline void put32(bytes &b, std::size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b.at(off + i) = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// ELF32 builder. Sections are numbered from 1 in the order given; the name
// table comes last. A segment covers the file bytes of sections first..last.
struct sec_spec {
  std::string name;
  uint32_t addr = 0;
  bytes data;
  uint32_t type = 1;      // PROGBITS
  uint32_t flags = 2 | 4; // ALLOC, EXECINSTR
  uint32_t nobits_size = 0;
};

struct seg_spec {
  int first, last;
  uint32_t paddr, vaddr;
  uint32_t type = 1; // LOAD
  uint32_t memsz_extra = 0;
};

struct elf_image {
  bytes b;
  uint32_t phoff = 0, shoff = 0;
  std::vector<uint32_t> data_off; // file offset of section i (index 0 unused)
  std::size_t sh(int i, int field) const { return shoff + 40u * i + field; }
  std::size_t ph(int j, int field) const { return phoff + 32u * j + field; }
};

// Field offsets.
enum : int { e_machine = 18, e_entry = 24, e_phoff = 28, e_shoff = 32, e_phentsize = 42,
             e_phnum = 44, e_shentsize = 46, e_shnum = 48, e_shstrndx = 50 };
enum : int { sh_name = 0, sh_type = 4, sh_flags = 8, sh_addr = 12, sh_offset = 16, sh_size = 20 };
enum : int { p_type = 0, p_offset = 4, p_vaddr = 8, p_paddr = 12, p_filesz = 16, p_memsz = 20 };

inline elf_image build_elf(const std::vector<sec_spec> &secs, const std::vector<seg_spec> &segs,
                           uint32_t entry, uint16_t machine = 2) {
  elf_image img;
  bytes &b = img.b;
  b.assign(52, 0);
  b[0] = 0x7F, b[1] = 'E', b[2] = 'L', b[3] = 'F', b[4] = 1, b[5] = 2, b[6] = 1;
  put16(b, 16, 2);
  put16(b, e_machine, machine);
  put32(b, 20, 1);
  put32(b, e_entry, entry);
  put16(b, 40, 52);
  img.phoff = segs.empty() ? 0 : 52;
  b.resize(52 + 32 * segs.size(), 0);
  // Contents.
  std::string names(1, '\0');
  std::vector<uint32_t> name_off(1, 0);
  img.data_off.assign(1, 0);
  for (const auto &s : secs) {
    while (b.size() % 4)
      b.push_back(0);
    img.data_off.push_back(static_cast<uint32_t>(b.size()));
    if (s.type != 8)
      b.insert(b.end(), s.data.begin(), s.data.end());
    name_off.push_back(static_cast<uint32_t>(names.size()));
    names += s.name + '\0';
  }
  uint32_t shstr_name = static_cast<uint32_t>(names.size());
  names += std::string(".shstrtab") + '\0';
  uint32_t shstr_off = static_cast<uint32_t>(b.size());
  b.insert(b.end(), names.begin(), names.end());
  while (b.size() % 4)
    b.push_back(0);
  img.shoff = static_cast<uint32_t>(b.size());
  const int nsec = static_cast<int>(secs.size()) + 2;
  b.resize(b.size() + 40u * nsec, 0);
  for (std::size_t i = 0; i < secs.size(); ++i) {
    const auto &s = secs[i];
    int k = static_cast<int>(i) + 1;
    put32(b, img.sh(k, sh_name), name_off[k]);
    put32(b, img.sh(k, sh_type), s.type);
    put32(b, img.sh(k, sh_flags), s.flags);
    put32(b, img.sh(k, sh_addr), s.addr);
    put32(b, img.sh(k, sh_offset), img.data_off[k]);
    put32(b, img.sh(k, sh_size), s.type == 8 ? s.nobits_size : static_cast<uint32_t>(s.data.size()));
  }
  put32(b, img.sh(nsec - 1, sh_name), shstr_name);
  put32(b, img.sh(nsec - 1, sh_type), 3);
  put32(b, img.sh(nsec - 1, sh_offset), shstr_off);
  put32(b, img.sh(nsec - 1, sh_size), static_cast<uint32_t>(names.size()));
  put32(b, e_shoff, img.shoff);
  put32(b, e_phoff, img.phoff);
  put16(b, e_phentsize, 32);
  put16(b, e_phnum, static_cast<uint16_t>(segs.size()));
  put16(b, e_shentsize, 40);
  put16(b, e_shnum, static_cast<uint16_t>(nsec));
  put16(b, e_shstrndx, static_cast<uint16_t>(nsec - 1));
  for (std::size_t j = 0; j < segs.size(); ++j) {
    const auto &g = segs[j];
    int jj = static_cast<int>(j);
    uint32_t off = img.data_off[g.first];
    const auto &last = secs[g.last - 1];
    uint32_t end = img.data_off[g.last] + (last.type == 8 ? 0 : static_cast<uint32_t>(last.data.size()));
    put32(b, img.ph(jj, p_type), g.type);
    put32(b, img.ph(jj, p_offset), off);
    put32(b, img.ph(jj, p_vaddr), g.vaddr);
    put32(b, img.ph(jj, p_paddr), g.paddr);
    put32(b, img.ph(jj, p_filesz), end - off);
    put32(b, img.ph(jj, p_memsz), end - off + g.memsz_extra);
  }
  return img;
}

// SPARC a.out: the header of eight big-endian words, then text and data.
inline bytes build_aout(const bytes &text, const bytes &data, uint32_t entry, uint32_t bss = 0,
                        uint8_t machine = 3) {
  bytes b(32, 0);
  put32(b, 0, 0x00000107u | uint32_t{machine} << 16);
  put32(b, 4, static_cast<uint32_t>(text.size()));
  put32(b, 8, static_cast<uint32_t>(data.size()));
  put32(b, 12, bss);
  put32(b, 20, entry);
  b.insert(b.end(), text.begin(), text.end());
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

inline bytes iota_bytes(std::size_t n, uint8_t start = 1) {
  bytes b(n);
  for (std::size_t i = 0; i < n; ++i)
    b[i] = static_cast<uint8_t>(start + i);
  return b;
}

// The temporary files of this process, removed when it ends.
struct temp_files {
  std::vector<std::string> paths;
  ~temp_files() {
    for (const auto &p : paths)
      std::remove(p.c_str());
  }
};
inline temp_files &temps() {
  static temp_files t;
  return t;
}

// A temporary path of this process (tests of several builds and worktrees
// may run at once), named after the running test when there is one.
inline std::string temp_path(const std::string &name) {
  std::string p = testing::TempDir() + "kiln_" + std::to_string(getpid()) + "_";
  if (const auto *info = testing::UnitTest::GetInstance()->current_test_info())
    p += std::string(info->test_suite_name()) + "_" + info->name() + "_";
  p += name;
  temps().paths.push_back(p);
  return p;
}

} // namespace kt
