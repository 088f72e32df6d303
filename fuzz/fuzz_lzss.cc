// Fuzz target: the coder and the boot stage's decoder. Every input is coded
// (the coder's state carries over between inputs, as between the sections of
// a run) and must decode to itself exactly; where the reference coder is
// built in, it codes every input too, and its stream must be the same byte for
// byte. Then the same bytes are given to the decoder as a stream: whatever
// they hold, it may read no more than the stream's own sizes say, write no
// more than DECODED_SIZE bytes, a stream it accepts must match its checksum,
// and it must return what the plain ring model of the unit tests returns,
// leaving the same bytes.
#include "decode_model.h"
#include "kilndecomp.h"
#include "lzss.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#ifdef KILN_LZSS_BASELINE_PRESENT
extern "C" size_t lzss_baseline(const unsigned char *in, size_t n, unsigned char *out);
#endif

namespace {

uint32_t be32(const uint8_t *p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

void round_trip(const uint8_t *data, size_t size) {
  const int n = static_cast<int>(size);
  std::unique_ptr<uint8_t[]> in(new uint8_t[size + 1]);
  std::memcpy(in.get(), data, size);
  const size_t cap = 13 + size + (size + 7) / 8;
  std::unique_ptr<uint8_t[]> stream(new uint8_t[cap]);
  const int coded = lzss(in.get(), stream.get(), n, 1);
  if (static_cast<size_t>(coded) + 13 > cap)
    std::abort();
#ifdef KILN_LZSS_BASELINE_PRESENT
  std::unique_ptr<uint8_t[]> ref(new uint8_t[cap + 1]);
  if (lzss_baseline(data, size, ref.get()) != static_cast<size_t>(coded) + 13 ||
      std::memcmp(ref.get(), stream.get(), static_cast<size_t>(coded) + 13) != 0)
    std::abort();
#endif
  std::unique_ptr<uint8_t[]> out(new uint8_t[size + 1]);
  if (Decode(stream.get(), out.get()) != KILNDECOMP_OK || std::memcmp(out.get(), data, size) != 0)
    std::abort();
}

// The bytes as a stream, with buffers of exactly the sizes its header gives.
void decode_any(const uint8_t *data, size_t size) {
  if (size < 13)
    return;
  const uint32_t encoded = be32(data + 4), decoded = be32(data + 8);
  if (encoded > size - 13 || decoded > (1u << 20))
    return;
  std::unique_ptr<uint8_t[]> src(new uint8_t[13 + encoded]);
  std::memcpy(src.get(), data, 13 + encoded);
  std::unique_ptr<uint8_t[]> dst(new uint8_t[decoded ? decoded : 1]);
  std::memset(dst.get(), 0xC3, decoded ? decoded : 1);
  const unsigned status = Decode(src.get(), dst.get());
  if (status == KILNDECOMP_OK) {
    uint8_t sum = 0xFF;
    for (uint32_t k = 0; k < decoded; ++k)
      sum ^= dst[k];
    if (sum != data[2] || data[12 + encoded] != 0x55)
      std::abort();
  }
  const decode_model::result want = decode_model::decode(src.get());
  if (status != want.status)
    std::abort();
  for (uint32_t k = 0; k < decoded; ++k)
    if (dst[k] != (k < want.out.size() ? want.out[k] : 0xC3))
      std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  round_trip(data, size);
  decode_any(data, size);
  return 0;
}
