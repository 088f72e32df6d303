// The coder against the plain reference coder, byte for byte: inputs of every
// kind the tool meets (runs, text, word tables in ascending order, code,
// random bytes, repeats at every period up to past the ring's size), short
// streams after streams of every kind (the bytes a stream leaves in the ring
// change the pairs of a short one), and real SPARC code. Skipped where the
// reference coder is not present.
#include "kiln_testing.h"
#include "lzss.h"

#include <algorithm>
#include <random>

#ifdef KILN_LZSS_BASELINE_PRESENT
extern "C" size_t lzss_baseline(const unsigned char *in, size_t n, unsigned char *out);
#endif

namespace {

using kt::bytes;

// Codes `in` with both coders, each in the state its earlier streams left.
testing::AssertionResult same_stream(const bytes &in) {
#ifdef KILN_LZSS_BASELINE_PRESENT
  bytes a(in.size() + in.size() / 2 + 256), b(a.size());
  const std::size_t n = static_cast<std::size_t>(
                            lzss(const_cast<uint8_t *>(in.data()), a.data(), static_cast<int>(in.size()), 1)) +
                        13;
  const std::size_t m = lzss_baseline(in.data(), in.size(), b.data());
  if (n != m)
    return testing::AssertionFailure() << "stream of " << n << " bytes, the reference's of " << m;
  auto d = std::mismatch(a.begin(), a.begin() + static_cast<long>(n), b.begin());
  if (d.first != a.begin() + static_cast<long>(n))
    return testing::AssertionFailure() << "first difference at byte " << (d.first - a.begin()) << " of " << n;
  return testing::AssertionSuccess();
#else
  (void)in;
  return testing::AssertionFailure() << "no reference coder";
#endif
}

class LzssIdentity : public testing::Test {
protected:
  void SetUp() override {
#ifndef KILN_LZSS_BASELINE_PRESENT
    GTEST_SKIP() << "the reference coder is not present";
#endif
    // A stream longer than the ring writes every ring position and mirror
    // byte: both coders start from the same state.
    ASSERT_TRUE(same_stream(bytes(5000, 0x5A)));
  }
};

using maker = bytes (*)(std::size_t n, std::mt19937 &g);

bytes random_bytes(std::size_t n, std::mt19937 &g) {
  bytes b(n);
  for (auto &c : b)
    c = static_cast<uint8_t>(g());
  return b;
}

// Long runs of one byte, spaces among them (the ring starts with spaces).
bytes runs(std::size_t n, std::mt19937 &g) {
  bytes b;
  const uint8_t fills[] = {0x00, 0xFF, ' ', 0x41};
  while (b.size() < n)
    b.insert(b.end(), 1 + g() % 300, fills[g() % 4]);
  b.resize(n);
  return b;
}

bytes text(std::size_t n, std::mt19937 &g) {
  const char *words[] = {"the ", "section ", "is ", "coded ", "and ", "written ", "as ", "words ",
                         "of ", "a ", "boot ", "image ", "for ", "the PROM.\n", "     "};
  bytes b;
  while (b.size() < n)
    for (const char *w = words[g() % std::size(words)]; *w; ++w)
      b.push_back(static_cast<uint8_t>(*w));
  b.resize(n);
  return b;
}

// Ascending and descending big-endian words: addresses and offsets, which
// grow lopsided trees.
bytes word_table(std::size_t n, std::mt19937 &g) {
  bytes b;
  uint32_t up = 0x40000000, down = 0x0000FFF0;
  while (b.size() < n) {
    const uint32_t w = g() % 4 ? (up += 4 * (1 + g() % 64)) : (down -= 4 * (g() % 3));
    for (int i = 0; i < 4; ++i)
      b.push_back(static_cast<uint8_t>(w >> (24 - 8 * i)));
  }
  b.resize(n);
  return b;
}

// Two or three letters: many long equal strings and ties between them.
bytes few_letters(std::size_t n, std::mt19937 &g) {
  bytes b(n);
  const int k = 2 + static_cast<int>(g() % 2);
  for (auto &c : b)
    c = static_cast<uint8_t>("AB "[g() % k]);
  return b;
}

bytes zero_heavy(std::size_t n, std::mt19937 &g) {
  bytes b(n, 0);
  for (std::size_t k = 0; k < n; k += 1 + g() % 200)
    for (std::size_t j = k; j < n && j < k + g() % 12; ++j)
      b[j] = static_cast<uint8_t>(g());
  return b;
}

struct kind {
  const char *name;
  maker make;
};
const kind kinds[] = {{"random", random_bytes}, {"runs", runs},       {"text", text},
                      {"word table", word_table}, {"few letters", few_letters}, {"zero-heavy", zero_heavy}};

TEST_F(LzssIdentity, EveryKindAndSize) {
  std::mt19937 g(11);
  std::vector<std::size_t> sizes;
  for (std::size_t n = 0; n <= 40; ++n)
    sizes.push_back(n);
  for (std::size_t n : {4077u, 4078u, 4095u, 4096u, 4097u, 4113u, 4114u, 4115u, 10000u, 70000u})
    sizes.push_back(n);
  for (const auto &k : kinds)
    for (std::size_t n : sizes)
      EXPECT_TRUE(same_stream(k.make(n, g))) << k.name << ", " << n << " bytes";
}

// A piece repeated at a fixed period: at periods up to F every string after
// the first period is a full match, and the one after it the successor of the
// one matched; at periods around the ring's size the successor is the string
// just taken out or not yet put in.
TEST_F(LzssIdentity, RepeatsAtEveryPeriod) {
  std::mt19937 g(12);
  std::vector<std::size_t> periods;
  for (std::size_t p = 1; p <= 40; ++p)
    periods.push_back(p);
  for (std::size_t p : {100u, 4077u, 4078u, 4079u, 4095u, 4096u, 4097u, 4113u, 4114u})
    periods.push_back(p);
  for (std::size_t p : periods)
    for (int variant = 0; variant < 2; ++variant) {
      bytes piece = variant ? few_letters(p, g) : random_bytes(p, g);
      bytes in;
      while (in.size() < 3 * p + 9000)
        in.insert(in.end(), piece.begin(), piece.end());
      // A changed byte now and then breaks the chain of full matches.
      for (std::size_t k = 5000; k < in.size(); k += 997)
        in[k] ^= 1;
      EXPECT_TRUE(same_stream(in)) << "period " << p << ", variant " << variant;
    }
}

// Short streams compare ring bytes that the stream before left there (its
// first bytes at positions 4078.., the mirror bytes): each kind and length
// of short stream after streams of each kind and of lengths around the
// ring's size.
TEST_F(LzssIdentity, ShortStreamsAfterEveryKind) {
  std::mt19937 g(13);
  for (const auto &before : kinds)
    for (std::size_t m : {3u, 17u, 18u, 19u, 34u, 35u, 4100u, 4113u, 6000u})
      for (const auto &after : kinds)
        for (std::size_t n = 0; n <= 36; n += 1 + g() % 4) {
          ASSERT_TRUE(same_stream(before.make(m, g))) << before.name << ", " << m << " bytes";
          EXPECT_TRUE(same_stream(after.make(n, g)))
              << after.name << ", " << n << " bytes after " << before.name << ", " << m << " bytes";
        }
}

TEST_F(LzssIdentity, SparcCodeInSections) {
  const std::string bin = kt::temp_path("libc_text_identity.bin");
  command c{kt::stage_bin("sparc-elf-objcopy"),
            {"-O", "binary", "--only-section=.text", "/usr/sparc64-linux-gnu/lib32/libc.so.6", bin}};
  ASSERT_EQ(runcommand(c), 0);
  const bytes code = kt::slurp_bytes(bin);
  ASSERT_GT(code.size(), 400000u);
  // Sections of several sizes, one after another as in a run.
  std::size_t at = 0;
  for (std::size_t n : {300000u, 20u, 4096u, 1u, 65536u, 33u}) {
    EXPECT_TRUE(same_stream(bytes(code.begin() + static_cast<long>(at), code.begin() + static_cast<long>(at + n))))
        << n << " bytes at " << at;
    at += n;
  }
}

} // namespace
