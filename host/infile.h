// A checked view of one open input executable. Every read names an offset and
// a size and either gets all its bytes or fails as a short read; offsets are
// added in 64 bits, so no 32-bit field of a hostile file can wrap a read
// around. No read allocates more than the file has given: the size of a
// regular file is known up front; a device, a pipe or a "/proc" file is read
// in bounded pieces and a buffer grows only as its bytes arrive. A pipe holds
// no byte twice beyond the piece in transit, and keeps only what the readers
// can still go back to: every byte passed until a reader names the ranges it
// will still read, from then on only the bytes inside those ranges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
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

  // Makes sure the n bytes at off are there without keeping them: a file of
  // known size by its size, one that seeks by its last byte, a pipe by
  // reading on.
  got present(uint64_t off, uint64_t n);

  // True when the n bytes at off lie past the end of a file whose size is
  // known without reading; false for every other file.
  bool known_short(uint64_t off, uint64_t n) const;

  // Reads the text at off up to its NUL, never at or past `end`, onto `out`
  // (without the NUL). `cut`: `end` came first.
  enum class text { whole, cut, short_read, no_memory };
  text read_text(uint64_t off, uint64_t end, std::string &out);

  // Byte ranges [off, end) that a reader will still read.
  struct span {
    uint64_t off, end;
  };
  // A pipe keeps, of the bytes it has not passed yet, only those inside
  // `ranges`; what it holds already stays. Other files keep nothing anyway.
  void keep_ahead(const std::vector<span> &ranges);
  // A pipe keeps only the bytes inside `ranges`, each a range that fetch
  // will read once, and drops every other byte it holds. Once fetch has read
  // a range, its bytes go as soon as no other range needs them.
  void keep_only(const std::vector<span> &ranges);

  // The error number of the first read that failed for another reason than
  // the end of the bytes; 0 when none did.
  int error() const { return error_; }

  // Bytes a pipe holds for later reads: now, and at most so far (the piece in
  // transit not counted).
  std::size_t kept() const { return kept_bytes_; }
  std::size_t kept_peak() const { return kept_peak_; }

private:
  // sized: the size is known (a regular file, a memory stream). seekable: the
  // size is unknown but reads may start anywhere (a device, a "/proc" file).
  // stream: no seeking (a pipe, a FIFO, a terminal): a read may go back only
  // to the bytes kept.
  enum class kind { sized, seekable, stream };

  std::size_t pull(void *dst, std::size_t n); // fread, noting a read error
  bool seek_to(uint64_t off); // false where the file cannot be placed at off
  bool seek_read(uint64_t off, void *dst, std::size_t n);
  std::size_t read_some(uint64_t off, unsigned char *dst, std::size_t n);

  // kind::stream.
  bool advance(uint64_t end);
  bool keep(uint64_t off, const unsigned char *p, std::size_t n);
  bool store(uint64_t off, const unsigned char *p, std::size_t n, uint64_t range_end);
  std::size_t copy_back(uint64_t off, unsigned char *dst, std::size_t n, bool release);
  std::size_t stream_read(uint64_t off, unsigned char *dst, std::size_t n);
  got stream_fetch(uint64_t off, uint64_t n, bytes_ptr &out);
  std::vector<span>::const_iterator interest_from(uint64_t off) const;
  bool wanted(uint64_t off, uint64_t end) const;
  void set_ranges(const std::vector<span> &ranges);
  void drop_unwanted();
  got failure() const { return starved_ ? got::no_memory : got::short_read; }

  FILE *fp_;
  kind kind_ = kind::sized;
  uint64_t size_ = 0;

  // kind::stream. Bytes are taken in by pieces of `piece` bytes at offsets
  // that are multiples of it; `transit_` holds [t_from_, t_to_) of the piece
  // being passed. Kept bytes lie in runs, each inside one such piece.
  static constexpr std::size_t piece = 64 * 1024;
  std::unique_ptr<unsigned char[]> transit_;
  uint64_t t_from_ = 0, t_to_ = 0;
  std::map<uint64_t, std::vector<unsigned char>> kept_;
  std::size_t kept_bytes_ = 0, kept_peak_ = 0;
  uint64_t have_ = 0; // bytes passed
  bool keep_all_ = true;
  std::vector<span> ranges_;   // ranges still to be read
  std::vector<span> interest_; // their union: sorted, apart from each other
  bool ended_ = false;
  bool starved_ = false; // ended for want of memory, not of bytes
  int error_ = 0;
};
