// The turn of a run in its working directory: an exclusive flock() on
// ".kilnforge2.lock", closed on exec, so that no command the run starts holds
// the turn. The file is open read-write where this user may write it (a
// network file system turns flock() into a byte-range lock, which needs a
// file open for writing), and read-only where another user made it: a local
// flock() needs no more. The run that makes the file lets every user read
// it, whatever the umask, so that runs of other users can take turns on it.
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

// The lock file, never through a link: made where it is missing, and opened
// read-only (never blocking, should a FIFO stand there) where this user may
// not write it; -1 where it cannot be had.
int open_lock_file() {
  int fd = open(lockname, O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd >= 0 || (errno != EACCES && errno != EPERM))
    return fd;
  return open(lockname, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
}

// A lock file of this user's that not everyone may read (made under a umask
// such as 077) is made readable for all, or runs of other users could not
// lock it and would go on without a turn.
void readable_for_all(int fd, const struct stat &st) {
  constexpr mode_t all_read = S_IRUSR | S_IRGRP | S_IROTH;
  if (st.st_uid == geteuid() && (st.st_mode & all_read) != all_read)
    fchmod(fd, (st.st_mode & 07777) | all_read);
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
    int fd = open_lock_file();
    if (fd < 0)
      return;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      return;
    }
    readable_for_all(fd, st);
    if (lock_waiting(fd, said) != 0) {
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
  // A name that reaches another file belongs to the run that made it. Where
  // this user may not remove the name (another user's file in a sticky
  // directory), the file stays, and the next run takes it.
  if (name_reaches(held))
    unlink(lockname);
  close(held);
  held = -1;
}
