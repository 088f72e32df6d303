// Check-byte images made with the real object copier and linker and the
// installed "linkbch": the image is read back, the raw image found in ".text"
// at the start address and the block in ".bch" where the layout puts it, and
// every check byte compared with the word it belongs to, zero fill included.
#include "bch.h"
#include "bchcheck.h"
#include "config.h"
#include "elfimage.h"
#include "standin.h"

#include <gtest/gtest.h>

namespace {

using standin::spit;
using standin::fs::exists;

const std::string stage = KILN_STAGE;

class BchImage : public testing::Test {
protected:
  standin::toolchain tc; // a scratch working directory
  void SetUp() override {
    reset_model();
    cfg.ccprefix = stage + "/bin/sparc-elf";
    run.prefix = stage;
  }
};

TEST_F(BchImage, SmallRawImagesBothLayouts) {
  struct Case {
    std::size_t len;
    uint32_t startaddr;
  } cases[] = {{0, 0}, {18, 0}, {64, 0}, {18, 0x10000}, {48, 0x10000}};
  for (const auto &c : cases) {
    for (bool quarter : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.len << " bytes at 0x" << std::hex << c.startaddr
                                      << (quarter ? " -bch8q" : " -bch8"));
      reset_model();
      cfg.ccprefix = stage + "/bin/sparc-elf";
      run.prefix = stage;
      cfg.startaddr = c.startaddr;
      run.romedacaddr = cfg.romsize / 4 * 3;
      std::string raw;
      for (std::size_t i = 0; i < c.len; ++i)
        raw.push_back(static_cast<char>(i * 73 + 5));
      // An image with no loaded byte still has its (empty) ".text".
      spit(cfg.ofile, elfimage::build({{".text", c.startaddr, raw}}, c.startaddr));
      std::string out = cfg.ofile + (quarter ? ".bch8q" : ".bch8");
      testing::internal::CaptureStdout();
      make_bch8(out, quarter);
      testing::internal::GetCapturedStdout();
      uint32_t pos = quarter ? 0x60000 : 0x80000 + c.startaddr;
      check_image(out, raw, !quarter, c.startaddr, pos);
      for (const char *f : {"dump_obj.o", "dump_obj.o.w", "dump_bch8.b", "dump_bch8.b.w"})
        EXPECT_FALSE(exists(f)) << f;
    }
  }
}

} // namespace
