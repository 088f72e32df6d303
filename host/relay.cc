// Where a child's output and error go, and the passing on of what it writes
// to a pipe or socket. Every descriptor opened here is closed on exec, so the
// child's program sees only its descriptors 1 and 2, and the tool closes its
// copies of the child's ends before it reads, so the relay ends when the last
// writer has gone.
#include "relay.h"

#include "readers.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace {

// A stream whose reader can go away while a child writes to it.
bool pipe_like(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

bool same_file(int a, int b) {
  struct stat sa, sb;
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

void close_fd(int &fd) {
  if (fd >= 0)
    close(fd);
  fd = -1;
}

char relay_buf[1 << 16]; // what is passed on, a piece at a time

// Writes all n bytes to `to`; false when they cannot all be written (a
// broken pipe is noted as the reader gone).
bool write_all(int to, const char *p, std::size_t n) {
  while (n > 0) {
    ssize_t k = write(to, p, n);
    if (k > 0) {
      p += k;
      n -= static_cast<std::size_t>(k);
      continue;
    }
    if (k < 0 && errno == EINTR)
      continue;
    if (k < 0 && errno == EAGAIN) {
      struct pollfd w {to, POLLOUT, 0};
      poll(&w, 1, -1);
      continue;
    }
    note_stream_error(to, errno);
    return false;
  }
  return true;
}

} // namespace

child_end::child_end(pid_t pid, std::function<child_fate()> fate) : fate_(std::move(fate)) {
#ifdef SYS_pidfd_open
  // Closed on exec, as every descriptor the tool opens.
  fd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
#endif
}

child_end::~child_end() {
  const int saved = errno;
  close_fd(fd_);
  errno = saved;
}

int child_streams::open_for_child(int fd) {
  for (int &slot : opened_)
    if (slot < 0)
      return slot = fd;
  return fd; // three slots: the null device and two pipes at the most
}

child_streams::child_streams(bool quiet) {
  int null_fd = -1;
  for (int fd : {1, 2}) {
    if (quiet || reader_gone(fd)) {
      if (null_fd < 0)
        null_fd = open_for_child(open("/dev/null", O_WRONLY | O_CLOEXEC));
      child_fd_[fd] = null_fd;
      continue;
    }
    if (!pipe_like(fd))
      continue;
    // Output and error into one pipe stay in one pipe, in the order written.
    if (fd == 2 && relay_fd_[1] >= 0 && same_file(1, 2)) {
      child_fd_[2] = child_fd_[1];
      continue;
    }
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0)
      continue; // the child gets the stream itself
    relay_fd_[fd] = p[0];
    child_fd_[fd] = open_for_child(p[1]);
  }
}

child_streams::~child_streams() {
  for (int &fd : opened_)
    close_fd(fd);
  for (int &fd : relay_fd_)
    close_fd(fd);
}

void child_streams::in_child() const {
  for (int fd : {1, 2})
    if (child_fd_[fd] >= 0)
      dup2(child_fd_[fd], fd);
}

ssize_t child_streams::pass_piece(int fd, std::size_t most, bool dropping[3]) {
  ssize_t k = read(relay_fd_[fd], relay_buf, std::min(most, sizeof relay_buf));
  if (k > 0 && !dropping[fd] && !write_all(fd, relay_buf, static_cast<std::size_t>(k)))
    dropping[fd] = true;
  return k;
}

void child_streams::pass_pending(bool dropping[3]) {
  for (int fd : {1, 2}) {
    int pending = 0;
    if (relay_fd_[fd] < 0 || ioctl(relay_fd_[fd], FIONREAD, &pending) != 0)
      continue;
    while (pending > 0) {
      ssize_t k = pass_piece(fd, static_cast<std::size_t>(pending), dropping);
      if (k < 0 && errno == EINTR)
        continue;
      if (k <= 0)
        break;
      pending -= static_cast<int>(k);
    }
  }
}

void child_streams::pass_on(child_end &child) {
  // Only the child holds the writing ends from now on.
  for (int &fd : opened_)
    close_fd(fd);

  bool dropping[3] = {false, reader_gone(1), reader_gone(2)};
  bool child_ended = false;
  for (;;) {
    struct pollfd p[3];
    int to[3];
    nfds_t n = 0;
    for (int fd : {1, 2})
      if (relay_fd_[fd] >= 0) {
        p[n] = {relay_fd_[fd], POLLIN, 0};
        to[n++] = fd;
      }
    if (n == 0)
      return;
    const nfds_t streams = n;
    int timeout = -1;
    if (!child_ended && child.fd() >= 0)
      p[n++] = {child.fd(), POLLIN, 0};
    else if (!child_ended)
      timeout = 100;
    int ready = poll(p, n, timeout);
    if (ready < 0 && errno != EINTR)
      return; // the destructor closes the pipes; the child sees a broken pipe
    if (!child_ended && (child.fd() < 0 || (ready > 0 && p[streams].revents))) {
      child_fate fate = child.fate();
      child_ended = fate != child_fate::running;
      if (fate == child_fate::interrupted) {
        pass_pending(dropping);
        return;
      }
    }
    if (ready <= 0)
      continue;
    for (nfds_t i = 0; i < streams; ++i) {
      if (!p[i].revents)
        continue;
      int fd = to[i];
      ssize_t k = pass_piece(fd, sizeof relay_buf, dropping);
      if (k < 0 && (errno == EINTR || errno == EAGAIN))
        continue;
      if (k <= 0)
        close_fd(relay_fd_[fd]);
    }
  }
}
