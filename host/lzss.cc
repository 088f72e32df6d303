// The LZSS coder: a 4096-byte ring (4078 spaces at the start of each stream),
// a look-ahead of 18, one binary search tree per first byte, matches of 2
// bytes or fewer sent as literals. Every choice (insertion order, tie-breaks,
// flag bit order, pair layout, the bytes carried over between streams) is
// fixed, so the stream is the same byte for byte on every host. The tree's
// shape decides which of several equally long matches is taken, so the search
// is never shortened: speed comes from making each step down cheaper (eight
// key bytes compared at once, links and ring within the first-level cache,
// no mispredicted branch where the way is as good as random) and from the
// one-step replacement after a full match (InsertNode).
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
//
// The trees: for each ring position p its left and right links side by side
// in node[p] (son[0], son[1]), so that one load gives both; its parent link
// in dad[p], which only taking nodes out needs. Records N + 1 + c are the
// roots of the 256 trees (only son[1] used). Links fit in 16 bits (largest:
// N + 256). A node keeps no copy of its string's bytes: the way down reads
// eight of them straight from the ring, in the same cycle as the links, and
// so all of it, ring, links and parents (30 KB), stays in the first-level
// cache, which a copy of the key in each node would overflow.
struct tree_node {
  uint16_t son[2];
};
static_assert(sizeof(tree_node) == 4);

unsigned char text_buf[N + F - 1];
tree_node node[N + 257];
uint16_t dad[N + 1]; // dad[NIL] takes the parent link written for a nil child
int match_position, match_length;
// After an insertion that ended in a full match, where r took the place of
// p: next_r = r + 1 and next_p = p + 1 (modulo N); otherwise next_r = -1.
int next_r = -1, next_p;
uint64_t textsize, codesize;
uint8_t CHECKSUM;

// The longest way down that is taken with conditional moves; below it the
// way goes on with branches (see walk).
constexpr int shallow_steps = 12;

// Eight bytes as a big-endian number: comparing two such numbers compares
// the bytes in order, as unsigned bytes, eight at once.
uint64_t load_be64(const unsigned char *p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little)
    v = __builtin_bswap64(v);
  return v;
}

// True when the F-byte strings at a and b are equal.
bool same_string(const unsigned char *a, const unsigned char *b) {
  uint64_t a0, b0, a8, b8;
  std::memcpy(&a0, a, 8);
  std::memcpy(&b0, b, 8);
  std::memcpy(&a8, a + 8, 8);
  std::memcpy(&b8, b + 8, 8);
  return ((a0 ^ b0) | (a8 ^ b8)) == 0 && a[16] == b[16] && a[17] == b[17];
}

// Both links of a node, read at once.
struct node_view {
  uint32_t lo, hi; // son[0], son[1]
};
node_view load_node(uint32_t p) {
  uint32_t v;
  std::memcpy(&v, &node[p], sizeof v);
  if constexpr (std::endian::native == std::endian::little)
    return {v & 0xFFFF, v >> 16};
  else
    return {v >> 16, v & 0xFFFF};
}

