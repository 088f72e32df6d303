// Standard output and error of a child process. A stream whose reader has
// gone is the null device to the child. A pipe or socket, whose reader can
// still go while the child runs, is not handed to the child: the child writes
// into a pipe of the tool's, and the tool passes every byte on until the
// reader goes, then reads on and drops the rest, so a child never meets a
// broken pipe. Files, terminals and devices are handed to the child as they
// are.
#pragma once

#include <functional>
#include <sys/types.h>

// What has become of the child whose output is passed on.
enum class child_fate {
  running,
  ended,
  interrupted, // killed by an interrupt or quit: nothing more is passed on
};

// The end of the child whose output is passed on. `fate` asks without
// waiting what has become of the child (reaping it when it has ended), and
// keeps its answer once the child has ended. While the child runs the relay
// watches a descriptor that becomes readable when it ends, or asks every
// tenth of a second where the system has no such descriptor.
class child_end {
public:
  child_end(pid_t pid, std::function<child_fate()> fate);
  ~child_end();
  child_end(const child_end &) = delete;
  child_end &operator=(const child_end &) = delete;

  int fd() const { return fd_; } // -1: none, ask by time
  child_fate fate() { return fate_(); }

private:
  int fd_ = -1;
  std::function<child_fate()> fate_;
};

class child_streams {
public:
  // Settles where the next child's output and error go; `quiet` sends both
  // to the null device.
  explicit child_streams(bool quiet);
  ~child_streams();
  child_streams(const child_streams &) = delete;
  child_streams &operator=(const child_streams &) = delete;

  // In the child, before it executes its program: puts its descriptors 1
  // and 2 in place.
  void in_child() const;

  // In the tool, once the child has started: passes its output on until the
  // child and whatever it started have closed their ends, asking `child`
  // what has become of the child as soon as it has ended. A child killed by
  // an interrupt or quit ends the passing on at once: what it and the rest
  // wrote until then is passed on, and nothing after it, so a process it left
  // behind holding the output keeps the tool no longer.
  void pass_on(child_end &child);

private:
  // Per descriptor 1 and 2: what the child gets there (-1: the tool's own),
  // and the tool's end of the pipe it passes on from (-1: none).
  int child_fd_[3] = {-1, -1, -1};
  int relay_fd_[3] = {-1, -1, -1};
  // Descriptors opened for the child (the null device, the writing ends of
  // the pipes), closed in the tool once the child has them.
  int opened_[3] = {-1, -1, -1};

  int open_for_child(int fd);
  // Reads up to `most` bytes from the pipe of descriptor `fd` (1 or 2) and
  // writes them on, or drops them once that descriptor's reader has gone
  // (`dropping`, set here when a write finds it gone). Returns what the read
  // returned.
  ssize_t pass_piece(int fd, std::size_t most, bool dropping[3]);
  // Passes on what the pipes hold now, without waiting for more.
  void pass_pending(bool dropping[3]);
};
