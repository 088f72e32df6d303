// Reads of an input executable that never leave the file and never allocate
// ahead of the bytes that have arrived, whatever kind of file it is. A pipe
// keeps a byte only while a reader can still go back to it: a byte passed
// outside every range the readers named is gone.
#include "infile.h"

#include <algorithm>
#include <cerrno>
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

bool fits(uint64_t off, uint64_t n) { return n <= std::numeric_limits<uint64_t>::max() - off; }

constexpr uint64_t max_off = static_cast<uint64_t>(std::numeric_limits<off_t>::max());

// Doubles the buffer of a read whose bytes arrive as they come, up to the n
// that were asked for; false, with the buffer let go, when no memory is left.
bool grow(bytes_ptr &out, std::size_t &cap, uint64_t n) {
  cap = static_cast<std::size_t>(std::min<uint64_t>(n, uint64_t{cap} * 2));
  auto *p = static_cast<unsigned char *>(std::realloc(out.get(), cap));
  if (!p) {
    out.reset();
    return false;
  }
  out.release();
  out.reset(p);
  return true;
}

} // namespace

std::size_t infile::pull(void *dst, std::size_t n) {
  const std::size_t k = std::fread(dst, 1, n, fp_);
  if (k < n && error_ == 0 && std::ferror(fp_))
    error_ = errno ? errno : EIO;
  return k;
}

bool infile::seek_to(uint64_t off) {
  return off <= max_off && fseeko(fp_, static_cast<off_t>(off), SEEK_SET) == 0;
}

bool infile::seek_read(uint64_t off, void *dst, std::size_t n) {
  return seek_to(off) && pull(dst, n) == n;
}

// Up to n bytes at off; fewer only where the bytes end.
std::size_t infile::read_some(uint64_t off, unsigned char *dst, std::size_t n) {
  switch (kind_) {
  case kind::sized:
    if (off >= size_)
      return 0;
    n = static_cast<std::size_t>(std::min<uint64_t>(n, size_ - off));
    break;
  case kind::seekable:
    break;
  case kind::stream:
    return stream_read(off, dst, n);
  }
  return seek_to(off) ? pull(dst, n) : 0;
}

bool infile::known_short(uint64_t off, uint64_t n) const {
  return kind_ == kind::sized && !holds(size_, off, n);
}

infile::got infile::present(uint64_t off, uint64_t n) {
  if (!fits(off, n))
    return got::short_read;
  switch (kind_) {
  case kind::sized:
    return holds(size_, off, n) ? got::ok : got::short_read;
  case kind::stream:
    return advance(off + n) ? got::ok : failure();
  case kind::seekable:
    break;
  }
  const uint64_t at = n ? off + n - 1 : off;
  if (!seek_to(at))
    return got::short_read;
  unsigned char last;
  return n == 0 || pull(&last, 1) == 1 ? got::ok : got::short_read;
}

bool infile::read(uint64_t off, void *dst, std::size_t n) {
  switch (kind_) {
  case kind::sized:
    return holds(size_, off, n) && (n == 0 || seek_read(off, dst, n));
  case kind::seekable:
    return n == 0 || seek_read(off, dst, n);
  case kind::stream:
    return fits(off, n) && stream_read(off, static_cast<unsigned char *>(dst), n) == n;
  }
  return false;
}

bool infile::read_head(uint64_t off, void *dst, std::size_t keep, std::size_t n) {
  return keep <= n && read(off, dst, keep) && present(off, n) == got::ok;
}

infile::text infile::read_text(uint64_t off, uint64_t end, std::string &out) {
  unsigned char buf[4096];
  for (uint64_t pos = off; pos < end;) {
    std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(sizeof buf, end - pos));
    // On a pipe a look never reaches past the piece in transit, so the bytes
    // after a NUL are still there for the text that starts among them.
    if (kind_ == kind::stream)
      want = std::min(want, static_cast<std::size_t>(piece - pos % piece));
    const std::size_t k = read_some(pos, buf, want);
    const auto *nul = static_cast<const unsigned char *>(std::memchr(buf, 0, k));
    const std::size_t len = nul ? static_cast<std::size_t>(nul - buf) : k;
    try {
      out.append(reinterpret_cast<const char *>(buf), len);
    } catch (const std::bad_alloc &) {
      return text::no_memory;
    }
    if (nul)
      return text::whole;
    if (k < want)
      return starved_ ? text::no_memory : text::short_read;
    pos += k;
  }
  return text::cut;
}

