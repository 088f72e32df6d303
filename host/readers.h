// The readers of standard output and standard error. Once a stream's reader
// has gone (a write or flush failed with a broken pipe, or the descriptor
// reports the error condition of a pipe whose reading end is closed), it
// stays gone for the rest of the run.
#pragma once

// Notes the error number of a failed write or flush of descriptor `fd`
// (1: standard output, 2: standard error); a broken pipe marks its reader as
// gone. Other descriptors and other errors change nothing.
void note_stream_error(int fd, int err);

// True when the reader of descriptor `fd` (1 or 2) has gone: noted before, or
// seen now on the descriptor. Leaves errno as it was.
bool reader_gone(int fd);
