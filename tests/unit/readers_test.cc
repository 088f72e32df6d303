// Standard output and error whose reader has gone: how the tool finds out,
// that the state sticks, and what a child started afterwards gets on that
// descriptor. Each case changes the descriptors of a process of its own.
#include "readers.h"
#include "runner.h"
#include "testutil.h"

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

using testutil::slurp;

// Ways to set up descriptor `fd` of the case's process.
void pipe_without_reader(int fd) {
  int p[2];
  if (pipe(p) == 0) {
    dup2(p[1], fd);
    close(p[0]);
    close(p[1]);
  }
}

void pipe_with_reader(int fd) {
  static int p[2]; // the reading end stays open for the whole process
  if (pipe(p) == 0) {
    dup2(p[1], fd);
    close(p[1]);
  }
}

void regular_file(int fd) {
  int f = open((testing::TempDir() + "kiln_readers_" + std::to_string(getpid())).c_str(),
               O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(f, fd);
  close(f);
}

struct reader_case {
  const char *what;
  std::function<void(int)> setup;
  int noted; // error number noted for the descriptor first; 0: none
  bool gone;
};

const reader_case reader_cases[] = {
    {"a pipe whose reader has closed", pipe_without_reader, 0, true},
    {"a pipe that is still read", pipe_with_reader, 0, false},
    {"a regular file", regular_file, 0, false},
    {"a broken pipe noted before sticks", regular_file, EPIPE, true},
    {"another write error is no lost reader", regular_file, ENOSPC, false},
    {"a broken pipe on a pipe without reader", pipe_without_reader, EPIPE, true},
};

// Exit code of the case's process: bit 0 wrong state, bit 1 the child's
// status not 0, bit 2 the child's descriptor not as it should be.
int run_case(const reader_case &c, int fd, const std::string &where) {
  c.setup(fd);
  if (c.noted)
    note_stream_error(fd, c.noted);
  int code = reader_gone(fd) == c.gone ? 0 : 1;
  // The child writes to the descriptor, which kills it by a broken pipe
  // unless it was given the null device, then says what the descriptor is.
  const std::string n = std::to_string(fd);
  const std::string script =
      "echo map >&" + n + "; l=$(readlink /proc/$$/fd/" + n + "); echo \"$l\" > \"$0\"";
  command cmd{"sh", {"-c", script, where}};
  if (runcommand(cmd) != 0)
    code |= 2;
  if ((slurp(where) == "/dev/null\n") != c.gone)
    code |= 4;
  return code;
}

TEST(ReadersDeathTest, AChildGetsTheNullDeviceOnceTheReaderHasGone) {
  const std::string where = testing::TempDir() + "kiln_readers_link_" + std::to_string(getpid());
  for (int fd : {1, 2}) {
    for (const auto &c : reader_cases) {
      EXPECT_EXIT(std::_Exit(run_case(c, fd, where)), testing::ExitedWithCode(0), "")
          << c.what << ", descriptor " << fd;
    }
  }
  std::remove(where.c_str());
}

TEST(Readers, OnlyStandardOutputAndErrorAreFollowed) {
  note_stream_error(0, EPIPE);
  note_stream_error(5, EPIPE);
  EXPECT_FALSE(reader_gone(0));
  EXPECT_FALSE(reader_gone(5));
}

TEST(Readers, ErrnoIsLeftAsItWas) {
  errno = EINTR;
  reader_gone(1);
  EXPECT_EQ(errno, EINTR);
}

} // namespace
