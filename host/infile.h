// A checked view of one open input executable. Every read names an offset and
// a size and is refused unless both lie wholly inside the file (computed in 64
// bits, so no 32-bit field of a hostile file can wrap around), which keeps
// every read inside the file and every allocation sized from a checked read
// within what the file holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

class infile {
public:
  // Measures the file; one that cannot be measured counts as empty.
  explicit infile(FILE *fp);

  uint64_t size() const { return size_; }

  // True when [off, off + n) lies inside the file.
  bool holds(uint64_t off, uint64_t n) const { return off <= size_ && n <= size_ - off; }

  // Reads n bytes at off into dst; false when they do not lie inside the file
  // or the read comes up short.
  bool read(uint64_t off, void *dst, std::size_t n);

  template <class T> bool read(uint64_t off, T &rec) { return read(off, &rec, sizeof rec); }

private:
  FILE *fp_;
  uint64_t size_ = 0;
};
