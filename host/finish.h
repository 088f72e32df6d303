// The one way out of a run. Every end of the tool, success or failure, goes
// through finish(): it writes out all buffered output (standard output, standard
// error and every generated file still open) before the process exits, so a
// failed run leaves its partial files complete up to the failure.
#pragma once

#include <cstdio>

enum class exit_status : int {
  ok = 0,
  failed = 1,            // bad option, bad input, missing file, no toolchain
  command_failed = 2,    // a toolchain command ended with a non-zero status
  too_many_sections = 3, // more than 32 sections in an image
};

[[noreturn]] void finish(exit_status status);

// For tests and fuzz targets only: when set, finish() calls it after flushing
// and before exiting, so that a test can take the end of a run back (the hook
// throws or jumps out; if it returns, the process exits as usual). The tool
// itself never sets it.
extern void (*finish_hook)(exit_status status);

// Prints the printf-style message on `stream` (through errorf() for the error
// stream), then finishes with `status`.
[[noreturn]] void fail(exit_status status, FILE *stream, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));

// Prints the printf-style message on the error stream after writing out
// standard output, so that a log holding both streams shows every line in the
// order the run made it. Every message for the error stream goes through here.
void errorf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
