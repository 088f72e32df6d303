// Preloaded into the tool by the lock-name run tests. Every call that makes a
// file stand at the lock name (an open that may create it, a link to it)
// returns only KILN_LOCK_NAME_DELAY_MS milliseconds after the name stands, so
// that a test can look at the file, and start other runs beside it, while its
// maker is still at work. With KILN_NO_TMPFILE set, no file can be made
// without a name, as on a file system that has no such files.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <time.h>

static const char lockname[] = ".kilnforge2.lock";

static int names_lock(const char *path) {
  const char *slash = strrchr(path, '/');
  return strcmp(slash ? slash + 1 : path, lockname) == 0;
}

static void maker_waits(void) {
  const char *ms = getenv("KILN_LOCK_NAME_DELAY_MS");
  if (!ms)
    return;
  int saved = errno;
  long n = strtol(ms, NULL, 10);
  struct timespec t = {n / 1000, (n % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
  errno = saved;
}

static int no_tmpfile(int flags) {
  if ((flags & O_TMPFILE) != O_TMPFILE || !getenv("KILN_NO_TMPFILE"))
    return 0;
  errno = EOPNOTSUPP;
  return 1;
}

typedef int (*open_fn)(const char *, int, ...);
typedef int (*openat_fn)(int, const char *, int, ...);

static int opened(int fd, const char *path, int flags) {
  if (fd >= 0 && (flags & O_CREAT) && names_lock(path))
    maker_waits();
  return fd;
}

static mode_t mode_of(int flags, va_list ap) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(ap, mode_t) : 0;
}

// An open of `name` whose parameters are `params` and whose call passes on
// `args`, its mode among them.
#define WRAPPED_OPEN(name, fn, params, args)                                                       \
  int name params {                                                                                \
    va_list ap;                                                                                    \
    va_start(ap, flags);                                                                           \
    mode_t mode = mode_of(flags, ap);                                                              \
    va_end(ap);                                                                                    \
    if (no_tmpfile(flags))                                                                         \
      return -1;                                                                                   \
    fn real = (fn)dlsym(RTLD_NEXT, #name);                                                         \
    return opened(real args, path, flags);                                                         \
  }

WRAPPED_OPEN(open, open_fn, (const char *path, int flags, ...), (path, flags, mode))
WRAPPED_OPEN(open64, open_fn, (const char *path, int flags, ...), (path, flags, mode))
WRAPPED_OPEN(openat, openat_fn, (int dir, const char *path, int flags, ...),
             (dir, path, flags, mode))
WRAPPED_OPEN(openat64, openat_fn, (int dir, const char *path, int flags, ...),
             (dir, path, flags, mode))

int linkat(int olddir, const char *oldpath, int newdir, const char *newpath, int flags) {
  typedef int (*linkat_fn)(int, const char *, int, const char *, int);
  linkat_fn real = (linkat_fn)dlsym(RTLD_NEXT, "linkat");
  int r = real(olddir, oldpath, newdir, newpath, flags);
  if (r == 0 && names_lock(newpath))
    maker_waits();
  return r;
}
