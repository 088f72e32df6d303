// Ends the process after flushing every open output stream.
#include "finish.h"

#include <cstdarg>
#include <cstdlib>

void (*finish_hook)(exit_status) = nullptr;

void finish(exit_status status) {
  std::fflush(nullptr);
  if (finish_hook)
    finish_hook(status);
  std::exit(static_cast<int>(status));
}

namespace {

void vmessage(FILE *stream, const char *fmt, va_list ap) {
  if (stream != stdout)
    std::fflush(stdout);
  std::vfprintf(stream, fmt, ap);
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
