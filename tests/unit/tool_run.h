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
};

struct tool_result {
  int status = -1; // exit status; 1000 + signal for a death by signal
  std::string out, err;
};

// Runs the staged tool in `dir` with `args` after `argv0`; `environment`
// runs in the child just before the tool starts. Output and error go to
// files beside `dir`.
inline tool_result run_staged_tool(const fs::path &dir, const std::vector<std::string> &args,
                                   io streams, const std::function<void()> &environment,
                                   const std::string &argv0 = tool_path()) {
  fs::path out = dir.string() + ".out", err = dir.string() + ".err";
  std::string bin = tool_path();
  std::vector<std::string> words = {argv0};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (auto &w : words)
    argv.push_back(w.data());
  argv.push_back(nullptr);

  int unread[2] = {-1, -1};
  if ((streams == io::out_unread || streams == io::err_unread) && pipe(unread) != 0)
    return {};
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0 || chdir(dir.c_str()) != 0)
      _exit(99);
    dup2(o, 1);
    dup2(streams == io::merged ? o : e, 2);
    if (unread[1] >= 0) {
      dup2(unread[1], streams == io::out_unread ? 1 : 2);
      close(unread[0]); // no reader is left anywhere
      close(unread[1]);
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
  if (unread[0] >= 0) {
    close(unread[0]);
    close(unread[1]);
  }
  tool_result r;
  int ws = 0;
  waitpid(pid, &ws, 0);
  r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 1000 + WTERMSIG(ws);
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

} // namespace testutil
