// Reads of an input executable that never leave the file and never allocate
// ahead of the bytes that have arrived, whatever kind of file it is.
#include "infile.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <sys/stat.h>

infile::infile(FILE *fp) : fp_(fp) {
  struct stat st;
  int fd = fileno(fp);
  if (fd >= 0) {
    // A regular file that says it is empty may still give bytes: the files
    // of "/proc" do.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      size_ = static_cast<uint64_t>(st.st_size);
      return;
    }
  } else if (fseeko(fp, 0, SEEK_END) == 0) {
    // A stream without a descriptor (a memory buffer): measure by seeking.
    off_t end = ftello(fp);
    if (end >= 0) {
      size_ = static_cast<uint64_t>(end);
      return;
    }
  }
  kind_ = fseeko(fp, 0, SEEK_SET) == 0 ? kind::seekable : kind::stream;
}

namespace {

bool holds(uint64_t size, uint64_t off, uint64_t n) { return off <= size && n <= size - off; }

constexpr uint64_t max_off = static_cast<uint64_t>(std::numeric_limits<off_t>::max());

} // namespace

bool infile::seek_read(uint64_t off, void *dst, std::size_t n) {
  if (off > max_off || fseeko(fp_, static_cast<off_t>(off), SEEK_SET) != 0)
    return false;
  return std::fread(dst, 1, n, fp_) == n;
}

// Makes sure the n bytes at off are there without keeping them.
bool infile::skip(uint64_t off, uint64_t n) {
  switch (kind_) {
  case kind::sized:
    return holds(size_, off, n);
  case kind::stream:
    return n <= std::numeric_limits<uint64_t>::max() - off && take_in(off + n);
  case kind::seekable:
    break;
  }
  if (off > max_off || fseeko(fp_, static_cast<off_t>(off), SEEK_SET) != 0)
    return false;
  unsigned char scratch[4096];
  while (n > 0) {
    const std::size_t k = static_cast<std::size_t>(std::min<uint64_t>(n, sizeof scratch));
    if (std::fread(scratch, 1, k, fp_) != k)
      return false;
    n -= k;
  }
  return true;
}

// kind::stream: reads on until the first `end` bytes of the file are kept;
// false when the file ends first or no memory is left to keep them.
bool infile::take_in(uint64_t end) {
  while (have_ < end && !ended_) {
    const std::size_t at = static_cast<std::size_t>(have_ % piece);
    if (at == 0) {
      unsigned char *p = new (std::nothrow) unsigned char[piece];
      if (!p) {
        ended_ = starved_ = true;
        break;
      }
      seen_.emplace_back(p);
    }
    const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(piece - at, end - have_));
    const std::size_t k = std::fread(seen_.back().get() + at, 1, want, fp_);
    have_ += k;
    if (k < want)
      ended_ = true;
  }
  return have_ >= end;
}

void infile::copy_out(uint64_t off, void *dst, std::size_t n) const {
  auto *d = static_cast<unsigned char *>(dst);
  while (n > 0) {
    const std::size_t at = static_cast<std::size_t>(off % piece);
    const std::size_t k = std::min(n, piece - at);
    std::memcpy(d, seen_[static_cast<std::size_t>(off / piece)].get() + at, k);
    d += k;
    off += k;
    n -= k;
  }
}

bool infile::read(uint64_t off, void *dst, std::size_t n) {
  switch (kind_) {
  case kind::sized:
    return holds(size_, off, n) && (n == 0 || seek_read(off, dst, n));
  case kind::seekable:
    return n == 0 || seek_read(off, dst, n);
  case kind::stream:
    if (n > std::numeric_limits<uint64_t>::max() - off || !take_in(off + n))
      return false;
    copy_out(off, dst, n);
    return true;
  }
  return false;
}

bool infile::read_head(uint64_t off, void *dst, std::size_t keep, std::size_t n) {
  return keep <= n && skip(off, n) && read(off, dst, keep);
}

infile::got infile::fetch(uint64_t off, uint64_t n, bytes_ptr &out) {
  if (n > std::numeric_limits<std::size_t>::max() - 1)
    return got::no_memory;
  if (kind_ != kind::seekable) {
    // The bytes are known to be there before the buffer is made.
    if (!skip(off, n))
      return starved_ ? got::no_memory : got::short_read;
    out.reset(static_cast<unsigned char *>(std::malloc(n ? n : 1)));
    if (!out)
      return got::no_memory;
    return read(off, out.get(), n) ? got::ok : got::short_read;
  }
  // Size unknown: the buffer grows, doubling, as the bytes come in.
  if (off > max_off || fseeko(fp_, static_cast<off_t>(off), SEEK_SET) != 0)
    return got::short_read;
  std::size_t cap = static_cast<std::size_t>(std::min<uint64_t>(n, piece)), have = 0;
  out.reset(static_cast<unsigned char *>(std::malloc(cap ? cap : 1)));
  if (!out)
    return got::no_memory;
  while (have < n) {
    if (have == cap) {
      cap = static_cast<std::size_t>(std::min<uint64_t>(n, uint64_t{cap} * 2));
      auto *p = static_cast<unsigned char *>(std::realloc(out.get(), cap));
      if (!p)
        return got::no_memory;
      out.release();
      out.reset(p);
    }
    const std::size_t k = std::fread(out.get() + have, 1, cap - have, fp_);
    have += k;
    if (have < cap) {
      out.reset();
      return got::short_read;
    }
  }
  return got::ok;
}
