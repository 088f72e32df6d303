// The turn of a run in its working directory: an exclusive flock() on
// ".kilnforge2.lock", closed on exec, so that no command the run starts holds
// the turn. The file is open read-write where this user may write it (a
// network file system turns flock() into a byte-range lock, which needs a
// file open for writing), and read-only where another user made it: a local
// flock() needs no more. The run that makes the file makes it without a name,
// readable for all and locked, and only then names it, so that whatever set
// its mode (the umask, a default ACL) runs of other users can always take
// turns on it, and find it taken from the moment it stands.
//
// What the tool makes there is an empty regular file with one name; only a
// file of that kind has its mode changed or is removed. Any other regular
// file at the name serves for the turn and keeps its mode, content and names.
// Something else there, or a file this user may not open, gives no turn: the
// run ends before it writes anything.
//
// The holder removes the name before it lets go. A run that was waiting on the
// old file then gets a lock on a file nobody can find any more, so every run,
// once it has the lock, checks that the name still reaches the file it locked
// and otherwise starts over with the file that stands there now. Someone who
// removes the name while the run works takes its turn away: the run checks
// the name again before every step (turn_lost()).
#include "workdir.h"

#include "finish.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int held = -1; // the lock file, open and locked for as long as the run lasts

constexpr mode_t all_read = S_IRUSR | S_IRGRP | S_IROTH;

bool same_inode(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the name still reaches the file open on `fd`.
bool name_reaches(int fd) {
  struct stat open_file {}, named {};
  return fstat(fd, &open_file) == 0 && lstat(lockname, &named) == 0 &&
         same_inode(open_file, named);
}

// A file such as the tool makes at the lock name: regular, empty, one name.
bool own_kind(const struct stat &st) {
  return S_ISREG(st.st_mode) && st.st_size == 0 && st.st_nlink == 1;
}

[[noreturn]] void no_turn(const char *reason) {
  fail(exit_status::failed, stderr,
       "KILNFORGE2 ERROR: cannot take the turn on %s: %s; it may be removed once no run "
       "works in this directory\n",
       lockname, reason);
}

constexpr int look_again = -1; // the name changed between two steps
constexpr int no_file = -2;    // nothing stands at the name, and nothing can be made

// Adds read for all to the mode of the file open on `fd`, whose status is `st`.
int open_up(int fd, const struct stat &st) { return fchmod(fd, (st.st_mode & 07777) | all_read); }

// Makes the lock file without a name, opens it up for all to read and locks
// it, and only then gives it its name, so that it stands there readable for
// all whatever set its mode (the umask, or a default ACL of the directory).
// A run killed before the name is given leaves nothing. no_file where the
// file system makes no file without a name, or it cannot be given one by way
// of /proc; look_again where something has come to stand at the name.
int make_unnamed_lock_file() {
  int fd = open(".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0)
    return no_file;
  struct stat st {};
  if (fstat(fd, &st) != 0 || open_up(fd, st) != 0) {
    close(fd);
    return no_file;
  }
  // Nobody else can have it yet; a file system with no locks is found out
  // when the turn is taken.
  flock(fd, LOCK_EX | LOCK_NB);
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, lockname, AT_SYMLINK_FOLLOW) == 0)
    return fd;
  const int err = errno;
  close(fd);
  return err == EEXIST ? look_again : no_file;
}

// Makes the lock file where nothing stands at the name, readable for all as it
// comes into being. Where the file system cannot make it without a name, it is
// made at the name under a umask that keeps no read bit from it.
int make_lock_file() {
  const int unnamed = make_unnamed_lock_file();
  if (unnamed != no_file)
    return unnamed;
  const mode_t mask = umask(0);
  umask(mask & ~all_read);
  int fd = open(lockname, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
  const int err = errno;
  umask(mask);
  if (fd >= 0)
    return fd;
  return err == EEXIST ? look_again : no_file;
}

// The file at the lock name, made where nothing stands there, open read-write
// where this user may write it and read-only where not; never through a link,
// never a FIFO or device. Ends the run where something stands that gives no
// turn.
int open_lock_file() {
  struct stat st {};
  if (lstat(lockname, &st) != 0) {
    if (errno != ENOENT)
      return no_file; // the directory cannot be searched: nothing can be made in it
    return make_lock_file();
  }
  if (!S_ISREG(st.st_mode))
    no_turn("not a regular file");
  const int flags = O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
  int fd = open(lockname, O_RDWR | flags);
  if (fd >= 0)
    return fd;
  if (errno == EACCES || errno == EPERM || errno == EROFS)
    fd = open(lockname, O_RDONLY | flags);
  if (fd >= 0)
    return fd;
  // Removed, or replaced by a link, since it was looked at.
  if (errno == ENOENT || errno == ELOOP)
    return look_again;
  no_turn(std::strerror(errno));
}

// A lock file of this user's, left by a run that made it private, is made
// readable for all, or runs of other users could not lock it.
void readable_for_all(int fd, const struct stat &st) {
  if (own_kind(st) && st.st_uid == geteuid() && (st.st_mode & all_read) != all_read)
    open_up(fd, st);
}

// A file system that gives no locks at all.
bool gives_no_locks(int err) {
  return err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS || err == EINVAL;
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
    if (fd == look_again)
      continue;
    if (fd < 0)
      return;
    struct stat st {};
    const bool known = fstat(fd, &st) == 0;
    if (!known || !S_ISREG(st.st_mode)) { // replaced since it was looked at
      const char *reason = known ? "not a regular file" : std::strerror(errno);
      close(fd);
      no_turn(reason);
    }
    readable_for_all(fd, st);
    if (lock_waiting(fd, said) != 0) {
      const int err = errno;
      close(fd);
      if (gives_no_locks(err))
        return;
      no_turn(std::strerror(err));
    }
    if (name_reaches(fd)) {
      held = fd;
      return;
    }
    close(fd); // removed by the run before: the turn is at the file there now
  }
}

bool turn_lost() { return held >= 0 && !name_reaches(held); }

void keep_turn() {
  if (turn_lost())
    fail(exit_status::failed, stderr,
         "KILNFORGE2 ERROR: the turn on %s was lost while the run worked (the file was removed "
         "or replaced), so its image may hold another run's work\n",
         lockname);
}

void release_working_directory() {
  if (held < 0)
    return;
  // Only a file of the tool's own kind, and only where the name still reaches
  // it: another file there belongs to the run that made it. Where this user
  // may not remove the name (another user's file in a sticky directory), the
  // file stays, and the next run takes it.
  struct stat st {};
  if (fstat(held, &st) == 0 && own_kind(st) && name_reaches(held))
    unlink(lockname);
  close(held);
  held = -1;
}
