// The LZSS coder of compressed section streams: a 12-byte header (MAGIC 0xAA,
// PARAMS 0x45, CHECKSUM, 0, ENCODED_SIZE and DECODED_SIZE big-endian), the
// code groups, and the end byte 0x55. Its ring and trees are process-wide and
// carry over from one stream to the next within a run.
#pragma once

#include "bytes.h"

#include <cstdint>

struct packet_header {
  char MAGIC;
  uint8_t PARAMS;
  uint8_t CHECKSUM;
  uint8_t dummy;
  be32 ENCODED_SIZE;
  be32 DECODED_SIZE;
};
static_assert(sizeof(packet_header) == 12);

// Codes the `len` bytes of `inbuf` into `outbuf` (header, code, end byte) when
// `comp` is not 0 and returns the number of code bytes E; the stream is E + 13
// bytes long. `outbuf` must hold 13 + len + len / 8 + 1 bytes. With `comp` 0 it
// writes nothing and returns 0. With "-v" it prints its statistics.
int lzss(unsigned char *inbuf, unsigned char *outbuf, int len, int comp);

// Appends the code of `buflen` bytes at outbuf[oindex] and the end byte behind
// it; leaves the counts and the checksum for PutPacketInfo.
void Encode(const unsigned char *inbuf, unsigned char *outbuf, int buflen, int oindex);

// Fills bytes 0-11 of `buf` with the header of the stream just coded.
int PutPacketInfo(unsigned char *buf);

// Puts the coder's working storage back to its state at process start (for
// tests that drive several runs in one process).
void lzss_reset();
