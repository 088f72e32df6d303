// The boot stage's decoder (platform/kilndecomp.c) against the plain ring
// model of decode_model.h: every return code with its precedence, the bytes a
// failing stream leaves, no byte outside the destination (guard bytes on
// both sides, the destination at every offset within a double word), and the
// edges of its fast path: pairs that take initial spaces and output bytes at
// once, pairs that end the output, short streams, a last group that is only
// partly used, the checksum over every byte of unaligned starts and ends.
#include "decode_model.h"
#include "kiln_testing.h"
#include "kilndecomp.h"
#include "lzss.h"

#include <algorithm>
#include <random>

namespace {

using kt::bytes;

constexpr std::size_t guard = 64;
constexpr uint8_t fill = 0xC3;

uint32_t be32(const bytes &s, std::size_t at) {
  return uint32_t{s.at(at)} << 24 | uint32_t{s.at(at + 1)} << 16 | uint32_t{s.at(at + 2)} << 8 | s.at(at + 3);
}

// Header, code and end byte; CHECKSUM made to match what the model rebuilds.
bytes stream(const bytes &code, uint32_t decoded) {
  bytes s = {0xAA, 0x45, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  kt::put32(s, 4, static_cast<uint32_t>(code.size()));
  kt::put32(s, 8, decoded);
  s.insert(s.end(), code.begin(), code.end());
  s.push_back(0x55);
  uint8_t sum = 0xFF;
  for (uint8_t c : decode_model::decode(s.data()).out)
    sum ^= c;
  s[2] = sum;
  return s;
}

// One pair item: ring position and length 3..18.
bytes pair(unsigned pos, unsigned len) {
  return {static_cast<uint8_t>(pos & 0xFF), static_cast<uint8_t>((pos >> 4 & 0xF0) | (len - 3))};
}

bytes cat(std::initializer_list<bytes> parts) {
  bytes r;
  for (const auto &p : parts)
    r.insert(r.end(), p.begin(), p.end());
  return r;
}

// Decodes s into a destination at offset off of a filled buffer and holds
// the status, the destination and the guards against the model. The stream
// gets slack behind it, as a stream in PROM has other bytes behind it.
void check(const bytes &s, std::size_t off, const std::string &what) {
  SCOPED_TRACE(what + ", destination at offset " + std::to_string(off));
  const uint32_t decoded = be32(s, 8);
  bytes src = s;
  src.resize(s.size() + 64, 0);
  bytes buf(guard + off + decoded + guard, fill);
  const unsigned status = Decode(src.data(), buf.data() + guard + off);
  const decode_model::result want = decode_model::decode(src.data());
  EXPECT_EQ(status, want.status);
  for (std::size_t k = 0; k < guard + off; ++k)
    ASSERT_EQ(buf[k], fill) << "byte written " << guard + off - k << " before the destination";
  for (std::size_t k = guard + off + decoded; k < buf.size(); ++k)
    ASSERT_EQ(buf[k], fill) << "byte written " << k - guard - off - decoded << " after the destination";
  const uint8_t *dst = buf.data() + guard + off;
  for (std::size_t k = 0; k < decoded; ++k) {
    if (k < want.out.size())
      ASSERT_EQ(dst[k], want.out[k]) << "output byte " << k;
    else
      ASSERT_EQ(dst[k], fill) << "output byte " << k << " written after the failing item";
  }
}

void check_all_offsets(const bytes &s, const std::string &what) {
  for (std::size_t off = 0; off < 8; ++off)
    check(s, off, what);
}

// 40 groups of 8 literals: put behind a case's code, they make its items run
// while more than a group's worth of code and output is left.
bytes padding() {
  bytes p;
  for (int g = 0; g < 40; ++g) {
    p.push_back(0xFF);
    for (int k = 0; k < 8; ++k)
      p.push_back(static_cast<uint8_t>(0x30 + g + 7 * k));
  }
  return p;
}

TEST(Decode, EveryCodeAndEdge) {
  struct Case {
    const char *what;
    bytes code;
    uint32_t decoded;
    unsigned status;
    std::function<void(bytes &)> spoil = nullptr;
  } cases[] = {
      {"empty", {}, 0, KILNDECOMP_OK},
      {"one literal", {0x01, 'x'}, 1, KILNDECOMP_OK},
      {"eleven literals, last group partly used", cat({{0xFF}, kt::iota_bytes(8, 'a'), {0x07, 'X', 'Y', 'Z'}}), 11,
       KILNDECOMP_OK},
      {"flag bits set past the end", {0xFF, 'a', 'b'}, 2, KILNDECOMP_OK},
      {"18 initial spaces", cat({{0x00}, pair(4060, 18)}), 18, KILNDECOMP_OK},
      {"last initial space, named at the start", cat({{0x00}, pair(4077, 3)}), 3, KILNDECOMP_OK},
      {"pair over spaces into the output", cat({{0x03, 'A', 'B'}, pair(4070, 18), pair(4070, 18)}), 38,
       KILNDECOMP_OK},
      {"run: a literal copied onto itself", cat({{0x01, 'r'}, pair(4078, 18), pair(4078, 18)}), 37, KILNDECOMP_OK},
      {"pair that ends the output", cat({{0x0B, 'a', 'b'}, pair(4078, 3), {'c'}, pair(4080, 4)}), 10,
       KILNDECOMP_OK},
      {"pair across the ring's end", cat({{0xFF}, kt::iota_bytes(8, 'a'), {0xFF}, kt::iota_bytes(8, 'i'), {0x03},
                                         kt::iota_bytes(2, 'q'), pair(4094, 6)}),
       24, KILNDECOMP_OK},
      {"bad magic", {0x01, 'x'}, 1, KILNDECOMP_BAD_MAGIC, [](bytes &s) { s[0] = 0xAB; }},
      {"bad params", {0x01, 'x'}, 1, KILNDECOMP_BAD_PARAMS, [](bytes &s) { s[1] = 0x44; }},
      {"bad magic before bad params", {0x01, 'x'}, 1, KILNDECOMP_BAD_MAGIC,
       [](bytes &s) { s[0] = 0; s[1] = 0; }},
      {"no code for one byte", {}, 1, KILNDECOMP_CODE_SHORT},
      {"code ends before a literal", {0x03, 'a'}, 2, KILNDECOMP_CODE_SHORT},
      {"code ends inside a pair", {0x01, 'a', 0xEE}, 4, KILNDECOMP_CODE_SHORT},
      {"code ends before the next group", {0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}, 9,
       KILNDECOMP_CODE_SHORT},
      {"pair past DECODED_SIZE", cat({{0x01, 'a'}, pair(4078, 4)}), 4, KILNDECOMP_OVERRUN},
      {"overrun before a bad reference", cat({{0x00}, pair(4090, 5)}), 4, KILNDECOMP_OVERRUN},
      {"pair at an unset ring position", cat({{0x00}, pair(4090, 3)}), 3, KILNDECOMP_BAD_REF},
      {"pair at the position being written", cat({{0x01, 'a'}, pair(4079, 3)}), 4, KILNDECOMP_BAD_REF},
      {"pair at ring position 4078 first", cat({{0x00}, pair(4078, 3)}), 3, KILNDECOMP_BAD_REF},
      {"code left over", {0x03, 'a', 'b'}, 1, KILNDECOMP_CODE_LONG},
      {"code left over before a bad end byte", {0x03, 'a', 'b'}, 1, KILNDECOMP_CODE_LONG,
       [](bytes &s) { s.back() = 0; }},
      {"bad end byte", {0x01, 'a'}, 1, KILNDECOMP_BAD_END, [](bytes &s) { s.back() = 0x56; }},
      {"bad end byte before a bad checksum", {0x01, 'a'}, 1, KILNDECOMP_BAD_END,
       [](bytes &s) { s.back() = 0; s[2] ^= 0x80; }},
      {"bad checksum", cat({{0x01, 'a'}, pair(4078, 18)}), 19, KILNDECOMP_BAD_CHECKSUM,
       [](bytes &s) { s[2] ^= 0x01; }},
      {"bad checksum of an empty section", {}, 0, KILNDECOMP_BAD_CHECKSUM, [](bytes &s) { s[2] = 0xFE; }},
  };
  for (const auto &c : cases) {
    bytes s = stream(c.code, c.decoded);
    if (c.spoil)
      c.spoil(s);
    bytes src = s;
    src.resize(s.size() + 64, 0);
    EXPECT_EQ(decode_model::decode(src.data()).status, c.status) << c.what << " (model)";
    check_all_offsets(s, c.what);
    // The same items followed by plenty of code and output.
    if (s[0] == 0xAA && s[1] == 0x45) {
      bytes longer = stream(cat({c.code, padding()}), c.decoded + 320);
      check_all_offsets(longer, std::string(c.what) + ", padded");
    }
  }
}

// The biggest group there is, 8 pairs of 18 bytes (17 code bytes, 144
// output bytes), last in streams of every length around the point where the
// decoder starts to check each item: one output byte or one code byte too few
// must be found as in a byte-by-byte decoder.
TEST(Decode, BiggestGroupAtTheEnd) {
  for (unsigned groups = 0; groups < 40; ++groups) {
    bytes code;
    for (unsigned g = 0; g < groups; ++g) {
      code.push_back(0xFF);
      for (unsigned k = 0; k < 8; ++k)
        code.push_back(static_cast<uint8_t>('a' + (g + k) % 26));
    }
    const unsigned before = 8 * groups, last = before ? before - 1 : 0;
    code.push_back(0x00);
    for (unsigned k = 0; k < 8; ++k) {
      const bytes p = before ? pair((4078 + last) % 4096, 18) : pair(4060, 18);
      code.insert(code.end(), p.begin(), p.end());
    }
    const std::string what = std::to_string(groups) + " groups before";
    check_all_offsets(stream(code, before + 144), what);
    check_all_offsets(stream(code, before + 143), what + ", one output byte short");
    bytes cut = stream(code, before + 144);
    kt::put32(cut, 4, static_cast<uint32_t>(code.size() - 1));
    cut.erase(cut.end() - 2);
    check_all_offsets(cut, what + ", one code byte short");
    bytes src = cut;
    src.resize(src.size() + 64);
    ASSERT_EQ(decode_model::decode(src.data()).status, unsigned{KILNDECOMP_CODE_SHORT});
    bytes over = stream(code, before + 143);
    over.resize(over.size() + 64);
    ASSERT_EQ(decode_model::decode(over.data()).status, unsigned{KILNDECOMP_OVERRUN});
  }
}

// Every byte goes into the checksum: one spoiled literal at any place of a
// section of any length at any destination offset is found.
TEST(Decode, ChecksumCoversEveryByte) {
  for (uint32_t n = 1; n <= 70; ++n) {
    bytes code;
    for (uint32_t k = 0; k < n; ++k) {
      if (k % 8 == 0)
        code.push_back(static_cast<uint8_t>(n - k >= 8 ? 0xFF : (1u << (n - k)) - 1));
      code.push_back(static_cast<uint8_t>(k * 37 + n));
    }
    const bytes good = stream(code, n);
    for (std::size_t off = 0; off < 4; ++off) {
      check(good, off, "length " + std::to_string(n));
      for (uint32_t k = 0; k < n; ++k) {
        bytes bad = good;
        bad[12 + k / 8 * 9 + 1 + k % 8] ^= 0x10;
        bytes dst(n + off);
        ASSERT_EQ(Decode(bad.data(), dst.data() + off), unsigned{KILNDECOMP_BAD_CHECKSUM})
            << "length " << n << ", byte " << k << ", offset " << off;
      }
    }
  }
}

// Random item sequences, most of them valid, some spoiled in the header, the
// code or the end byte; lengths from nothing to several thousand bytes, so
// that each of them runs through the fast path and the checked one.
TEST(Decode, MatchesTheModelOnRandomStreams) {
  std::mt19937 g(20240611);
  for (int round = 0; round < 4000; ++round) {
    const uint32_t want = g() % (round % 10 == 0 ? 6000 : 400);
    bytes code;
    uint32_t out = 0;
    while (out < want) {
      std::size_t flag_at = code.size();
      code.push_back(0);
      for (unsigned bit = 0; bit < 8 && out < want; ++bit) {
        if (g() % 3 == 0) {
          code[flag_at] |= static_cast<uint8_t>(1u << bit);
          code.push_back(static_cast<uint8_t>(g() % 4 ? 'a' + g() % 6 : g()));
          ++out;
          continue;
        }
        unsigned len = 3 + g() % 16, pos;
        if (g() % 20 == 0) {
          pos = g() % 4096;
        } else if (out < 18 && g() % 4 == 0) {
          pos = 4078 + g() % 18; // at or past the position being written
        } else {
          unsigned back = 1 + g() % (out < 40 ? 60 : g() % 4 ? 40 : 4096);
          pos = (4078 + out - back) % 4096;
        }
        bytes p = pair(pos, len);
        code.insert(code.end(), p.begin(), p.end());
        out += len;
      }
    }
    uint32_t decoded = out;
    const unsigned spoil = g() % 8;
    if (spoil == 1 && decoded)
      decoded -= 1 + g() % std::min<uint32_t>(decoded, 20);
    if (spoil == 2)
      decoded += 1 + g() % 20;
    bytes s = stream(code, decoded);
    if (spoil == 3 && !code.empty())
      kt::put32(s, 4, static_cast<uint32_t>(code.size() - 1 - g() % std::min<std::size_t>(code.size(), 20)));
    if (spoil == 4)
      s[2] ^= static_cast<uint8_t>(1u << g() % 8);
    if (spoil == 5)
      s.back() = static_cast<uint8_t>(g());
    if (spoil == 6 && !code.empty())
      s[12 + g() % code.size()] ^= static_cast<uint8_t>(1u << g() % 8);
    check(s, g() % 8, "round " + std::to_string(round) + ", spoil " + std::to_string(spoil));
    if (testing::Test::HasFatalFailure())
      return;
  }
}

// What the coder writes decodes to its input at any destination offset, also
// where the section ends in the middle of a group near the end of the code.
TEST(Decode, CoderStreamsAtEveryOffset) {
  std::mt19937 g(7);
  lzss_reset();
  for (uint32_t n : {1u, 2u, 3u, 16u, 17u, 18u, 19u, 143u, 144u, 145u, 160u, 161u, 1000u, 4095u, 4096u, 4097u,
                     20000u}) {
    bytes in(n);
    for (auto &c : in)
      c = static_cast<uint8_t>(g() % 3 ? "kiln forge"[g() % 10] : g());
    bytes s(n + n / 2 + 256);
    const int e = lzss(in.data(), s.data(), static_cast<int>(n), 1);
    s.resize(static_cast<std::size_t>(e) + 13);
    for (std::size_t off = 0; off < 8; ++off) {
      bytes dst(n + off + 8, fill);
      ASSERT_EQ(Decode(s.data(), dst.data() + off), 0u) << n << " bytes at offset " << off;
      EXPECT_TRUE(std::equal(in.begin(), in.end(), dst.begin() + static_cast<std::ptrdiff_t>(off)))
          << n << " bytes at offset " << off;
      check(s, off, std::to_string(n) + " coded bytes");
    }
  }
}

} // namespace