// hi when a > b, else lo, with a conditional move rather than a branch (near
// the root the way down is as good as random, so a branch would mostly be
// guessed wrong, and compilers may turn the plain form into a branch).
inline uint32_t pick_above(uint64_t a, uint64_t b, uint32_t lo, uint32_t hi) {
#if defined(__x86_64__)
  asm("cmpq %[b], %[a]\n\tcmova %[hi], %[lo]"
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
    dad[i] = NIL;
  next_r = -1;
}

// r takes the place of p, whose string equals r's in all F bytes; p leaves
// the tree.
void replace_node(int p, int r) {
  const int parent = dad[p];
  const int lo = node[p].son[0], hi = node[p].son[1];
  node[r].son[0] = static_cast<uint16_t>(lo);
  node[r].son[1] = static_cast<uint16_t>(hi);
  dad[lo] = static_cast<uint16_t>(r);
  dad[hi] = static_cast<uint16_t>(r);
  node[parent].son[node[parent].son[1] == p] = static_cast<uint16_t>(r);
  dad[r] = static_cast<uint16_t>(parent);
  dad[p] = NIL;
}

// The way down of one insertion.
struct descent {
  const unsigned char *key; // the F bytes being inserted
  uint64_t k1;              // key bytes 1..8
  uint32_t p;               // the node last compared (at first the root)
  uint32_t q;               // the link taken from it
  unsigned dir;             // 1 when the key is greater at the first difference
  int best, best_pos;       // longest match met so far, first met among equals
};

// One step: compares the key with the string at d.q and follows the link.
// Returns false, leaving d.p at that node, when the two are equal in all F
// bytes. With `branchy` the link is chosen by a branch, otherwise by a
// conditional move (the empty asm keeps the compiler from turning the branch
// back into one).
template <bool branchy> [[gnu::always_inline]] inline bool step(descent &d) {
  const uint32_t p = d.q;
  d.p = p;
  const node_view v = load_node(p);
  const unsigned char *t = &text_buf[p];
  const uint64_t t1 = load_be64(t + 1);
  int i; // equal leading bytes, byte 0 included (1..18)
  if (d.k1 != t1) {
    d.dir = d.k1 > t1;
    if constexpr (branchy) {
      if (d.dir) {
        d.q = v.hi;
        asm volatile("" : "+r"(d.q));
      } else {
        d.q = v.lo;
        asm volatile("" : "+r"(d.q));
      }
    } else {
      d.q = pick_above(d.k1, t1, v.lo, v.hi);
    }
    i = 1 + (std::countl_zero(d.k1 ^ t1) >> 3);
  } else {
    const unsigned char *key = d.key;
    if (const uint64_t k9 = load_be64(key + 9), t9 = load_be64(t + 9); k9 != t9) {
      i = 9 + (std::countl_zero(k9 ^ t9) >> 3);
      d.dir = k9 > t9;
    } else if (key[F - 1] != t[F - 1]) {
      i = F - 1;
      d.dir = key[F - 1] > t[F - 1];
    } else {
      return false;
    }
    d.q = d.dir ? v.hi : v.lo;
  }
  const bool longer = i > d.best;
  d.best_pos = longer ? static_cast<int>(p) : d.best_pos;
  d.best = longer ? i : d.best;
  return true;
}

// The way down to a nil link; false when it meets an equal string. The first
// steps choose the link by a conditional move, since near the root either
// link is as likely. A way longer than that runs down a tree grown lopsided
// by strings that come in ascending or descending order (tables of addresses
// and offsets), where the link taken is nearly always the same one: there a
// branch is guessed right and lets the next load start before the compare is
// done, which a conditional move never does.
[[gnu::always_inline]] inline bool walk(descent &d) {
  for (int steps = 0; d.q != NIL && steps < shallow_steps; ++steps)
    if (!step<false>(d))
      return false;
  while (d.q != NIL)
    if (!step<true>(d))
      return false;
  return true;
}

// Puts the string at ring position r into its tree; sets match_position and
// match_length to the longest earlier string met on the way (the first one
// met among equally long ones). An equal string of F bytes is replaced by r.
[[gnu::always_inline]] inline void InsertNode(int r) {
  const unsigned char *key = &text_buf[r];
  // One step after a full match: r - 1 has just taken the place of an equal
  // string at p - 1. When the string at p is still in its tree and equals
  // r's in all F bytes, the way down from the root would lead to p and to no
  // other string as long: every comparison on the way gives the same answer
  // for r as for p, and a tree never holds two equal strings. So r takes p's
  // place at once, with the match the way down would have found. In runs of
  // one byte and in repeated text most insertions end here.
  if (r == next_r) {
    const int p = next_p;
    if (dad[p] != NIL && same_string(key, &text_buf[p])) {
      match_position = p;
      match_length = F;
      replace_node(p, r);
      next_r = (r + 1) & (N - 1);
      next_p = (p + 1) & (N - 1);
      return;
    }
  }
  next_r = -1;

  descent d{key, load_be64(key + 1), N + 1u + key[0], 0, 1, 0, match_position};
  node[r].son[0] = node[r].son[1] = NIL;
  d.q = node[d.p].son[1]; // the root's tree hangs on its right link
  if (walk(d)) {
    node[d.p].son[d.dir] = static_cast<uint16_t>(r);
    dad[r] = static_cast<uint16_t>(d.p);
    match_position = d.best_pos;
    match_length = d.best;
  } else {
    match_position = static_cast<int>(d.p);
    match_length = F;
    replace_node(static_cast<int>(d.p), r);
    next_r = (r + 1) & (N - 1);
    next_p = static_cast<int>((d.p + 1) & (N - 1));
  }
}

// Takes ring position p out of its tree (nothing when it is in none).
[[gnu::always_inline]] inline void DeleteNode(int p) {
  const int parent = dad[p];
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
      node[dad[q]].son[1] = node[q].son[0];
      dad[node[q].son[0]] = dad[q];
      node[q].son[0] = static_cast<uint16_t>(left);
      dad[left] = static_cast<uint16_t>(q);
    }
    node[q].son[1] = static_cast<uint16_t>(right);
    dad[right] = static_cast<uint16_t>(q);
  }
  dad[q] = static_cast<uint16_t>(parent);
  node[parent].son[node[parent].son[1] == p] = static_cast<uint16_t>(q);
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
  std::memset(node, 0, sizeof node);
  std::memset(dad, 0, sizeof dad);
  match_position = match_length = 0;
  next_r = -1;
  textsize = codesize = 0;
  CHECKSUM = 0;
}
