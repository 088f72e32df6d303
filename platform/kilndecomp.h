/*
 * Decode: rebuilds one section from its compressed section stream (12-byte
 * header, LZSS code groups, end byte 0x55) at the destination. It is given
 * nothing but the stream's first byte and the destination, checks every
 * header field, size, the checksum and the end byte, and returns 0 or the
 * code of the first check that failed.
 */
#ifndef KILNDECOMP_H
#define KILNDECOMP_H

#ifdef __cplusplus
extern "C" {
#endif

enum {
  KILNDECOMP_OK = 0,
  KILNDECOMP_BAD_MAGIC = 1,   /* byte 0 is not 0xAA */
  KILNDECOMP_BAD_PARAMS = 2,  /* byte 1 is not 0x45 */
  KILNDECOMP_CODE_SHORT = 3,  /* the code ends before DECODED_SIZE bytes are made */
  KILNDECOMP_OVERRUN = 4,     /* a pair reaches past DECODED_SIZE */
  KILNDECOMP_BAD_REF = 5,     /* a pair names a ring byte the stream never set */
  KILNDECOMP_CODE_LONG = 6,   /* code bytes left over after DECODED_SIZE bytes */
  KILNDECOMP_BAD_END = 7,     /* the byte after the code is not 0x55 */
  KILNDECOMP_BAD_CHECKSUM = 8 /* CHECKSUM does not match the rebuilt bytes */
};

unsigned int Decode(const unsigned char *src, unsigned char *dst);

#ifdef __cplusplus
}
#endif

#endif
