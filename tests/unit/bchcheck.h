// Reading a check-byte image back and checking it against its raw image:
// ".text" holds the raw image at the start address, ".bch" the block where the
// layout puts it, and every check byte matches its word, zero fill included.
#pragma once

#include "bch.h"
#include "elfimage.h"
#include "standin.h"

#include <gtest/gtest.h>

// Checks the ".bch8" (rev) or ".bch8q" image `name` against the raw image.
inline void check_image(const std::string &name, const std::string &raw, bool rev,
                        uint32_t startaddr, uint32_t pos) {
  std::string img = standin::slurp(name);
  ASSERT_FALSE(img.empty()) << name;
  auto text = elfimage::find(img, ".text");
  auto block = elfimage::find(img, ".bch");
  std::size_t w = (raw.size() + 3) / 4, n = (w + 3) / 4 * 4;
  uint32_t rompos = rev ? pos - static_cast<uint32_t>(n) : pos;
  if (!raw.empty()) {
    ASSERT_TRUE(text.present) << name;
    EXPECT_EQ(text.addr, startaddr);
    EXPECT_EQ(text.bytes, raw);
  }
  // Also an empty block is a section of its own, at the block address.
  ASSERT_TRUE(block.present) << name;
  EXPECT_EQ(block.addr, rompos);
  ASSERT_EQ(block.bytes.size(), n);
  for (std::size_t i = 0; i < n; ++i) {
    // Address of the byte, and the word it checks (none for the zero fill).
    std::size_t word = rev ? n - 1 - i : i;
    int expect = 0;
    if (word < w) {
      uint32_t v = 0;
      for (std::size_t b = 0; b < 4; ++b) {
        std::size_t at = 4 * word + b;
        v = v << 8 | (at < raw.size() ? uint8_t(raw[at]) : 0u);
      }
      expect = bch(v);
    }
    EXPECT_EQ(uint8_t(block.bytes[i]), expect)
        << "block byte " << i << " at 0x" << std::hex << rompos + i;
  }
}