infile::got infile::fetch(uint64_t off, uint64_t n, bytes_ptr &out) {
  if (n > std::numeric_limits<std::size_t>::max() - 1)
    return got::no_memory;
  if (kind_ == kind::sized) {
    // The bytes are known to be there before the buffer is made.
    if (!holds(size_, off, n))
      return got::short_read;
    out.reset(static_cast<unsigned char *>(std::malloc(n ? n : 1)));
    if (!out)
      return got::no_memory;
    return read(off, out.get(), n) ? got::ok : got::short_read;
  }
  if (kind_ == kind::stream)
    return stream_fetch(off, n, out);
  // Size unknown: the buffer grows, doubling, as the bytes come in.
  if (!seek_to(off))
    return got::short_read;
  std::size_t cap = static_cast<std::size_t>(std::min<uint64_t>(n, piece)), have = 0;
  out.reset(static_cast<unsigned char *>(std::malloc(cap ? cap : 1)));
  if (!out)
    return got::no_memory;
  while (have < n) {
    if (have == cap && !grow(out, cap, n))
      return got::no_memory;
    const std::size_t k = pull(out.get() + have, cap - have);
    have += k;
    if (have < cap) {
      out.reset();
      return got::short_read;
    }
  }
  return got::ok;
}

// ---- kind::stream ----

// The first range of interest that ends after `off`.
std::vector<infile::span>::const_iterator infile::interest_from(uint64_t off) const {
  return std::upper_bound(interest_.begin(), interest_.end(), off,
                          [](uint64_t o, const span &s) { return o < s.end; });
}

// Whether any range still to be read touches [off, end).
bool infile::wanted(uint64_t off, uint64_t end) const {
  if (keep_all_)
    return true;
  auto it = interest_from(off);
  return it != interest_.end() && it->off < end;
}

void infile::set_ranges(const std::vector<span> &ranges) {
  keep_all_ = false;
  ranges_.clear();
  for (const span &s : ranges)
    if (s.off < s.end)
      ranges_.push_back(s);
  interest_ = ranges_;
  auto by_offset = [](const span &a, const span &b) { return a.off < b.off; };
  if (!std::is_sorted(interest_.begin(), interest_.end(), by_offset))
    std::sort(interest_.begin(), interest_.end(), by_offset);
  std::size_t n = 0;
  for (const span &s : interest_) {
    if (n > 0 && s.off <= interest_[n - 1].end)
      interest_[n - 1].end = std::max(interest_[n - 1].end, s.end);
    else
      interest_[n++] = s;
  }
  interest_.resize(n);
}

void infile::keep_ahead(const std::vector<span> &ranges) {
  if (kind_ == kind::stream)
    set_ranges(ranges);
}

void infile::keep_only(const std::vector<span> &ranges) {
  if (kind_ != kind::stream)
    return;
  set_ranges(ranges);
  drop_unwanted();
}

// Drops every kept byte that no range still to be read needs.
void infile::drop_unwanted() {
  if (keep_all_)
    return;
  std::map<uint64_t, std::vector<unsigned char>> old;
  old.swap(kept_);
  kept_bytes_ = 0;
  for (auto &[off, run] : old) {
    const uint64_t end = off + run.size();
    auto it = interest_from(off);
    if (it != interest_.end() && it->off <= off && end <= it->end) {
      kept_bytes_ += run.size();
      kept_.emplace(off, std::move(run));
      continue;
    }
    // The parts still needed, each copied out of the run, which then goes;
    // without memory for the copies the run stays whole.
    std::vector<std::pair<uint64_t, std::vector<unsigned char>>> parts;
    try {
      for (; it != interest_.end() && it->off < end; ++it) {
        const uint64_t x = std::max(off, it->off), y = std::min(end, it->end);
        parts.emplace_back(x, std::vector<unsigned char>(
                                  run.begin() + static_cast<std::ptrdiff_t>(x - off),
                                  run.begin() + static_cast<std::ptrdiff_t>(y - off)));
      }
    } catch (const std::bad_alloc &) {
      parts.clear();
      parts.emplace_back(off, std::move(run));
    }
    run = {};
    for (auto &[x, part] : parts) {
      kept_bytes_ += part.size();
      kept_.emplace(x, std::move(part));
    }
  }
}

// Keeps [off, off + n) in the run that ends at off within the same piece, or
// in a new run sized for what can follow it there.
bool infile::store(uint64_t off, const unsigned char *p, std::size_t n, uint64_t range_end) {
  try {
    while (n > 0) {
      const uint64_t piece_end = off - off % piece + piece;
      const std::size_t k = static_cast<std::size_t>(std::min<uint64_t>(n, piece_end - off));
      std::vector<unsigned char> *run = nullptr;
      auto it = kept_.upper_bound(off);
      if (it != kept_.begin()) {
        --it;
        if (it->first + it->second.size() == off && it->first / piece == off / piece)
          run = &it->second;
      }
      if (!run) {
        run = &kept_[off];
        run->reserve(static_cast<std::size_t>(std::min(piece_end, range_end) - off));
      }
      run->insert(run->end(), p, p + k);
      kept_bytes_ += k;
      kept_peak_ = std::max(kept_peak_, kept_bytes_);
      off += k;
      p += k;
      n -= k;
    }
  } catch (const std::bad_alloc &) {
    return false;
  }
  return true;
}

