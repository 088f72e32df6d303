// Standard output and error whose reader has gone: how the tool finds out,
// that the state sticks, and what a child started afterwards gets on that
// descriptor. Each case changes the descriptors of a process of its own.
#include "readers.h"
#include "runner.h"
#include "testutil.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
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

// A child whose output or error (or both) go to a pipe: what it writes
// arrives in order, and a reader that goes while it runs costs it nothing.
// Each case runs in a process of its own whose descriptors are the pipe
// that this test reads and the null device. The child makes the file
// `started` and waits for the file `go` before it writes, so the reader
// leaves after the child has started and before it writes.
struct relay_case {
  const char *what;
  bool out, err;    // descriptors 1 and 2 on the pipe
  bool reader_goes; // the reader closes its end before the child writes
  std::string read; // what the reader gets
};

const relay_case relay_cases[] = {
    {"output passed on", true, false, false, "out 1\nout 2\n"},
    {"error passed on", false, true, false, "err\n"},
    {"output and error into one pipe keep their order", true, true, false, "out 1\nerr\nout 2\n"},
    {"the output's reader goes while the child runs", true, false, true, ""},
    {"the error's reader goes while the child runs", false, true, true, ""},
    {"the reader of both goes while the child runs", true, true, true, ""},
};

TEST(Readers, AChildsOutputIsPassedOnAndSurvivesTheReader) {
  const std::string go = testing::TempDir() + "kiln_relay_go_" + std::to_string(getpid());
  const std::string started = go + "_started";
  for (const auto &c : relay_cases) {
    std::remove(go.c_str());
    std::remove(started.c_str());
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(p[0]);
      int null = open("/dev/null", O_WRONLY);
      dup2(c.out ? p[1] : null, 1);
      dup2(c.err ? p[1] : null, 2);
      close(p[1]);
      signal(SIGPIPE, SIG_IGN); // as the tool does
      command cmd{"sh",
                  {"-c",
                   ": > \"$1\"; while [ ! -e \"$0\" ]; do sleep 0.01; done; echo out 1; "
                   "echo err >&2; echo out 2; exit 7",
                   go, started}};
      _exit(runcommand(cmd) == 7 * 256 ? 0 : 1);
    }
    close(p[1]);
    while (access(started.c_str(), F_OK) != 0)
      usleep(10000);
    if (c.reader_goes)
      close(p[0]);
    testutil::spit(go, "");
    std::string got;
    if (!c.reader_goes) {
      char buf[256];
      ssize_t k;
      while ((k = read(p[0], buf, sizeof buf)) > 0)
        got.append(buf, static_cast<std::size_t>(k));
      close(p[0]);
    }
    int ws = 0;
    waitpid(pid, &ws, 0);
    EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0) << c.what;
    EXPECT_EQ(got, c.read) << c.what;
  }
  std::remove(go.c_str());
  std::remove(started.c_str());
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
