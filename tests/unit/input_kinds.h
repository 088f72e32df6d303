// The kinds of file an input executable can be besides a regular file, each
// carrying given bytes: a pipe, a FIFO, streams that cannot seek or cannot
// find their end, a "/proc" file; and loading those bytes from one of them as
// the run does, with what the load gave.
#pragma once

#include "kiln_testing.h"
#include "loaders.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace inputs {

using kt::bytes;

// One way of handing a file's bytes to the loaders: the open stream they read
// and whatever feeds it (a writer thread, a child process), ended with it.
struct fed {
  FILE *fp = nullptr;
  std::thread writer;
  pid_t child = -1;
  fed() = default;
  fed(const fed &) = delete;
  ~fed() {
    if (fp)
      std::fclose(fp);
    if (writer.joinable())
      writer.join();
    if (child > 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
  }
};

// Writes all of b to fd and closes it; stops when the reader has gone.
inline void write_all(int fd, const bytes &b) {
  std::size_t done = 0;
  while (done < b.size()) {
    ssize_t k = write(fd, b.data() + done, b.size() - done);
    if (k <= 0)
      break;
    done += static_cast<std::size_t>(k);
  }
  close(fd);
}

// A stream over bytes in memory without a descriptor: without a seek
// function it is a pipe; with one that cannot find the end, a file of
// unknown size. Reads from `fail_at` on fail with EIO.
struct memsrc {
  bytes b;
  std::size_t pos = 0;
  std::size_t fail_at = SIZE_MAX;
};

inline cookie_io_functions_t mem_io(bool seekable) {
  cookie_io_functions_t io{};
  io.read = [](void *c, char *buf, std::size_t n) -> ssize_t {
    auto *m = static_cast<memsrc *>(c);
    if (m->pos >= m->fail_at) {
      errno = EIO;
      return -1;
    }
    const std::size_t end = std::min(m->b.size(), m->fail_at);
    std::size_t k = m->pos < end ? std::min(n, end - m->pos) : 0;
    if (k)
      std::memcpy(buf, m->b.data() + m->pos, k);
    m->pos += k;
    return static_cast<ssize_t>(k);
  };
  if (seekable)
    io.seek = [](void *c, off64_t *off, int whence) -> int {
      auto *m = static_cast<memsrc *>(c);
      if (whence == SEEK_END || (whence == SEEK_CUR && *off + static_cast<off64_t>(m->pos) < 0) ||
          *off < 0) {
        errno = EINVAL;
        return -1;
      }
      m->pos = static_cast<std::size_t>(whence == SEEK_SET ? *off : *off + static_cast<off64_t>(m->pos));
      *off = static_cast<off64_t>(m->pos);
      return 0;
    };
  io.close = [](void *c) {
    delete static_cast<memsrc *>(c);
    return 0;
  };
  return io;
}

struct Source {
  const char *what;
  // Opens the bytes into f; false when this kind of file cannot carry them
  // (or, with a failure of the test, when it cannot be set up).
  std::function<bool(const bytes &, fed &, const std::string &tag)> open;
};

inline const Source regular = {"regular file", [](const bytes &b, fed &f, const std::string &tag) {
                          std::string path = kt::temp_path(tag);
                          kt::write_file(path, b);
                          f.fp = std::fopen(path.c_str(), "rb");
                          return f.fp != nullptr;
                        }};

inline const Source others[] = {
    {"pipe", [](const bytes &b, fed &f, const std::string &) {
       int fds[2];
       if (pipe(fds) != 0) {
         ADD_FAILURE() << "pipe: " << std::strerror(errno);
         return false;
       }
       f.writer = std::thread(write_all, fds[1], b);
       f.fp = fdopen(fds[0], "rb");
       return f.fp != nullptr;
     }},
    {"FIFO", [](const bytes &b, fed &f, const std::string &tag) {
       std::string path = kt::temp_path(tag);
       unlink(path.c_str());
       if (mkfifo(path.c_str(), 0600) != 0) {
         ADD_FAILURE() << "mkfifo: " << std::strerror(errno);
         return false;
       }
       f.writer = std::thread([path, b] {
         int fd = open(path.c_str(), O_WRONLY);
         if (fd >= 0)
           write_all(fd, b);
       });
       f.fp = std::fopen(path.c_str(), "rb");
       return f.fp != nullptr;
     }},
    {"stream that cannot seek", [](const bytes &b, fed &f, const std::string &) {
       f.fp = fopencookie(new memsrc{b}, "rb", mem_io(false));
       return f.fp != nullptr;
     }},
    {"stream of unknown size", [](const bytes &b, fed &f, const std::string &) {
       f.fp = fopencookie(new memsrc{b}, "rb", mem_io(true));
       return f.fp != nullptr;
     }},
    // The bytes as the environment of a child process, which
    // "/proc/<pid>/environ" gives back: strings up to each NUL, so only
    // bytes that end with a NUL.
    {"/proc file", [](const bytes &b, fed &f, const std::string &) {
       if (!b.empty() && b.back() != 0)
         return false;
       std::vector<std::string> strings;
       for (std::size_t at = 0; at < b.size();) {
         auto nul = std::find(b.begin() + static_cast<std::ptrdiff_t>(at), b.end(), 0);
         strings.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(at), nul);
         at = static_cast<std::size_t>(nul - b.begin()) + 1;
       }
       std::vector<char *> envp;
       for (auto &s : strings)
         envp.push_back(s.data());
       envp.push_back(nullptr);
       char sleep[] = "sleep", forever[] = "600";
       char *argv[] = {sleep, forever, nullptr};
       // Bytes too many for an environment cannot be carried this way.
       if (int err = posix_spawn(&f.child, "/bin/sleep", nullptr, nullptr, argv, envp.data())) {
         f.child = -1;
         if (err != E2BIG)
           ADD_FAILURE() << "cannot start /bin/sleep";
         return false;
       }
       // The spawn returns while the child may still be setting up its
       // environment: wait until the file shows it.
       const std::string path = "/proc/" + std::to_string(f.child) + "/environ";
       for (int tries = 0; kt::slurp_bytes(path) != b; ++tries) {
         if (tries == 500) {
           ADD_FAILURE() << path << " never shows the environment";
           return false;
         }
         usleep(10000);
       }
       f.fp = std::fopen(path.c_str(), "rb");
       return f.fp != nullptr;
     }},
};

// What loading gave: the end of the run, both streams, the entry and the
// dump file.
struct loaded {
  kt::outcome o;
  uint32_t entry = 0;
  int secnum = 0;
  std::string dump;
};

// Loads b from a file of kind `src` in a fresh run; `options` then sets what
// the command line before the file would have set.
inline std::optional<loaded> load_from(const Source &src, const bytes &b, int verbose,
                                       const std::string &tag,
                                       const std::function<void()> &options = nullptr) {
  fed f;
  if (!src.open(b, f, tag))
    return std::nullopt;
  kt::fresh_run();
  cfg.verbose = verbose;
  if (options)
    options();
  loaded r;
  r.o = kt::capture([&] { r.entry = static_cast<uint32_t>(load_open_file(f.fp, "input")); });
  r.secnum = run.secnum;
  r.dump = kt::dump_text();
  return r;
}

} // namespace inputs
