// The turn of a run in its working directory: an exclusive flock() on
// ".kilnforge2.lock", open read-write (a network file system turns flock()
// into a byte-range lock, which needs a file open for writing) and closed on
// exec, so that no command the run starts holds the turn.
//
// The holder removes the name before it lets go. A run that was waiting on the
// old file then gets a lock on a file nobody can find any more, so every run,
// once it has the lock, checks that the name still reaches the file it locked
// and otherwise starts over with the file that stands there now.
#include "workdir.h"

#include "finish.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int held = -1; // the lock file, open and locked for as long as the run lasts

bool same_inode(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the name still reaches the file open on `fd`.
bool name_reaches(int fd) {
  struct stat open_file {}, named {};
  return fstat(fd, &open_file) == 0 && lstat(lockname, &named) == 0 &&
         same_inode(open_file, named);
}

int lock_waiting(int fd, bool &said) {
  int r = flock(fd, LOCK_EX | LOCK_NB);
  if (r == 0 || errno != EWOULDBLOCK)
    return r;
  if (!said)
    errorf("kilnforge2: another run works in this directory; waiting for it to end\n");
  said = true;
  while ((r = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
  }
  return r;
}

} // namespace

void hold_working_directory() {
  bool said = false;
  for (;;) {
    // Never through a link: the file is made where the run works, or not at all.
    int fd = open(lockname, O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0)
      return;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || lock_waiting(fd, said) != 0) {
      close(fd);
      return;
    }
    if (name_reaches(fd)) {
      held = fd;
      return;
    }
    close(fd); // removed by the run before: the turn is at the file there now
  }
}

void release_working_directory() {
  if (held < 0)
    return;
  // A name that reaches another file belongs to the run that made it.
  if (name_reaches(held))
    unlink(lockname);
  close(held);
  held = -1;
}
