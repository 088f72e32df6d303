// Benchmark reference: the section coder before the faster one, with the same
// interface as the tool's coder (lzss.h) in a namespace of its own.
#pragma once

#include "lzss.h"

namespace lzss_before {
int lzss(unsigned char *inbuf, unsigned char *outbuf, int len, int comp);
void Encode(const unsigned char *inbuf, unsigned char *outbuf, int buflen, int oindex);
int PutPacketInfo(unsigned char *buf);
void lzss_reset();
} // namespace lzss_before
