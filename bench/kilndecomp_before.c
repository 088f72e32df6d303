/*
 * The decoder as it was before its inner loops were rewritten, kept for
 * bench/boot_icount.py alone: it builds this file for the target and boots an
 * image with it beside one with platform/kilndecomp.c, so both counts come
 * from one run. Byte for byte the same results; never linked into a product.
 *
 * The LZSS decoder of compressed section streams, for the host and for the
 * SPARC boot stage alike: freestanding C, no library call, no writable static
 * data, no ring of its own. The ring is the destination itself: output byte k
 * stands at ring position (4078 + k) mod 4096, so a pair's absolute ring
 * position is turned into an earlier output byte, or into one of the spaces
 * that fill ring positions 0..4077 when a stream starts. No byte is written
 * outside the DECODED_SIZE bytes of the destination.
 */
#include "kilndecomp.h"

#define RING 4096u
#define RING_START 4078u /* ring position of output byte 0 */
#define MIN_MATCH 3u

static unsigned long be32(const unsigned char *p)
{
  return (unsigned long)p[0] << 24 | (unsigned long)p[1] << 16 |
         (unsigned long)p[2] << 8 | (unsigned long)p[3];
}

unsigned int Decode(const unsigned char *src, unsigned char *dst)
{
  const unsigned char *code = src + 12;
  unsigned long encoded, decoded, in = 0, out = 0;
  unsigned int sum = 0xFF, flags = 0, bit;

  if (src[0] != 0xAA)
    return KILNDECOMP_BAD_MAGIC;
  if (src[1] != 0x45)
    return KILNDECOMP_BAD_PARAMS;
  encoded = be32(src + 4);
  decoded = be32(src + 8);

  while (out < decoded) {
    if (in >= encoded)
      return KILNDECOMP_CODE_SHORT;
    flags = code[in++];
    for (bit = 0; bit < 8 && out < decoded; bit++) {
      if (flags >> bit & 1) {
        unsigned char c;
        if (in >= encoded)
          return KILNDECOMP_CODE_SHORT;
        c = code[in++];
        dst[out++] = c;
        sum ^= c;
      } else {
        unsigned long pos, len, back, k;
        if (encoded - in < 2)
          return KILNDECOMP_CODE_SHORT;
        pos = code[in] | (unsigned long)(code[in + 1] & 0xF0) << 4;
        len = (code[in + 1] & 0x0Fu) + MIN_MATCH;
        in += 2;
        if (len > decoded - out)
          return KILNDECOMP_OVERRUN;
        /* Distance back from the byte being written to the last write of
           ring position pos: 1..4096. */
        back = ((RING_START + out - pos - 1) & (RING - 1)) + 1;
        for (k = 0; k < len; k++, out++) {
          unsigned char c;
          if (back <= out)
            c = dst[out - back];
          else if (((pos + k) & (RING - 1)) < RING_START)
            c = ' ';
          else
            return KILNDECOMP_BAD_REF;
          dst[out] = c;
          sum ^= c;
        }
      }
    }
  }
  if (in != encoded)
    return KILNDECOMP_CODE_LONG;
  if (code[encoded] != 0x55)
    return KILNDECOMP_BAD_END;
  if ((sum & 0xFF) != src[2])
    return KILNDECOMP_BAD_CHECKSUM;
  return KILNDECOMP_OK;
}
