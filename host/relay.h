// Standard output and error of a child process. A stream whose reader has
// gone is the null device to the child. A pipe or socket, whose reader can
// still go while the child runs, is not handed to the child: the child writes
// into a pipe of the tool's, and the tool passes every byte on until the
// reader goes, then reads on and drops the rest, so a child never meets a
// broken pipe. Files, terminals and devices are handed to the child as they
// are.
#pragma once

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
  // child and whatever it started have closed their ends.
  void pass_on();

private:
  // Per descriptor 1 and 2: what the child gets there (-1: the tool's own),
  // and the tool's end of the pipe it passes on from (-1: none).
  int child_fd_[3] = {-1, -1, -1};
  int relay_fd_[3] = {-1, -1, -1};
  // Descriptors opened for the child (the null device, the writing ends of
  // the pipes), closed in the tool once the child has them.
  int opened_[3] = {-1, -1, -1};

  int open_for_child(int fd);
};
