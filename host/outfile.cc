// Output files as stdio streams over fopencookie: every piece the stream
// hands on is written to the descriptor whole or the failure is recorded with
// its error number, and after a failure no byte more goes out. The count of
// bytes written is exactly what the file received from this stream.
#include "outfile.h"

#include "finish.h"
#include "workdir.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct sink {
  int fd = -1;
  std::string name;
  FILE *stream = nullptr;
  int error = 0;             // first failure, 0 while none
  std::uint64_t written = 0; // bytes the file received
};

// The streams now open; a run holds one or two at a time.
std::vector<std::unique_ptr<sink>> sinks;

sink *find(FILE *f) {
  for (auto &s : sinks)
    if (s->stream == f)
      return s.get();
  return nullptr;
}

ssize_t sink_write(void *cookie, const char *buf, std::size_t size) {
  auto *s = static_cast<sink *>(cookie);
  // A run that has lost its turn writes nothing more, not even what it
  // writes out as it ends: the file at that name may be another run's now.
  if (s->error == 0 && turn_lost())
    s->error = ESTALE;
  std::size_t done = 0;
  while (s->error == 0 && done < size) {
    ssize_t k = ::write(s->fd, buf + done, size - done);
    if (k > 0) {
      done += static_cast<std::size_t>(k);
      s->written += static_cast<std::uint64_t>(k);
    } else if (k < 0 && errno == EINTR) {
      continue;
    } else {
      s->error = k < 0 ? errno : EIO; // a write that takes nothing is a failure too
    }
  }
  // Fewer bytes than asked marks the stream's error as well.
  return static_cast<ssize_t>(done);
}

int sink_close(void *cookie) {
  auto *s = static_cast<sink *>(cookie);
  int r = ::close(s->fd);
  if (r != 0 && s->error == 0)
    s->error = errno;
  s->fd = -1;
  return r == 0 ? 0 : EOF;
}

[[noreturn]] void write_failed(const std::string &name, int error) {
  keep_turn(); // what failed may be a write the lost turn stopped
  fail(exit_status::failed, stderr, "KILNFORGE2 ERROR: cannot write %s: %s\n", name.c_str(),
       std::strerror(error));
}

struct closed {
  int error;
  std::uint64_t written;
  std::string name;
};

closed close_sink(FILE *f) {
  sink *s = find(f);
  if (!s) {
    int r = std::fclose(f);
    return {r == 0 ? 0 : errno, 0, {}};
  }
  std::fflush(f);
  std::fclose(f); // closes the descriptor through sink_close
  closed c{s->error, s->written, s->name};
  std::erase_if(sinks, [s](const auto &p) { return p.get() == s; });
  return c;
}

} // namespace

FILE *create_output(const char *name, bool readable) {
  keep_turn(); // a file at that name may be another run's now
  int fd = ::open(name, (readable ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0)
    return nullptr;
  auto s = std::make_unique<sink>();
  s->fd = fd;
  s->name = name;
  cookie_io_functions_t io{};
  io.write = sink_write;
  io.close = sink_close;
  s->stream = fopencookie(s.get(), "w", io);
  if (!s->stream) {
    int e = errno;
    ::close(fd);
    errno = e;
    return nullptr;
  }
  sinks.push_back(std::move(s));
  return sinks.back()->stream;
}

int output_error(FILE *f) {
  const sink *s = find(f);
  return s ? s->error : 0;
}

void check_output(FILE *f) {
  if (const sink *s = find(f); s && s->error != 0)
    write_failed(s->name, s->error);
}

void flush_output(FILE *f) {
  std::fflush(f);
  check_output(f);
}

int close_output(FILE *f, std::uint64_t *written) {
  closed c = close_sink(f);
  if (c.error != 0)
    keep_turn(); // what failed may be a write the lost turn stopped
  if (written)
    *written = c.written;
  return c.error;
}

std::uint64_t close_output_checked(FILE *f) {
  closed c = close_sink(f);
  if (c.error != 0)
    write_failed(c.name, c.error);
  return c.written;
}
