// Benchmark reference: the section coder as it was before the faster one
// (one 8-byte node with two key bytes, links and parent; no one-step
// replacement after a full match), kept so that one benchmark run shows the
// coder before and after side by side. Not part of the tool; its output must
// be the same as both the reference coder's and the tool's coder's.
#include "lzss_before.h"

#include "config.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace lzss_before {
namespace {

constexpr int N = 4096;     // ring size
constexpr int F = 18;       // longest match
constexpr int THRESHOLD = 2; // longest match sent as literals
constexpr int NIL = N;      // nil link of the trees

// Process-wide working storage, reused by every stream of the run. The ring
// is followed by F - 1 mirror bytes of positions 0..16, so that a key of F
// bytes is compared without wrapping.
//
// The trees: one 8-byte record per ring position p holding its left and right
// links (lson, rson: son[0], son[1]), its parent link (dad) and a copy of
// bytes 1 and 2 of its string, so that one load gives a node's key and both
// links, and the way down is a conditional move, not a branch. Records
// N + 1 + c are the roots of the 256 trees (only son[1] used). A string never
// changes while its position is in a tree (the ring is only written at the
// position just taken out), so the copy stays true. Links fit in 16 bits
// (largest: N + 256).
struct alignas(8) tree_node {
  uint16_t key;
  uint16_t son[2];
  uint16_t dad;
};
static_assert(sizeof(tree_node) == 8);

unsigned char text_buf[N + F - 1];
tree_node node[N + 257];
int match_position, match_length;
uint64_t textsize, codesize;
uint8_t CHECKSUM;

// Eight bytes as a big-endian number: comparing two such numbers compares
// the bytes in order, as unsigned bytes.
uint64_t load_be64(const unsigned char *p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little)
    v = __builtin_bswap64(v);
  return v;
}

// A node's key and both its links, read at once.
struct node_view {
  uint32_t key;
  uint32_t lo, hi; // son[0], son[1]
};
node_view load_node(uint32_t p) {
  if constexpr (std::endian::native == std::endian::little) {
    uint64_t v;
    std::memcpy(&v, &node[p], sizeof v);
    return {static_cast<uint32_t>(v & 0xFFFF), static_cast<uint32_t>(v >> 16 & 0xFFFF),
            static_cast<uint32_t>(v >> 32 & 0xFFFF)};
  } else {
    return {node[p].key, node[p].son[0], node[p].son[1]};
  }
}

// hi when a > b, else lo, with a conditional move rather than a branch (the
// way down a tree is as good as random, so a branch would mostly be guessed
// wrong, and compilers turn the plain form into a branch).
inline uint32_t pick_above(uint32_t a, uint32_t b, uint32_t lo, uint32_t hi) {
#if defined(__x86_64__)
  asm("cmpl %[b], %[a]\n\tcmova %[hi], %[lo]"
      : [lo] "+r"(lo)
      : [a] "r"(a), [b] "r"(b), [hi] "r"(hi)
      : "cc");
  return lo;
#else
  return a > b ? hi : lo;
#endif
}

void InitTree() {
  for (int i = N + 1; i <= N + 256; ++i)
    node[i].son[1] = NIL;
  for (int i = 0; i < N; ++i)
    node[i].dad = NIL;
}

// r takes the place of p, whose string equals r's in all F bytes; p leaves
// the tree.
void replace_node(int p, int r) {
  const int parent = node[p].dad;
  node[r].son[0] = node[p].son[0];
  node[r].son[1] = node[p].son[1];
  node[node[p].son[0]].dad = static_cast<uint16_t>(r);
  node[node[p].son[1]].dad = static_cast<uint16_t>(r);
  node[parent].son[node[parent].son[1] == p] = static_cast<uint16_t>(r);
  node[r].dad = static_cast<uint16_t>(parent);
  node[p].dad = NIL;
}

// Puts the string at ring position r into its tree; sets match_position and
// match_length to the longest earlier string met on the way (the first one
// met among equally long ones). An equal string of F bytes is replaced by r.
[[gnu::always_inline]] inline void InsertNode(int r) {
  const unsigned char *key = &text_buf[r];
  const uint64_t k1 = load_be64(key + 1);
  const uint32_t k2 = static_cast<uint32_t>(k1 >> 48); // bytes 1 and 2
  uint32_t p = N + 1 + key[0];
  unsigned dir = 1; // the root's tree hangs on its right link
  node[r].key = static_cast<uint16_t>(k2);
  node[r].son[0] = node[r].son[1] = NIL;
  int best = 0, best_pos = match_position;
  uint32_t q = node[p].son[1];
  while (q != NIL) {
    p = q;
    // i: number of equal leading bytes, byte 0 included (1..18); dir: 1 when
    // the key is greater at the first difference.
    const node_view v = load_node(p);
    int i;
    if (v.key != k2) {
      q = pick_above(k2, v.key, v.lo, v.hi);
      i = 1 + ((std::countl_zero(v.key ^ k2) - 16) >> 3);
      dir = k2 > v.key;
    } else {
      const unsigned char *t = &text_buf[p];
      const uint64_t t1 = load_be64(t + 1);
      if (k1 != t1) {
        i = 1 + (std::countl_zero(k1 ^ t1) >> 3);
        dir = k1 > t1;
      } else if (const uint64_t k9 = load_be64(key + 9), t9 = load_be64(t + 9); k9 != t9) {
        i = 9 + (std::countl_zero(k9 ^ t9) >> 3);
        dir = k9 > t9;
      } else if (key[F - 1] != t[F - 1]) {
        i = F - 1;
        dir = key[F - 1] > t[F - 1];
      } else {
        match_position = static_cast<int>(p);
        match_length = F;
        replace_node(static_cast<int>(p), r);
        return;
      }
      q = dir ? v.hi : v.lo;
    }
    const bool longer = i > best;
    best_pos = longer ? static_cast<int>(p) : best_pos;
    best = longer ? i : best;
  }
  node[p].son[dir] = static_cast<uint16_t>(r);
  node[r].dad = static_cast<uint16_t>(p);
  match_position = best_pos;
  match_length = best;
}

// Takes ring position p out of its tree (nothing when it is in none).
[[gnu::always_inline]] inline void DeleteNode(int p) {
  const int parent = node[p].dad;
  if (parent == NIL)
    return;
  const int left = node[p].son[0], right = node[p].son[1];
  int q;
  if (left == NIL || right == NIL) {
    q = left ^ right ^ NIL; // the one child, or nil
  } else {
    // The rightmost node of the left subtree takes p's place.
    q = left;
    if (node[q].son[1] != NIL) {
      do
        q = node[q].son[1];
      while (node[q].son[1] != NIL);
      node[node[q].dad].son[1] = node[q].son[0];
      node[node[q].son[0]].dad = node[q].dad;
      node[q].son[0] = static_cast<uint16_t>(left);
      node[left].dad = static_cast<uint16_t>(q);
    }
    node[q].son[1] = static_cast<uint16_t>(right);
    node[right].dad = static_cast<uint16_t>(q);
  }
  node[q].dad = static_cast<uint16_t>(parent);
  node[parent].son[node[parent].son[1] == p] = static_cast<uint16_t>(q);
  node[p].dad = NIL;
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
  std::memset(node, 0, sizeof node);
  match_position = match_length = 0;
  textsize = codesize = 0;
  CHECKSUM = 0;
}

} // namespace lzss_before
