// Whether anyone still reads standard output and error. A child started after
// its reader has gone gets the null device instead (runner.cc), so that it
// does not die of the broken pipe the tool itself ignores. Linux reports
// POLLERR on the write end of a pipe without readers, so a reader that left
// before the tool's next write is seen too.
#include "readers.h"

#include <cerrno>
#include <poll.h>

namespace {

bool gone[3] = {}; // by descriptor; 0 is never marked

bool standard_output(int fd) { return fd == 1 || fd == 2; }

} // namespace

void note_stream_error(int fd, int err) {
  if (standard_output(fd) && err == EPIPE)
    gone[fd] = true;
}

bool reader_gone(int fd) {
  if (!standard_output(fd))
    return false;
  if (gone[fd])
    return true;
  const int saved = errno;
  struct pollfd p {fd, POLLOUT, 0};
  int r;
  do {
    r = poll(&p, 1, 0);
  } while (r < 0 && errno == EINTR);
  if (r > 0 && (p.revents & POLLERR))
    gone[fd] = true;
  errno = saved;
  return gone[fd];
}
