// A plain model of the boot stage's decoder for the tests and the fuzz target
// to hold Decode against: a real 4096-byte ring that starts with spaces in
// positions 0..4077 and nothing in 4078..4095, every item checked byte by
// byte in stream order. It returns what Decode must return and the bytes
// Decode must have written by then (a failing stream leaves those it made
// before the failing item; nothing else of the destination is touched).
#pragma once

#include "kilndecomp.h"

#include <cstdint>
#include <vector>

namespace decode_model {

struct result {
  unsigned status;
  std::vector<uint8_t> out; // the destination's first bytes as Decode leaves them
};

inline result decode(const uint8_t *s) {
  constexpr unsigned ring_size = 4096, ring_start = 4078;
  result r{KILNDECOMP_OK, {}};
  if (s[0] != 0xAA)
    return {KILNDECOMP_BAD_MAGIC, {}};
  if (s[1] != 0x45)
    return {KILNDECOMP_BAD_PARAMS, {}};
  auto be32 = [](const uint8_t *p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
  };
  const uint32_t encoded = be32(s + 4), decoded = be32(s + 8);
  const uint8_t *code = s + 12;
  std::vector<uint8_t> ring(ring_size, ' ');
  std::vector<bool> set(ring_size, false);
  for (unsigned p = 0; p < ring_start; ++p)
    set[p] = true;
  unsigned w = ring_start;
  uint8_t sum = 0xFF;
  auto emit = [&](uint8_t c) {
    r.out.push_back(c);
    ring[w] = c;
    set[w] = true;
    w = (w + 1) % ring_size;
    sum ^= c;
  };
  uint32_t in = 0;
  while (r.out.size() < decoded) {
    if (in >= encoded)
      return r.status = KILNDECOMP_CODE_SHORT, r;
    const unsigned flags = code[in++];
    for (unsigned bit = 0; bit < 8 && r.out.size() < decoded; ++bit) {
      if (flags >> bit & 1) {
        if (in >= encoded)
          return r.status = KILNDECOMP_CODE_SHORT, r;
        emit(code[in++]);
        continue;
      }
      if (encoded - in < 2)
        return r.status = KILNDECOMP_CODE_SHORT, r;
      const unsigned pos = code[in] | (code[in + 1] & 0xF0u) << 4, len = (code[in + 1] & 0x0Fu) + 3;
      in += 2;
      if (len > decoded - r.out.size())
        return r.status = KILNDECOMP_OVERRUN, r;
      for (unsigned k = 0; k < len; ++k) {
        const unsigned p = (pos + k) % ring_size;
        if (!set[p])
          return r.status = KILNDECOMP_BAD_REF, r;
        emit(ring[p]);
      }
    }
  }
  if (in != encoded)
    r.status = KILNDECOMP_CODE_LONG;
  else if (code[encoded] != 0x55)
    r.status = KILNDECOMP_BAD_END;
  else if (sum != s[2])
    r.status = KILNDECOMP_BAD_CHECKSUM;
  return r;
}

} // namespace decode_model
