// The coder's entry points for kilnforge2_before, the tool as it was before
// the faster coder: each passes on to the previous coder, so that the whole
// tool run can be timed before and after side by side.
#include "lzss_before.h"

int lzss(unsigned char *inbuf, unsigned char *outbuf, int len, int comp) {
  return lzss_before::lzss(inbuf, outbuf, len, comp);
}

void Encode(const unsigned char *inbuf, unsigned char *outbuf, int buflen, int oindex) {
  lzss_before::Encode(inbuf, outbuf, buflen, oindex);
}

int PutPacketInfo(unsigned char *buf) { return lzss_before::PutPacketInfo(buf); }

void lzss_reset() { lzss_before::lzss_reset(); }
