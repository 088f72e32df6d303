// The turn of a run in its working directory: an exclusive flock() on the
// directory, through a descriptor that stays open, closed on exec, until the
// process ends.
#include "workdir.h"

#include "finish.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

int held = -1; // the directory, open for as long as the run lasts

} // namespace

void hold_working_directory() {
  int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return;
  int r = flock(fd, LOCK_EX | LOCK_NB);
  if (r != 0 && errno == EWOULDBLOCK) {
    errorf("kilnforge2: another run works in this directory; waiting for it to end\n");
    while ((r = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
  }
  if (r != 0) {
    close(fd);
    return;
  }
  held = fd;
}
