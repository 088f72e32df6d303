// Starting the staged tool as a user or a script does, for the tests that run
// the real binary: in a directory of its own, with its standard streams set
// up in one of the ways below, its two streams read back when it has ended.
#pragma once

#include "testutil.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testutil {

// How the tool's standard streams are set up.
enum class io {
  apart,      // output and error into two files
  merged,     // both into one file, as "2>&1 | tee log" does
  in_closed,  // descriptor 0 closed
  out_closed, // descriptor 1 closed
  err_closed, // descriptor 2 closed
  all_closed, // descriptors 0, 1 and 2 closed
  out_unread, // output is a pipe whose reader has gone
  err_unread, // error is a pipe whose reader has gone
  out_read,   // output is a pipe read once the tool has ended
};

struct tool_result {
  int status = -1; // exit status; 1000 + signal for a death by signal
  std::string out, err;
};

// A tool started and not yet waited for. With io::out_read its output is a
// pipe whose reading end the test holds and reads once the tool has ended.
struct started_tool {
  pid_t pid = -1;
  fs::path out, err;
  int out_pipe = -1;
};

// Starts the staged tool in `dir` with `args` after `argv0`; `environment`
// runs in the child just before the tool starts. Output and error go to
// files beside `dir` (output to a pipe with io::out_read).
inline started_tool start_staged_tool(const fs::path &dir, const std::vector<std::string> &args,
                                      io streams, const std::function<void()> &environment,
                                      const std::string &argv0 = tool_path()) {
  started_tool t{-1, dir.string() + ".out", dir.string() + ".err"};
  std::string bin = tool_path();
  std::vector<std::string> words = {argv0};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (auto &w : words)
    argv.push_back(w.data());
  argv.push_back(nullptr);

  int unread[2] = {-1, -1}, read_later[2] = {-1, -1};
  if ((streams == io::out_unread || streams == io::err_unread) && pipe(unread) != 0)
    return t;
  if (streams == io::out_read && pipe(read_later) != 0)
    return t;
  t.pid = fork();
  if (t.pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    int o = open(t.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(t.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0 || chdir(dir.c_str()) != 0)
      _exit(99);
    dup2(o, 1);
    dup2(streams == io::merged ? o : e, 2);
    if (unread[1] >= 0) {
      dup2(unread[1], streams == io::out_unread ? 1 : 2);
      close(unread[0]); // no reader is left anywhere
      close(unread[1]);
    }
    if (read_later[1] >= 0) {
      dup2(read_later[1], 1);
      close(read_later[0]);
      close(read_later[1]);
    }
    close(o);
    close(e);
    if (streams == io::in_closed || streams == io::all_closed)
      close(0);
    if (streams == io::out_closed || streams == io::all_closed)
      close(1);
    if (streams == io::err_closed || streams == io::all_closed)
      close(2);
    environment();
    execv(bin.c_str(), argv.data());
    _exit(98);
  }
  for (int fd : {unread[0], unread[1], read_later[1]})
    if (fd >= 0)
      close(fd);
  t.out_pipe = read_later[0];
  return t;
}

// What the tool wrote on its standard output, read to its end: from the
// pipe, which is closed then, or from the file.
inline std::string read_output(started_tool &t) {
  if (t.out_pipe < 0)
    return slurp(t.out);
  std::string out;
  char buf[4096];
  for (ssize_t k; (k = read(t.out_pipe, buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<std::size_t>(k));
  close(t.out_pipe);
  t.out_pipe = -1;
  return out;
}

// Waits for the tool to end, then reads what it wrote.
inline tool_result wait_staged_tool(started_tool &t) {
  tool_result r;
  int ws = 0;
  waitpid(t.pid, &ws, 0);
  r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 1000 + WTERMSIG(ws);
  r.out = read_output(t);
  r.err = slurp(t.err);
  return r;
}

// Runs the staged tool as start_staged_tool starts it and waits for its end.
inline tool_result run_staged_tool(const fs::path &dir, const std::vector<std::string> &args,
                                   io streams, const std::function<void()> &environment,
                                   const std::string &argv0 = tool_path()) {
  started_tool t = start_staged_tool(dir, args, streams, environment, argv0);
  if (t.pid < 0)
    return {};
  return wait_staged_tool(t);
}

} // namespace testutil
