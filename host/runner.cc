// The command runner: fork and exec from an argument vector, raw wait status
// back. The checking layer, trysystem, maps results to the run's exit statuses.
#include "runner.h"

#include "finish.h"
#include "readers.h"
#include "relay.h"
#include "workdir.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The file-size limit signal's handling when the tool started, for children;
// kept only once the tool has set its own.
struct sigaction start_xfsz {};
bool xfsz_changed = false;

// What a shell reports as "not found" (127) rather than "cannot execute" (126):
// every way in which the name leads to no file.
bool not_found(int err) {
  return err == ENOENT || err == ENOTDIR || err == ENAMETOOLONG || err == ELOOP;
}

// Killed by an interrupt or quit from the terminal.
bool interrupted(int status) {
  return status != -1 && WIFSIGNALED(status) &&
         (WTERMSIG(status) == SIGINT || WTERMSIG(status) == SIGQUIT);
}

} // namespace

std::string command::text() const {
  std::string t = program;
  for (const auto &a : args) {
    t += ' ';
    t += a;
  }
  return t;
}

void ignore_file_size_signal() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  xfsz_changed = sigaction(SIGXFSZ, &ignore, &start_xfsz) == 0;
}

int runcommand(const command &cmd) {
  keep_turn(); // no command runs on what may be another run's files
  if (std::fflush(stdout) != 0)
    note_stream_error(1, errno);
  child_streams streams(cmd.quiet);

  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(cmd.program.c_str()));
  for (const auto &a : cmd.args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);

  struct sigaction ignore {}, old_int{}, old_quit{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);
  // Interrupt and quit are the tool's own again once the child has ended,
  // also while what it left behind still holds the output passed on.
  bool restored = false;
  auto restore = [&] {
    if (restored)
      return;
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    restored = true;
  };

  pid_t pid = fork();
  if (pid == 0) {
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    // The tool ignores a lost reader of its own output; its children must not.
    std::signal(SIGPIPE, SIG_DFL);
    if (xfsz_changed)
      sigaction(SIGXFSZ, &start_xfsz, nullptr);
    streams.in_child();
    execvp(argv[0], argv.data());
    _exit(not_found(errno) ? 127 : 126);
  }

  int status = -1;
  int wait_error = errno; // why there is no status, when there is none
  if (pid > 0) {
    bool reaped = false;
    // One wait for the child; true once it has ended or cannot be waited for.
    auto wait_once = [&](int flags) {
      int ws;
      pid_t r = waitpid(pid, &ws, flags);
      if (r == pid) {
        status = ws;
        reaped = true;
      } else if (r < 0 && errno != EINTR) {
        wait_error = errno;
        reaped = true;
      }
      return reaped;
    };
    child_end watch(pid, [&] {
      if (!reaped && wait_once(WNOHANG))
        restore();
      if (!reaped)
        return child_fate::running;
      return interrupted(status) ? child_fate::interrupted : child_fate::ended;
    });
    streams.pass_on(watch);
    while (!reaped)
      wait_once(0);
  }
  restore();
  if (status == -1)
    errno = wait_error;
  return status;
}

namespace {

[[noreturn]] void command_failed(const command &cmd, int status) {
  keep_turn(); // it may have failed on another run's files
  fail(exit_status::command_failed, stderr, "KILNFORGE2 ERROR: <%s> returned %d\n",
       cmd.text().c_str(), status);
}

} // namespace

int runcommand_unless_interrupted(const command &cmd) {
  int r = runcommand(cmd);
  if (interrupted(r))
    command_failed(cmd, r);
  return r;
}

void trysystem(const command &cmd) {
  int r = runcommand(cmd);
  if (r == 0)
    return;
  if (r == -1)
    fail(exit_status::failed, stderr, "KILNFORGE2 ERROR:: %s\n", std::strerror(errno));
  command_failed(cmd, r);
}
