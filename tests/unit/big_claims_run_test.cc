// Runs of the real tool on small executables whose headers claim sections of
// gigabytes, as regular files made sparse to hold them and through a FIFO fed
// with every byte, zeros included, as `cat` would. Each run ends with the
// refusal its headers decide, under an address-space limit far below what
// reading the claimed bytes whole would need. (The sanitizer build reserves
// more address space than any such limit: there the runs go without it.)
#include "kiln_testing.h"
#include "testutil.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

testutil::case_dirs &dirs = testutil::case_dirs_for("claims");

#if defined(__SANITIZE_ADDRESS__)
constexpr bool limited = false;
#else
constexpr bool limited = true;
#endif
constexpr rlim_t address_space = 256u << 20;

constexpr uint32_t two_gib = 0x80000000u;

// Writes b to `path` and makes the file `length` bytes long, sparse.
void sparse(const fs::path &path, const kt::bytes &b, uint64_t length) {
  kt::write_file(path.string(), b);
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(length)), 0);
}

// An ELF file whose ".text" of 16 real bytes claims 2 GiB; with
// `names_claim`, its name table claims that many bytes too. The file is made
// sparse to hold every claim.
void elf_claiming(const fs::path &path, uint32_t names_claim) {
  kt::elf_image img =
      kt::build_elf({{".text", 0x40000000, kt::iota_bytes(16)}}, {{1, 1, 0x40000000, 0x40000000}},
                    0x40000000);
  const uint32_t text_at = img.data_off[1];
  kt::put32(img.b, img.sh(1, kt::sh_size), two_gib);
  kt::put32(img.b, img.ph(0, kt::p_filesz), two_gib);
  kt::put32(img.b, img.ph(0, kt::p_memsz), two_gib);
  uint64_t length = uint64_t{text_at} + two_gib;
  if (names_claim) {
    kt::put32(img.b, img.sh(2, kt::sh_size), names_claim);
    const std::size_t at = img.sh(2, kt::sh_offset);
    const uint32_t names_at = uint32_t{img.b[at]} << 24 | uint32_t{img.b[at + 1]} << 16 |
                              uint32_t{img.b[at + 2]} << 8 | img.b[at + 3];
    length = std::max<uint64_t>(length, uint64_t{names_at} + names_claim);
  }
  sparse(path, img.b, length);
}

// An a.out file whose header claims 2 GiB of text and 8 bytes of data.
void aout_claiming(const fs::path &path) {
  kt::bytes b = kt::build_aout(kt::iota_bytes(16), kt::iota_bytes(8), 0x40000000);
  kt::put32(b, 4, two_gib);
  sparse(path, b, 32 + uint64_t{two_gib} + 8);
}

// A FIFO "input.fifo" beside `file`, and a child that writes every byte of
// the file into it once the tool opens it, as `cat file > fifo` would; the
// child ends when the tool stops reading, or gives up after a minute.
pid_t feed_fifo(const fs::path &file, const fs::path &fifo) {
  if (mkfifo(fifo.c_str(), 0600) != 0)
    return -1;
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    alarm(60);
    int in = open(file.c_str(), O_RDONLY);
    int out = open(fifo.c_str(), O_WRONLY);
    static char buf[1 << 16];
    for (ssize_t k; in >= 0 && out >= 0 && (k = read(in, buf, sizeof buf)) > 0;)
      for (ssize_t done = 0; done < k;) {
        ssize_t w = write(out, buf + done, static_cast<std::size_t>(k - done));
        if (w <= 0)
          _exit(0);
        done += w;
      }
    _exit(0);
  }
  return pid;
}

struct claim_case {
  const char *what;
  std::function<void(const fs::path &)> make;
  bool through_fifo;
  std::string err;
};

const std::string text_too_large =
    "KILNFORGE2 ERROR: section .text is too large (2147483648 bytes)\n";

const claim_case claim_cases[] = {
    {"ELF, 2 GiB .text, a file", [](const fs::path &p) { elf_claiming(p, 0); }, false,
     text_too_large},
    {"ELF, 2 GiB .text, a FIFO", [](const fs::path &p) { elf_claiming(p, 0); }, true,
     text_too_large},
    {"ELF, 2 GiB .text and a 4 GiB name table, a file",
     [](const fs::path &p) { elf_claiming(p, 0xFFFFF000u); }, false, text_too_large},
    {"ELF, 2 GiB .text and a 4 GiB name table, a FIFO",
     [](const fs::path &p) { elf_claiming(p, 0xFFFFF000u); }, true, text_too_large},
    {"a.out, 2 GiB .text, a file", aout_claiming, false, text_too_large},
    {"a.out, 2 GiB .text, a FIFO", aout_claiming, true, text_too_large},
};

TEST(BigClaims, RefusedFromTheHeadersWithinALimitedAddressSpace) {
  if (!limited)
    std::printf("sanitizer build: the runs go without an address-space limit\n");
  for (const auto &c : claim_cases) {
    const fs::path dir = dirs.fresh();
    const fs::path file = dir / "claims.bin";
    c.make(file);
    std::string input = file.string();
    pid_t feeder = -1;
    if (c.through_fifo) {
      input = (dir / "input.fifo").string();
      feeder = feed_fifo(file, input);
      ASSERT_GT(feeder, 0) << c.what;
    }
    const std::string path = std::string(KILN_STAGE) + "/bin:" + std::getenv("PATH");
    testutil::tool_result r = testutil::run_staged_tool(
        dir, {"-freq", "50", input}, testutil::io::apart, [&] {
          setenv("KILNFORGE_HOME", KILN_STAGE, 1);
          setenv("PATH", path.c_str(), 1);
          if (limited) {
            struct rlimit lim = {address_space, address_space};
            setrlimit(RLIMIT_AS, &lim);
          }
        });
    if (feeder > 0)
      waitpid(feeder, nullptr, 0);
    EXPECT_EQ(r.status, 1) << c.what << "\n" << r.out << r.err;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.out.find("Creating"), std::string::npos) << c.what;
    EXPECT_EQ(testutil::slurp(dir / "xdump.s"), "") << c.what;
    fs::remove(file);
  }
}

// The limit is low enough that reading such a section whole fails: a buffer
// of the claimed size cannot be had under it.
TEST(BigClaims, TheLimitLeavesNoRoomForTheClaimedBytes) {
  if (!limited)
    GTEST_SKIP() << "sanitizer build: no address-space limit";
  pid_t pid = fork();
  if (pid == 0) {
    struct rlimit lim = {address_space, address_space};
    setrlimit(RLIMIT_AS, &lim);
    void *p = std::malloc(two_gib);
    _exit(p ? 0 : 7);
  }
  int ws = 0;
  waitpid(pid, &ws, 0);
  EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 7);
}

} // namespace
