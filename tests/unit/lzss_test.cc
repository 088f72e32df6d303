// The LZSS coder against the published vectors of the stream format, and the
// round trip through the boot stage's decoder (platform/kilndecomp.c) over
// SPARC code, zero-heavy and random data, one section or many in one run.
#include "kiln_testing.h"
#include "kilndecomp.h"
#include "lzss.h"

#include <random>

namespace {

using kt::bytes;

bytes code(const bytes &in) {
  bytes out(in.size() + in.size() / 2 + 256, 0xEE);
  int e = lzss(const_cast<uint8_t *>(in.data()), out.data(), static_cast<int>(in.size()), 1);
  out.resize(static_cast<std::size_t>(e) + 13);
  return out;
}

bytes str(const std::string &s) { return bytes(s.begin(), s.end()); }
bytes rep(std::size_t n, uint8_t b) { return bytes(n, b); }

bytes hdr(uint8_t sum, uint32_t e, uint32_t d) {
  bytes h = {0xAA, 0x45, sum, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  kt::put32(h, 4, e);
  kt::put32(h, 8, d);
  return h;
}

uint8_t checksum(const bytes &in) {
  uint8_t s = 0xFF;
  for (uint8_t c : in)
    s ^= c;
  return s;
}

bytes cat(std::initializer_list<bytes> parts) {
  bytes r;
  for (const auto &p : parts)
    r.insert(r.end(), p.begin(), p.end());
  return r;
}

// Distinct non-space bytes with no 3-byte string twice.
bytes distinct(std::size_t n) { return kt::iota_bytes(n, 0x41); }

// The code bytes (groups) a stream holds for the input, from a fresh state.
struct Vector {
  const char *what;
  bytes in;
  bytes code;
};

TEST(Lzss, PublishedVectors) {
  const bytes d17 = distinct(17), d18 = distinct(18), d19 = distinct(19);
  auto groups = [](const bytes &in) { // all literals
    bytes c;
    for (std::size_t k = 0; k < in.size(); k += 8) {
      std::size_t n = std::min<std::size_t>(8, in.size() - k);
      c.push_back(static_cast<uint8_t>((1u << n) - 1));
      c.insert(c.end(), in.begin() + k, in.begin() + k + n);
    }
    return c;
  };
  const Vector cases[] = {
      {"empty", {}, {}},
      {"one byte", {0x5A}, {0x01, 0x5A}},
      {"abc", str("abc"), {0x07, 0x61, 0x62, 0x63}},
      {"eight different", distinct(8), groups(distinct(8))},
      {"17 distinct", d17, groups(d17)},
      {"18 distinct", d18, groups(d18)},
      {"19 distinct", d19, groups(d19)},
      {"17 copies", rep(17, 0x77), {0x01, 0x77, 0xEE, 0xFD}},
      {"18 copies", rep(18, 0x77), {0x01, 0x77, 0xEE, 0xFE}},
      {"19 copies", rep(19, 0x77), {0x01, 0x77, 0xEE, 0xFF}},
      {"18 spaces", rep(18, ' '), {0x00, 0xDC, 0xFF}},
      {"19 spaces", rep(19, ' '), {0x02, 0xDC, 0xFF, 0x20}},
      // The last pair of 40 spaces: a match of 18 cut to the 4 bytes left.
      {"40 spaces", rep(40, ' '), {0x00, 0xDC, 0xFF, 0xFF, 0xFF, 0x11, 0x01}},
      {"ABABAB", str("ABABAB"), {0x03, 0x41, 0x42, 0xEE, 0xF1}},
      {"ABCAB", str("ABCAB"), {0x1F, 0x41, 0x42, 0x43, 0x41, 0x42}},
      // A match of exactly three at the end is a pair; one of two, literals.
      {"three at the end", str("xyzxyz"), {0x07, 0x78, 0x79, 0x7A, 0xEE, 0xF0}},
      {"two at the end", str("xyzQxy"), {0x3F, 0x78, 0x79, 0x7A, 0x51, 0x78, 0x79}},
  };
  for (const auto &c : cases) {
    lzss_reset();
    bytes expect = cat({hdr(checksum(c.in), static_cast<uint32_t>(c.code.size()),
                            static_cast<uint32_t>(c.in.size())),
                        c.code, {0x55}});
    EXPECT_EQ(code(c.in), expect) << c.what;
  }
  EXPECT_EQ(groups(d19).size(), 22u);
}

TEST(Lzss, HeaderAndResultOfSmallStreams) {
  lzss_reset();
  EXPECT_EQ(code({}), (bytes{0xAA, 0x45, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x55}));
  bytes out(300);
  uint8_t b = 0x5A;
  EXPECT_EQ(lzss(&b, out.data(), 1, 1), 2);
  EXPECT_EQ(bytes(out.begin(), out.begin() + 15),
            (bytes{0xAA, 0x45, 0xA5, 0, 0, 0, 0, 2, 0, 0, 0, 1, 0x01, 0x5A, 0x55}));
  // Compression off: nothing written.
  bytes untouched(300, 0xEE);
  EXPECT_EQ(lzss(&b, untouched.data(), 1, 0), 0);
  EXPECT_EQ(untouched, bytes(300, 0xEE));
}

TEST(Lzss, StatisticsOnlyWithVerbose) {
  kt::fresh_run();
  bytes in = rep(100, 0);
  bytes s = code(in);
  auto quiet = kt::capture([&] { code(in); });
  EXPECT_EQ(quiet.out, "");
  cfg.verbose = 1;
  auto loud = kt::capture([&] { code(in); });
  EXPECT_EQ(loud.out, "Uncoded stream length: 100 bytes\nCoded stream length: " +
                          std::to_string(s.size() - 13) + " bytes\nCompression Ratio: " +
                          [&] {
                            char r[32];
                            std::snprintf(r, sizeof r, "%.3f", 100.0 / double(s.size() - 13));
                            return std::string(r);
                          }() + "\n");
  auto empty = kt::capture([&] { code({}); });
  EXPECT_EQ(empty.out, "");
  cfg.verbose = 0;
}

// Round trips. The decoder has no size bound of its own: the destination gets
// DECODED_SIZE bytes, checked here by a guard behind them.
bytes decode(const bytes &stream, unsigned *status) {
  uint32_t n = uint32_t{stream.at(8)} << 24 | uint32_t{stream.at(9)} << 16 |
               uint32_t{stream.at(10)} << 8 | stream.at(11);
  bytes dst(n + 64, 0xC3);
  *status = Decode(stream.data(), dst.data());
  for (std::size_t k = n; k < dst.size(); ++k)
    if (dst[k] != 0xC3) {
      *status = 0xDEAD;
      break;
    }
  dst.resize(n);
  return dst;
}

void round_trip(const bytes &in, const char *what) {
  bytes s = code(in);
  ASSERT_LE(s.size(), 13 + in.size() + (in.size() + 7) / 8) << what;
  unsigned status = 1;
  bytes back = decode(s, &status);
  ASSERT_EQ(status, 0u) << what;
  ASSERT_TRUE(back == in) << what << " (" << in.size() << " bytes)";
}

bytes sparc_code() {
  std::string bin = kt::temp_path("libc_text.bin");
  command c{kt::stage_bin("sparc-elf-objcopy"),
            {"-O", "binary", "--only-section=.text", "/usr/sparc64-linux-gnu/lib32/libc.so.6", bin}};
  if (runcommand(c) != 0)
    return {};
  return kt::slurp_bytes(bin);
}

bytes random_bytes(std::size_t n, uint32_t seed) {
  std::mt19937 g(seed);
  bytes b(n);
  for (auto &c : b)
    c = static_cast<uint8_t>(g());
  return b;
}

// Mostly zeros, with short runs of other bytes, as in a data section.
bytes zero_heavy(std::size_t n, uint32_t seed) {
  std::mt19937 g(seed);
  bytes b(n, 0);
  for (std::size_t k = 0; k < n; k += 1 + g() % 200)
    for (std::size_t j = k; j < n && j < k + g() % 12; ++j)
      b[j] = static_cast<uint8_t>(g() % 4 ? g() : ' ');
  return b;
}

TEST(LzssRoundTrip, SparcCode) {
  bytes text = sparc_code();
  ASSERT_GT(text.size(), 1000000u) << "no SPARC code to compress";
  lzss_reset();
  round_trip(text, "libc .text");
  // A piece that starts and ends in the middle of instructions.
  round_trip(bytes(text.begin() + 12345, text.begin() + 80001), "libc .text piece");
}

TEST(LzssRoundTrip, SizesAndKinds) {
  lzss_reset();
  const std::size_t sizes[] = {0, 1, 2, 3, 17, 18, 19, 34, 35, 36, 4095, 4096, 4097, 4113,
                               65536 + 7, 3 * 1024 * 1024 + 1};
  uint32_t seed = 1;
  for (std::size_t n : sizes) {
    round_trip(random_bytes(n, seed++), "random");
    round_trip(zero_heavy(n, seed++), "zero-heavy");
    round_trip(rep(n, 0), "zeros");
    round_trip(rep(n, ' '), "spaces");
  }
}

// Many sections in one run: each stream decodes by itself; a stream of 35
// bytes or more is the same as the run's first, a shorter one may name other
// ring positions but rebuilds the same bytes.
TEST(LzssRoundTrip, SeveralSectionsInOneRun) {
  const bytes sections[] = {zero_heavy(5000, 7), str("ABABAB"), rep(17, 0x77), random_bytes(34, 9),
                            random_bytes(35, 10), str("abcabcabcabc"), zero_heavy(40000, 11)};
  std::vector<bytes> alone;
  for (const auto &s : sections) {
    lzss_reset();
    alone.push_back(code(s));
  }
  lzss_reset();
  for (std::size_t i = 0; i < std::size(sections); ++i) {
    bytes s = code(sections[i]);
    if (sections[i].size() >= 35) {
      EXPECT_EQ(s, alone[i]) << "section " << i;
    }
    unsigned status = 1;
    EXPECT_TRUE(decode(s, &status) == sections[i]) << "section " << i;
    EXPECT_EQ(status, 0u) << "section " << i;
  }
}

// A short stream compares ring bytes that the stream before it left there, so
// the positions its pairs name depend on that stream (the reference coder's
// streams, byte for byte); both decode to the same bytes.
TEST(LzssRoundTrip, ShortStreamDependsOnTheStreamBefore) {
  const bytes zeros(4200, 0), in = str("ABBBBBBBABBBABAABB");
  bytes prev;
  for (std::size_t k = 0; k < 4107; ++k)
    prev.push_back("BAAAAB"[k % 6]);
  const bytes after_zeros = {0x73, 0x41, 0x42, 0xEF, 0xF3, 0xEE, 0xF1, 0x41, 0x42, 0x41, 0xEE, 0xF0};
  const bytes after_prev = {0x73, 0x41, 0x42, 0xEF, 0xF3, 0xEE, 0xF1, 0x41, 0x42, 0x41, 0xF6, 0xF0};
  lzss_reset();
  code(zeros);
  bytes a = code(in);
  code(prev);
  bytes b = code(in);
  EXPECT_EQ(bytes(a.begin() + 12, a.end() - 1), after_zeros);
  EXPECT_EQ(bytes(b.begin() + 12, b.end() - 1), after_prev);
  unsigned status = 1;
  EXPECT_TRUE(decode(b, &status) == in);
  EXPECT_EQ(status, 0u);
}

// After a run of one byte, ring position 4095 and the mirror bytes hold it.
TEST(LzssRoundTrip, ShortStreamAfterAnother) {
  lzss_reset();
  code(rep(4200, 'C'));
  for (const bytes &in : {str("CCCC"), rep(17, 'C'), str("ABCABCAB")}) {
    bytes s = code(in);
    unsigned status = 1;
    EXPECT_TRUE(decode(s, &status) == in);
    EXPECT_EQ(status, 0u);
  }
}

TEST(Decode, RefusesBrokenStreams) {
  lzss_reset();
  const bytes good = code(str("hello, hello, hello world"));
  struct Case {
    const char *what;
    std::function<void(bytes &)> spoil;
    unsigned status;
  } cases[] = {
      {"magic", [](bytes &s) { s[0] = 0xAB; }, KILNDECOMP_BAD_MAGIC},
      {"params", [](bytes &s) { s[1] = 0x46; }, KILNDECOMP_BAD_PARAMS},
      {"checksum", [](bytes &s) { s[2] ^= 1; }, KILNDECOMP_BAD_CHECKSUM},
      {"end byte", [](bytes &s) { s.back() = 0x56; }, KILNDECOMP_BAD_END},
      {"encoded size short", [](bytes &s) { s[7] -= 3; }, KILNDECOMP_CODE_SHORT},
      {"encoded size long", [](bytes &s) { s[7] += 1; s.insert(s.end() - 1, 0); },
       KILNDECOMP_CODE_LONG},
      {"decoded size long", [](bytes &s) { s[11] += 1; }, KILNDECOMP_CODE_SHORT},
      {"decoded size short", [](bytes &s) { s[11] -= 1; }, KILNDECOMP_CODE_LONG},
      {"literal into data", [](bytes &s) { s[13] ^= 0x20; }, KILNDECOMP_BAD_CHECKSUM},
  };
  unsigned status = 1;
  EXPECT_TRUE(decode(good, &status) == str("hello, hello, hello world"));
  EXPECT_EQ(status, 0u);
  for (const auto &c : cases) {
    bytes s = good;
    c.spoil(s);
    decode(s, &status);
    EXPECT_EQ(status, c.status) << c.what;
  }
  // A pair longer than what is left, and a pair naming a ring byte that the
  // stream never set (position 4090 before anything was written there).
  bytes over = cat({hdr(0, 4, 4), {0x01, 0x41, 0xDC, 0xFF}, {0x55}});
  decode(over, &status);
  EXPECT_EQ(status, unsigned{KILNDECOMP_OVERRUN});
  bytes unset = cat({hdr(0, 4, 5), {0x01, 0x41, 0xFA, 0xF1}, {0x55}});
  decode(unset, &status);
  EXPECT_EQ(status, unsigned{KILNDECOMP_BAD_REF});
}

} // namespace

namespace {

// The decoder goes into the boot stage as it is: it must build for the target
// in every multi-lib variant with no library call and no writable data.
TEST(Decode, BuildsFreestandingForSparc) {
  const std::string src = std::string(KILN_SOURCE) + "/platform/kilndecomp.c";
  const std::string obj = kt::temp_path("kilndecomp.o"), syms = kt::temp_path("syms.txt");
  for (std::vector<std::string> flags : std::vector<std::vector<std::string>>{
           {}, {"-mflat"}, {"-msoft-float"}, {"-msoft-float", "-mflat"}}) {
    command cc{kt::stage_bin("sparc-elf-gcc"),
               {"-O2", "-ffreestanding", "-fno-tree-loop-distribute-patterns", "-Wall", "-Werror",
                "-c", src, "-o", obj}};
    cc.args.insert(cc.args.end(), flags.begin(), flags.end());
    ASSERT_EQ(runcommand(cc), 0) << cc.text();
    ASSERT_EQ(runcommand({"sh", {"-c", "\"$0\" \"$1\" > \"$2\"", kt::stage_bin("sparc-elf-nm"), obj, syms}}), 0);
    EXPECT_EQ(kt::slurp(syms), "00000000 T Decode\n") << cc.text();
    ASSERT_EQ(runcommand({"sh", {"-c", "\"$0\" -h \"$1\" > \"$2\"", kt::stage_bin("sparc-elf-objdump"), obj, syms}}), 0);
    std::istringstream in(kt::slurp(syms));
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string idx, name, size;
      if (f >> idx >> name >> size && (name == ".data" || name == ".bss")) {
        EXPECT_EQ(size, "00000000") << name << " " << cc.text();
      }
    }
  }
}

} // namespace
