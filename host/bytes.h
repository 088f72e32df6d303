// Big-endian integer fields of target records (ELF32, a.out, stream headers).
// A be16/be32 stores its bytes exactly as they lie in the file or image, most
// significant first, and converts with explicit shifts, so a record of these
// fields has the on-disk layout on every host and is never read through a cast
// of a byte pointer to a wider integer.
#pragma once

#include <cstdint>

struct be16 {
  uint8_t b[2];

  operator uint16_t() const { return static_cast<uint16_t>(b[0] << 8 | b[1]); }
  be16 &operator=(uint16_t v) {
    b[0] = static_cast<uint8_t>(v >> 8);
    b[1] = static_cast<uint8_t>(v);
    return *this;
  }
};

struct be32 {
  uint8_t b[4];

  operator uint32_t() const {
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
           static_cast<uint32_t>(b[2]) << 8 | b[3];
  }
  be32 &operator=(uint32_t v) {
    b[0] = static_cast<uint8_t>(v >> 24);
    b[1] = static_cast<uint8_t>(v >> 16);
    b[2] = static_cast<uint8_t>(v >> 8);
    b[3] = static_cast<uint8_t>(v);
    return *this;
  }
};

static_assert(sizeof(be16) == 2 && alignof(be16) == 1);
static_assert(sizeof(be32) == 4 && alignof(be32) == 1);
