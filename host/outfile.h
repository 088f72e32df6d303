// The files the tool writes itself: the generated sources, the generated
// linker scripts and the check-byte block. Each is a stdio stream over its own
// descriptor that remembers the first write that failed and counts the bytes
// that reached the file. Once a write has failed nothing more is written, so a
// file that cannot take its contents never grows past that point.
#pragma once

#include <cstdint>
#include <cstdio>

// Creates `name` for writing, emptying an existing file; `readable` opens it
// for reading as well. Returns nullptr, with errno set, when it cannot be
// created. The descriptor is not passed on to child processes.
FILE *create_output(const char *name, bool readable = false);

// The error number of the first write to `f` that failed, 0 while every
// byte has reached the file. A stream that create_output did not make has
// nothing recorded and gives 0.
int output_error(FILE *f);

// Ends the run with status 1 when a write to `f` has failed:
// "KILNFORGE2 ERROR: cannot write <name>: <reason>\n" on the error stream.
void check_output(FILE *f);

// Writes out what `f` holds in its buffer, then checks it as check_output does.
void flush_output(FILE *f);

// Writes out and closes `f`. Returns the error number of the first failure of
// its writes, its last flush or the close (0 when there was none); `written`,
// when given, receives the number of bytes that reached the file. A run that
// has lost its turn in the working directory writes nothing more to its files
// and ends where a failure shows (workdir.h).
int close_output(FILE *f, std::uint64_t *written = nullptr);

// Closes `f` as close_output does and ends the run as check_output does when
// anything failed. Returns the number of bytes written to the file.
std::uint64_t close_output_checked(FILE *f);
