/*
 * The LZSS decoder of compressed section streams, for the host and for the
 * SPARC boot stage alike: freestanding C, no library call, no writable static
 * data, no ring of its own. The ring is the destination itself: output byte k
 * stands at ring position (4078 + k) mod 4096, so a pair's absolute ring
 * position is turned into an earlier output byte, or into one of the spaces
 * that fill ring positions 0..4077 when a stream starts. No byte is written
 * outside the DECODED_SIZE bytes of the destination.
 *
 * Speed: a group is decoded without bound tests whenever enough code and
 * output are left for any group (17 code bytes, 144 output bytes); only the
 * groups near either end take the checked path, which returns the code of
 * the first check that fails exactly as a byte-by-byte decoder would. The
 * checksum is folded over the finished output a word at a time.
 */
#include "kilndecomp.h"

#define RING 4096u
#define RING_START 4078u /* ring position of output byte 0 */
#define MIN_MATCH 3u
#define GROUP_CODE 17u  /* most code bytes of a group: flag byte and 8 pairs */
#define GROUP_OUT 144u  /* most output bytes of a group: 8 pairs of 18 */

#ifdef __GNUC__
typedef unsigned int word_alias __attribute__((may_alias));
#endif

static unsigned int be32(const unsigned char *p)
{
  return (unsigned int)p[0] << 24 | (unsigned int)p[1] << 16 |
         (unsigned int)p[2] << 8 | (unsigned int)p[3];
}

unsigned int Decode(const unsigned char *src, unsigned char *dst)
{
  const unsigned char *const code = src + 12;
  const unsigned char *ip = code;
  unsigned char *op = dst;
  const unsigned char *p;
  unsigned int encoded, decoded, in, out, groups, flags, len, back, w;
  unsigned int sum = 0xFF;

  if (src[0] != 0xAA)
    return KILNDECOMP_BAD_MAGIC;
  if (src[1] != 0x45)
    return KILNDECOMP_BAD_PARAMS;
  encoded = be32(src + 4);
  decoded = be32(src + 8);

  for (;;) {
    in = (unsigned int)(ip - code);
    out = (unsigned int)(op - dst);
    if (out >= decoded)
      break;
    groups = (encoded - in) / GROUP_CODE;
    if (groups > (decoded - out) / GROUP_OUT)
      groups = (decoded - out) / GROUP_OUT;

    if (groups == 0) {
      /* Near an end: one group, every item checked. */
      if (in >= encoded)
        return KILNDECOMP_CODE_SHORT;
      flags = code[in++] | 0x100u;
      for (; flags != 1 && out < decoded; flags >>= 1) {
        if (flags & 1) {
          if (in >= encoded)
            return KILNDECOMP_CODE_SHORT;
          dst[out++] = code[in++];
          continue;
        }
        if (encoded - in < 2)
          return KILNDECOMP_CODE_SHORT;
        len = (code[in + 1] & 0x0Fu) + MIN_MATCH;
        back = ((RING_START - 1 + out - (code[in] | (code[in + 1] & 0xF0u) << 4)) &
                (RING - 1)) + 1;
        in += 2;
        if (len > decoded - out)
          return KILNDECOMP_OVERRUN;
        if (back > out) {
          /* The first back - out bytes lie before output byte 0: initial
             spaces, unless they reach back into ring positions 4078..4095
             that no byte has been written to yet. */
          if (back - out > RING_START)
            return KILNDECOMP_BAD_REF;
          for (; len && back > out; len--)
            dst[out++] = ' ';
        }
        for (; len; len--, out++)
          dst[out] = dst[out - back];
      }
      ip = code + in;
      op = dst + out;
      continue;
    }

    /* The next `groups` groups can neither run out of code nor pass
       DECODED_SIZE: no bound test per item, one reference test per pair. */
    do {
      flags = *ip++;
      if (flags == 0xFF) {
        op[0] = ip[0];
        op[1] = ip[1];
        op[2] = ip[2];
        op[3] = ip[3];
        op[4] = ip[4];
        op[5] = ip[5];
        op[6] = ip[6];
        op[7] = ip[7];
        ip += 8;
        op += 8;
        continue;
      }
      for (flags |= 0x100u; flags != 1; flags >>= 1) {
        if (flags & 1) {
          *op++ = *ip++;
          continue;
        }
        len = (ip[1] & 0x0Fu) + MIN_MATCH;
        out = (unsigned int)(op - dst);
        back = ((RING_START - 1 + out - (ip[0] | (ip[1] & 0xF0u) << 4)) & (RING - 1)) + 1;
        ip += 2;
        if (back > out) {
          /* Initial spaces first, then output bytes, as above. */
          if (back - out > RING_START)
            return KILNDECOMP_BAD_REF;
          for (; len && back > out; len--, out++)
            *op++ = ' ';
          for (; len; len--, op++)
            *op = op[-(long)back];
          continue;
        }
        /* In order, byte by byte: a pair may copy what it has just made. */
        p = op - back;
        if (len & 1)
          *op++ = *p++;
        if (len & 2) {
          op[0] = p[0];
          op[1] = p[1];
          op += 2;
          p += 2;
        }
        for (len >>= 2; len; len--) {
          op[0] = p[0];
          op[1] = p[1];
          op[2] = p[2];
          op[3] = p[3];
          op += 4;
          p += 4;
        }
      }
    } while (--groups);
  }

  if ((unsigned int)(ip - code) != encoded)
    return KILNDECOMP_CODE_LONG;
  if (code[encoded] != 0x55)
    return KILNDECOMP_BAD_END;

  /* CHECKSUM: 0xFF and every output byte XOR-ed together, folded over the
     aligned words of the output. */
  p = dst;
  len = decoded;
  for (; len && ((unsigned long)p & 3); len--)
    sum ^= *p++;
#ifdef __GNUC__
  for (w = 0; len >= 16; len -= 16, p += 16) {
    const word_alias *q = (const word_alias *)p;
    w ^= q[0] ^ q[1] ^ q[2] ^ q[3];
  }
  for (; len >= 4; len -= 4, p += 4)
    w ^= *(const word_alias *)p;
  w ^= w >> 16;
  sum ^= w ^ w >> 8;
#else
  (void)w;
#endif
  for (; len; len--)
    sum ^= *p++;
  if ((sum & 0xFF) != src[2])
    return KILNDECOMP_BAD_CHECKSUM;
  return KILNDECOMP_OK;
}