// Keeps what a range still to be read needs of the n bytes passing at off.
bool infile::keep(uint64_t off, const unsigned char *p, std::size_t n) {
  if (keep_all_)
    return store(off, p, n, std::numeric_limits<uint64_t>::max());
  const uint64_t end = off + n;
  auto it = interest_from(off);
  for (; it != interest_.end() && it->off < end; ++it) {
    const uint64_t x = std::max(off, it->off), y = std::min(end, it->end);
    if (!store(x, p + (x - off), static_cast<std::size_t>(y - x), it->end))
      return false;
  }
  return true;
}

// Passes bytes until `end` of them have been passed, keeping what is wanted;
// false when the file ends first or no memory is left to keep them.
bool infile::advance(uint64_t end) {
  while (have_ < end) {
    if (ended_)
      return false;
    if (!transit_) {
      transit_.reset(new (std::nothrow) unsigned char[piece]);
      if (!transit_) {
        ended_ = starved_ = true;
        return false;
      }
    }
    const std::size_t at = static_cast<std::size_t>(have_ % piece);
    if (t_to_ != have_ || t_from_ / piece != have_ / piece)
      t_from_ = t_to_ = have_;
    const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(piece - at, end - have_));
    const std::size_t k = pull(transit_.get() + at, want);
    const uint64_t from = have_;
    have_ += k;
    t_to_ = have_;
    if (k < want)
      ended_ = true;
    if (!keep(from, transit_.get() + at, k))
      ended_ = starved_ = true;
  }
  return true;
}

// Passed bytes at off that are still held, from the piece in transit or from
// a kept run; how many (0 when the byte at off has gone). With `release`, a
// kept run read to its end goes when no range still to be read needs it.
std::size_t infile::copy_back(uint64_t off, unsigned char *dst, std::size_t n, bool release) {
  if (off >= t_from_ && off < t_to_) {
    const std::size_t k = static_cast<std::size_t>(std::min<uint64_t>(n, t_to_ - off));
    std::memcpy(dst, transit_.get() + off % piece, k);
    return k;
  }
  auto it = kept_.upper_bound(off);
  if (it == kept_.begin())
    return 0;
  --it;
  const uint64_t end = it->first + it->second.size();
  if (off >= end)
    return 0;
  const std::size_t k = static_cast<std::size_t>(std::min<uint64_t>(n, end - off));
  std::memcpy(dst, it->second.data() + (off - it->first), k);
  if (release && off + k == end && !wanted(it->first, end)) {
    kept_bytes_ -= it->second.size();
    kept_.erase(it);
  }
  return k;
}

// Up to n bytes at off: those passed from what is held, those ahead read on
// through the piece in transit.
std::size_t infile::stream_read(uint64_t off, unsigned char *dst, std::size_t n) {
  if (off > have_ && !advance(off))
    return 0;
  std::size_t done = 0;
  while (done < n) {
    const uint64_t pos = off + done;
    if (pos < have_) {
      const std::size_t k = copy_back(pos, dst + done, n - done, false);
      if (k == 0)
        break;
      done += k;
      continue;
    }
    advance(std::min<uint64_t>(off + n, pos - pos % piece + piece));
    if (have_ <= pos)
      break;
  }
  return done;
}

// A range read once into its own buffer: what has passed from the kept runs,
// each released once copied unless another range needs it; what lies ahead
// straight from the file, the buffer growing as the bytes arrive.
infile::got infile::stream_fetch(uint64_t off, uint64_t n, bytes_ptr &out) {
  if (!fits(off, n))
    return got::short_read;
  const uint64_t end = off + n;
  for (auto it = ranges_.begin(); it != ranges_.end(); ++it)
    if (it->off == off && it->end == end) {
      std::vector<span> rest(ranges_);
      rest.erase(rest.begin() + (it - ranges_.begin()));
      set_ranges(rest);
      break;
    }
  if (off > have_ && !advance(off))
    return failure();

  const uint64_t passed = have_ > off ? std::min<uint64_t>(n, have_ - off) : 0;
  std::size_t cap =
      static_cast<std::size_t>(std::max<uint64_t>(passed, std::min<uint64_t>(n, piece)));
  out.reset(static_cast<unsigned char *>(std::malloc(cap ? cap : 1)));
  if (!out)
    return got::no_memory;
  std::size_t done = 0;
  while (done < n) {
    if (done == cap && !grow(out, cap, n))
      return got::no_memory;
    const uint64_t pos = off + done;
    if (pos < have_) {
      const std::size_t k = copy_back(pos, out.get() + done, cap - done, true);
      if (k == 0) {
        out.reset();
        return got::short_read;
      }
      done += k;
      continue;
    }
    if (ended_) {
      out.reset();
      return failure();
    }
    const std::size_t want = cap - done;
    const std::size_t k = pull(out.get() + done, want);
    have_ += k;
    t_from_ = t_to_ = have_; // nothing of these bytes is in transit
    if (k < want)
      ended_ = true;
    if (!keep(pos, out.get() + done, k)) {
      ended_ = starved_ = true;
      out.reset();
      return got::no_memory;
    }
    done += k;
  }
  drop_unwanted();
  return got::ok;
}
