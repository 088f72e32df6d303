// The LZSS coder: a 4096-byte ring (4078 spaces at the start of each stream),
// a look-ahead of 18, one binary search tree per first byte, matches of 2
// bytes or fewer sent as literals. Every choice (insertion order, tie-breaks,
// flag bit order, pair layout, the bytes carried over between streams) is
// fixed, so the stream is the same byte for byte on every host.
#include "lzss.h"

#include "config.h"

#include <bit>
#include <cstdio>
#include <cstring>

namespace {

constexpr int N = 4096;     // ring size
constexpr int F = 18;       // longest match
constexpr int THRESHOLD = 2; // longest match sent as literals
constexpr int NIL = N;      // nil link of the trees

// Process-wide working storage, reused by every stream of the run. The ring
// is followed by F - 1 mirror bytes of positions 0..16, so that a key of F
// bytes is compared without wrapping.
unsigned char text_buf[N + F - 1];
int lson[N + 1], rson[N + 257], dad[N + 1];
int match_position, match_length;
uint64_t textsize, codesize;
uint8_t CHECKSUM;

uint64_t load64(const unsigned char *p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Index of the first differing byte of two 8-byte loads whose XOR is x != 0.
int first_diff(uint64_t x) {
  if constexpr (std::endian::native == std::endian::little)
    return std::countr_zero(x) >> 3;
  else
    return std::countl_zero(x) >> 3;
}

void InitTree() {
  for (int i = N + 1; i <= N + 256; ++i)
    rson[i] = NIL;
  for (int i = 0; i < N; ++i)
    dad[i] = NIL;
}

// Puts the string at ring position r into its tree; sets match_position and
// match_length to the longest earlier string met on the way (the first one
// met among equally long ones). An equal string of F bytes is replaced by r.
void InsertNode(int r) {
  const unsigned char *key = &text_buf[r];
  const uint64_t k1 = load64(key + 1), k9 = load64(key + 9);
  const unsigned char k17 = key[F - 1];
  int p = N + 1 + key[0];
  int cmp = 1;
  rson[r] = lson[r] = NIL;
  int best = 0;
  for (;;) {
    if (cmp >= 0) {
      if (rson[p] == NIL) {
        rson[p] = r;
        dad[r] = p;
        match_length = best;
        return;
      }
      p = rson[p];
    } else {
      if (lson[p] == NIL) {
        lson[p] = r;
        dad[r] = p;
        match_length = best;
        return;
      }
      p = lson[p];
    }
    // i: number of equal leading bytes, byte 0 included (1..18).
    const unsigned char *t = &text_buf[p];
    int i;
    if (uint64_t x = k1 ^ load64(t + 1)) {
      i = 1 + first_diff(x);
      cmp = key[i] - t[i];
    } else if (uint64_t y = k9 ^ load64(t + 9)) {
      i = 9 + first_diff(y);
      cmp = key[i] - t[i];
    } else if (k17 != t[F - 1]) {
      i = F - 1;
      cmp = k17 - t[F - 1];
    } else {
      i = F;
    }
    if (i > best) {
      match_position = p;
      best = i;
      if (i >= F)
        break;
    }
  }
  match_length = best;
  // r takes p's place; p leaves the tree.
  dad[r] = dad[p];
  lson[r] = lson[p];
  rson[r] = rson[p];
  dad[lson[p]] = r;
  dad[rson[p]] = r;
  if (rson[dad[p]] == p)
    rson[dad[p]] = r;
  else
    lson[dad[p]] = r;
  dad[p] = NIL;
}

// Takes ring position p out of its tree (nothing when it is in none).
void DeleteNode(int p) {
  if (dad[p] == NIL)
    return;
  int q;
  if (rson[p] == NIL) {
    q = lson[p];
  } else if (lson[p] == NIL) {
    q = rson[p];
  } else {
    q = lson[p];
    if (rson[q] != NIL) {
      do
        q = rson[q];
      while (rson[q] != NIL);
      rson[dad[q]] = lson[q];
      dad[lson[q]] = dad[q];
      lson[q] = lson[p];
      dad[lson[p]] = q;
    }
    rson[q] = rson[p];
    dad[rson[p]] = q;
  }
  dad[q] = dad[p];
  if (rson[dad[p]] == p)
    rson[dad[p]] = q;
  else
    lson[dad[p]] = q;
  dad[p] = NIL;
}

} // namespace

void Encode(const unsigned char *inbuf, unsigned char *outbuf, int buflen, int oindex) {
  unsigned char code_buf[17];
  CHECKSUM = 0xFF;
  InitTree();
  code_buf[0] = 0;
  int code_buf_ptr = 1;
  unsigned mask = 1;
  int s = 0, r = N - F;
  std::memset(text_buf, ' ', N - F);
  if (buflen <= 0) {
    textsize = 0;
    outbuf[oindex] = 0x55;
    return;
  }

  int len = buflen < F ? buflen : F;
  uint8_t sum = CHECKSUM;
  for (int k = 0; k < len; ++k) {
    text_buf[r + k] = inbuf[k];
    sum ^= inbuf[k];
  }
  textsize = static_cast<uint64_t>(len);
  int lindex = len;
  for (int i = 1; i <= F; ++i)
    InsertNode(r - i);
  InsertNode(r);

  uint64_t taken = 0, emitted = 0;
  do {
    if (match_length > len)
      match_length = len;
    if (match_length <= THRESHOLD) {
      match_length = 1;
      code_buf[0] |= static_cast<unsigned char>(mask);
      code_buf[code_buf_ptr++] = text_buf[r];
    } else {
      code_buf[code_buf_ptr++] = static_cast<unsigned char>(match_position);
      code_buf[code_buf_ptr++] = static_cast<unsigned char>(((match_position >> 4) & 0xF0) |
                                                            (match_length - (THRESHOLD + 1)));
    }
    mask = (mask << 1) & 0xFF;
    if (mask == 0) {
      std::memcpy(outbuf + oindex, code_buf, static_cast<std::size_t>(code_buf_ptr));
      oindex += code_buf_ptr;
      emitted += static_cast<uint64_t>(code_buf_ptr);
      code_buf[0] = 0;
      code_buf_ptr = 1;
      mask = 1;
    }
    const int last_match_length = match_length;
    int i = 0;
    for (; i < last_match_length && lindex < buflen; ++i) {
      const unsigned char c = inbuf[lindex++];
      sum ^= c;
      DeleteNode(s);
      text_buf[s] = c;
      if (s < F - 1)
        text_buf[s + N] = c;
      s = (s + 1) & (N - 1);
      r = (r + 1) & (N - 1);
      InsertNode(r);
    }
    taken += static_cast<uint64_t>(i);
    for (; i < last_match_length; ++i) {
      DeleteNode(s);
      s = (s + 1) & (N - 1);
      r = (r + 1) & (N - 1);
      if (--len)
        InsertNode(r);
    }
  } while (len > 0);
  if (code_buf_ptr > 1) {
    std::memcpy(outbuf + oindex, code_buf, static_cast<std::size_t>(code_buf_ptr));
    oindex += code_buf_ptr;
    emitted += static_cast<uint64_t>(code_buf_ptr);
  }
  outbuf[oindex] = 0x55;
  textsize += taken;
  codesize += emitted;
  CHECKSUM = sum;

  if (cfg.verbose) {
    std::printf("Uncoded stream length: %ld bytes\n", static_cast<long>(textsize));
    std::printf("Coded stream length: %ld bytes\n", static_cast<long>(codesize));
    std::printf("Compression Ratio: %.3f\n",
                static_cast<double>(textsize) / static_cast<double>(codesize));
  }
}

int PutPacketInfo(unsigned char *buf) {
  packet_header h;
  h.MAGIC = static_cast<char>(0xAA);
  h.PARAMS = 0x45;
  h.CHECKSUM = CHECKSUM;
  h.dummy = 0;
  h.ENCODED_SIZE = static_cast<uint32_t>(codesize);
  h.DECODED_SIZE = static_cast<uint32_t>(textsize);
  std::memcpy(buf, &h, sizeof h);
  return 0;
}

int lzss(unsigned char *inbuf, unsigned char *outbuf, int len, int comp) {
  textsize = 0;
  codesize = 0;
  if (comp == 0)
    return 0;
  Encode(inbuf, outbuf, len, 12);
  PutPacketInfo(outbuf);
  return static_cast<int>(codesize);
}

void lzss_reset() {
  std::memset(text_buf, 0, sizeof text_buf);
  std::memset(lson, 0, sizeof lson);
  std::memset(rson, 0, sizeof rson);
  std::memset(dad, 0, sizeof dad);
  match_position = match_length = 0;
  textsize = codesize = 0;
  CHECKSUM = 0;
}
