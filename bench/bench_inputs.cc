// The inputs of the coder benchmark. The application is made from real SPARC
// code, text and pointer tables of the cross C library, the licence texts
// every Debian system carries, and tables and data areas generated here with
// fixed seeds, so it is the same on every run.
#include "bench_inputs.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>

namespace bench {
namespace {

constexpr std::size_t big = 4u << 20;
constexpr std::size_t app_size = 3u << 19; // 1.5 MB

bytes slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bytes libc(const char *piece) { return slurp(std::string(KILN_BENCH_DIR) + "/libc_" + piece + ".bin"); }

void append(bytes &b, const bytes &more) { b.insert(b.end(), more.begin(), more.end()); }

void put_word(bytes &b, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b.push_back(static_cast<unsigned char>(v >> (24 - 8 * i)));
}

bytes repeated(const bytes &piece, std::size_t n) {
  bytes b;
  while (!piece.empty() && b.size() < n)
    append(b, piece);
  b.resize(n);
  return b;
}

// Word tables as a program has them: pointers into its code, a table of
// records, a CRC table, fixed-point and floating-point tables, and the
// library's own pointer tables.
bytes word_tables() {
  std::mt19937 g(4);
  bytes b;
  uint32_t addr = 0x40000000;
  for (int k = 0; k < 8192; ++k) // function pointers, ascending
    put_word(b, addr += 4 * (4 + g() % 96));
  for (int k = 0; k < 2048; ++k) { // switch tables: offsets from a base
    put_word(b, 0x40000000 + 0x1000 * static_cast<uint32_t>(k / 16));
    put_word(b, 4 * (g() % 64));
  }
  addr = 0x40100000;
  for (uint32_t k = 0; k < 2048; ++k) { // records {id, address, size, flags, 0}
    const uint32_t len = 16 + g() % 2000;
    put_word(b, k);
    put_word(b, addr);
    put_word(b, len << 16 | (g() % 4 ? 0x0001 : 0x0003));
    put_word(b, 0);
    addr += (len + 7) & ~7u;
  }
  for (uint32_t k = 0; k < 256; ++k) { // CRC-32
    uint32_t c = k;
    for (int j = 0; j < 8; ++j)
      c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    put_word(b, c);
  }
  for (int k = 0; k < 4096; ++k) // sine, Q16
    put_word(b, static_cast<uint32_t>(static_cast<int32_t>(std::lround(65536.0 * std::sin(k * 2 * M_PI / 4096)))));
  for (int k = 0; k < 4096; ++k) { // float coefficients
    float f = static_cast<float>(k) * 0.01f;
    uint32_t v;
    std::memcpy(&v, &f, sizeof v);
    put_word(b, v);
  }
  append(b, libc("data_rel_ro"));
  append(b, libc("got"));
  return b;
}

// Initialised data: zeroed buffers and filled areas (runs of equal bytes)
// between small records, up to `n` bytes.
bytes data_areas(std::size_t n) {
  std::mt19937 g(5);
  bytes b;
  const unsigned char fills[] = {0x00, 0x00, 0x00, 0xFF, 0x20, 0xAA};
  while (b.size() < n) {
    if (g() % 3 == 0) {
      b.insert(b.end(), 64 + g() % 8192, fills[g() % sizeof fills]);
    } else {
      for (int k = 16 + static_cast<int>(g() % 240); k > 0; k -= 4)
        put_word(b, g() % 3 ? g() % 1024 : g());
    }
  }
  b.resize(n);
  return b;
}

bytes prose() {
  bytes b;
  for (const char *f : {"GPL-3", "GPL-2", "LGPL-2.1", "Apache-2.0", "GFDL-1.3", "MPL-2.0"})
    append(b, slurp(std::string("/usr/share/common-licenses/") + f));
  return b;
}

input application() {
  const bytes text = libc("text");
  bytes code(text.begin(), text.begin() + std::min<std::size_t>(text.size(), 1000000));
  bytes rodata = libc("rodata");
  append(rodata, prose());
  append(rodata, libc("dynstr"));
  const bytes init(text.begin() + 0x1000, text.begin() + 0x1000 + 40);
  const bytes fini(text.begin() + 0x2000, text.begin() + 0x2000 + 24);
  const bytes ctors = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
  bytes tables = word_tables();

  input app{"application", {}};
  uint32_t addr = 0x40000000;
  auto add = [&](const char *name, bytes data) {
    app.sections.push_back({name, addr, std::move(data)});
    addr += (static_cast<uint32_t>(app.sections.back().data.size()) + 7) & ~7u;
  };
  std::size_t so_far = code.size() + init.size() + fini.size() + rodata.size() + ctors.size() + tables.size();
  add(".text", std::move(code));
  add(".init", init);
  add(".fini", fini);
  add(".rodata", std::move(rodata));
  add(".ctors", ctors);
  add(".tables", std::move(tables));
  add(".data", data_areas(app_size > so_far ? app_size - so_far : 4096));
  return app;
}

input one(const std::string &name, bytes data) { return {name, {{".data", 0x40000000, std::move(data)}}}; }

bytes zero_heavy() {
  std::mt19937 g(1);
  bytes b(big, 0);
  for (std::size_t k = 0; k < big; k += 1 + g() % 200)
    for (std::size_t j = k; j < big && j < k + g() % 12; ++j)
      b[j] = static_cast<unsigned char>(g());
  return b;
}

bytes random_bytes() {
  std::mt19937 g(2);
  bytes b(big);
  for (auto &c : b)
    c = static_cast<unsigned char>(g());
  return b;
}

} // namespace

std::size_t input::size() const {
  std::size_t n = 0;
  for (const auto &s : sections)
    n += s.data.size();
  return n;
}

const std::vector<input> &inputs() {
  static const std::vector<input> all = {application(), one("sparc_code", repeated(libc("text"), big)),
                                         one("zero_heavy", zero_heavy()), one("random", random_bytes())};
  return all;
}

} // namespace bench
