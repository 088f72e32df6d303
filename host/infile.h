// A checked view of one open input executable. Every read names an offset and
// a size and either gets all its bytes or fails as a short read; offsets are
// added in 64 bits, so no 32-bit field of a hostile file can wrap a read
// around. No read allocates more than the file has given: the size of a
// regular file is known up front; a device, a pipe or a "/proc" file is read
// in bounded pieces and a buffer grows only as its bytes arrive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

struct free_deleter {
  void operator()(void *p) const { std::free(p); }
};
using bytes_ptr = std::unique_ptr<unsigned char, free_deleter>;

class infile {
public:
  // Looks at what kind of file `fp` is; reads nothing yet.
  explicit infile(FILE *fp);
  infile(const infile &) = delete;
  infile &operator=(const infile &) = delete;

  // Reads n bytes at off into dst; false on a short read.
  bool read(uint64_t off, void *dst, std::size_t n);

  template <class T> bool read(uint64_t off, T &rec) { return read(off, &rec, sizeof rec); }

  // Reads an entry of n bytes at off and keeps its first `keep` bytes
  // (keep <= n) in dst; false unless all n bytes are there.
  bool read_head(uint64_t off, void *dst, std::size_t keep, std::size_t n);

  // Reads n bytes at off into a new buffer of its own (one byte long for n of
  // 0); what went wrong is said apart, as the readers report the two cases
  // differently.
  enum class got { ok, short_read, no_memory };
  got fetch(uint64_t off, uint64_t n, bytes_ptr &out);

private:
  // sized: the size is known (a regular file, a memory stream). seekable: the
  // size is unknown but reads may start anywhere (a device, a "/proc" file).
  // stream: no seeking (a pipe, a FIFO, a terminal): every byte read so far
  // is kept, from offset 0, so a read may go back to what has passed.
  enum class kind { sized, seekable, stream };

  bool seek_read(uint64_t off, void *dst, std::size_t n);
  bool skip(uint64_t off, uint64_t n);
  bool take_in(uint64_t end);
  void copy_out(uint64_t off, void *dst, std::size_t n) const;

  FILE *fp_;
  kind kind_ = kind::sized;
  uint64_t size_ = 0;

  // kind::stream: the bytes read so far, in pieces of `piece` bytes.
  static constexpr std::size_t piece = 64 * 1024;
  std::vector<std::unique_ptr<unsigned char[]>> seen_;
  uint64_t have_ = 0;
  bool ended_ = false;
  bool starved_ = false; // ended for want of memory, not of bytes
};
