// Ends the process after flushing every open output stream. Messages go
// through here too, and a message stream found without a reader is noted for
// the commands the run starts afterwards.
#include "finish.h"

#include "readers.h"
#include "workdir.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>

void (*finish_hook)(exit_status) = nullptr;

void finish(exit_status status) {
  std::fflush(nullptr);
  // Everything the run writes is out; the next run may have the directory.
  release_working_directory();
  if (finish_hook)
    finish_hook(status);
  std::exit(static_cast<int>(status));
}

namespace {

// A write that fails for want of a reader is noted, so that the commands the
// run starts after it do not write to that reader either.
void vmessage(FILE *stream, const char *fmt, va_list ap) {
  if (stream != stdout && std::fflush(stdout) != 0)
    note_stream_error(1, errno);
  if (std::vfprintf(stream, fmt, ap) < 0)
    note_stream_error(fileno(stream), errno);
}

} // namespace

void fail(exit_status status, FILE *stream, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vmessage(stream, fmt, ap);
  va_end(ap);
  finish(status);
}

void errorf(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vmessage(stderr, fmt, ap);
  va_end(ap);
}
