// Starting toolchain programs and file utilities as child processes. A command
// is a program name and its argument words; each word reaches the child as one
// argument, byte for byte. No shell ever reads a command.
#pragma once

#include <string>
#include <vector>

struct command {
  std::string program;
  std::vector<std::string> args;
  bool quiet = false; // child's standard output and error go to the null device

  // Program and arguments joined by single blanks: what echoes and failure
  // messages show.
  std::string text() const;
};

// Ignores the file-size limit signal in the tool, so that a write beyond the
// limit fails (EFBIG) and is reported; every child starts with the handling
// the signal had before this call. Called once, at start-up.
void ignore_file_size_signal();

// Ends the run where it has lost its turn in the working directory (workdir.h);
// otherwise flushes standard output, runs the command and waits for it. Returns the raw
// wait status (exit code times 256; 127 for a program not found, 126 for one
// that cannot be executed), or -1 when no child could be created or its
// status could not be obtained. Interrupt and quit are ignored until the
// child has ended, and are the tool's own again while what it left behind
// still holds the output that the tool passes on; the child starts with the
// handling they had before, with the default handling of a broken pipe, and
// with the file-size limit signal as the tool was started with it. Standard
// output or error whose reader has gone (readers.h) is the null device to
// the child; a pipe or socket is passed on through the tool (relay.h), so
// that a reader that goes while the child runs costs the child nothing. A
// child killed by an interrupt or quit is reported at once, whatever it left
// behind holding that output.
int runcommand(const command &cmd);

// Runs the command as runcommand does, for the commands whose result the run
// weighs itself (the probe) or ignores (the removals): one that an interrupt
// or quit ended still ends the run, as trysystem reports it. Every other
// result is returned.
int runcommand_unless_interrupted(const command &cmd);

// Runs the command and returns only when it ended with status 0; otherwise ends
// the run: status 1 when no child could be created, else a message with the raw
// status and status 2.
void trysystem(const command &cmd);
