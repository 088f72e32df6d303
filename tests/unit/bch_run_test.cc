// Whole runs of the tool on a real application with the real toolchain and
// the installed boot objects: the check-byte images of both layouts read back
// and checked, and the requests that are refused or dropped.
#include "bchcheck.h"
#include "runner.h"
#include "standin.h"

#include <gtest/gtest.h>

namespace {

using standin::slurp;
using standin::spit;
using standin::fs::exists;

const std::string stage = KILN_STAGE;

// A whole run of the tool on a real application, with the real toolchain and
// the installed boot objects.
class BchRun : public testing::Test {
protected:
  standin::toolchain tc;
  std::string out;

  void SetUp() override {
    setenv("PATH", (stage + "/bin:" + std::getenv("PATH")).c_str(), 1);
    setenv("KILNFORGE_HOME", stage.c_str(), 1);
    spit("app.c", "static volatile int v = 3;\n"
                  "int main(void) { for (;;) v++; }\n");
    ASSERT_EQ(runcommand({"sparc-elf-gcc",
                          {"-O2", "-nostdlib", "-Wl,-Ttext=0x40000000", "-e", "main", "app.c", "-o",
                           "app.elf"}}),
              0);
  }

  int tool(std::vector<std::string> args) {
    testing::internal::CaptureStdout();
    int r = runcommand({KILN_STAGE "/bin/kilnforge2", args});
    out = testing::internal::GetCapturedStdout();
    return r;
  }

  std::string raw_of(const std::string &image) {
    EXPECT_EQ(runcommand({"sparc-elf-objcopy", {"-O", "binary", image, "raw.bin"}}), 0);
    return slurp("raw.bin");
  }
};

TEST_F(BchRun, RealApplicationBothLayouts) {
  struct Case {
    std::vector<std::string> args;
    const char *image;
    bool rev;
    uint32_t startaddr;
    uint32_t pos;
  } cases[] = {
      {{"-freq", "50", "-bch8", "app.elf"}, "prom.out.bch8", true, 0, 0x80000},
      {{"-freq", "50", "-bch8q", "app.elf"}, "prom.out.bch8q", false, 0, 0x60000},
      {{"-freq", "50", "-bch8q", "-bch8", "app.elf"}, "prom.out.bch8", true, 0, 0x80000},
      {{"-freq", "50", "-rstaddr", "0x10000", "-bch8", "app.elf"},
       "prom.out.bch8",
       true,
       0x10000,
       0x90000},
      {{"-freq", "50", "-rstaddr", "0x10000", "-bch8q", "app.elf"},
       "prom.out.bch8q",
       false,
       0x10000,
       0x60000},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.image + (" at " + std::to_string(c.startaddr)));
    standin::fs::remove("prom.out.bch8");
    standin::fs::remove("prom.out.bch8q");
    ASSERT_EQ(tool(c.args), 0) << out;
    EXPECT_NE(out.find("Success!\n"), std::string::npos);
    EXPECT_FALSE(exists(c.rev ? "prom.out.bch8q" : "prom.out.bch8"));
    check_image(c.image, raw_of("prom.out"), c.rev, c.startaddr, c.pos);
  }
}

TEST_F(BchRun, ResidentImageGetsTheCheckBytesOfTheRelinkedImage) {
  const std::string ex = KILN_SOURCE "/examples/romres/";
  ASSERT_EQ(runcommand({"sparc-elf-gcc", {"-c", ex + "start.S", "-o", "start.o"}}), 0);
  ASSERT_EQ(runcommand({"sparc-elf-gcc",
                        {"-O2", "-ffreestanding", "-fno-tree-loop-distribute-patterns", "-c",
                         ex + "romres.c", "-o", "main.o"}}),
            0);
  ASSERT_EQ(runcommand({"sparc-elf-ld", {"-r", "start.o", "main.o", "-o", "app.o"}}), 0);
  ASSERT_EQ(tool({"-freq", "50", "-romres", "-bch8", "app.o"}), 0) << out;
  // The block covers the relinked image: ".text" then ".data" at its end.
  std::string raw = raw_of("prom.out");
  auto img = slurp("prom.out");
  auto data = elfimage::find(img, ".data");
  ASSERT_TRUE(data.present);
  EXPECT_EQ(raw.size(), data.addr + data.bytes.size());
  check_image("prom.out.bch8", raw, true, 0, 0x80000);
}

TEST_F(BchRun, RefusedAndDroppedRequests) {
  // "-bch8" needs "-romcs 1": refused before anything is linked.
  EXPECT_EQ(tool({"-freq", "50", "-romcs", "2", "-bch8", "app.elf"}), 256);
  EXPECT_NE(out.find("Error: -bch8 needs \"-romcs 1\"\n"), std::string::npos) << out;
  EXPECT_FALSE(exists("prom.out"));
  EXPECT_TRUE(exists("dump.s"));
  // ERC32 drops the request: no check-byte image, still a success.
  EXPECT_EQ(tool({"-freq", "50", "-erc32", "-bch8", "app.elf"}), 0) << out;
  EXPECT_NE(out.find("Success!\n"), std::string::npos);
  EXPECT_EQ(out.find("bch8"), std::string::npos) << out;
  EXPECT_TRUE(exists("prom.out"));
  EXPECT_FALSE(exists("prom.out.bch8"));
}

} // namespace
