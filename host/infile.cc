// Reads of an input executable that never leave the file.
#include "infile.h"

#include <sys/stat.h>

infile::infile(FILE *fp) : fp_(fp) {
  struct stat st;
  int fd = fileno(fp);
  if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    size_ = static_cast<uint64_t>(st.st_size);
    return;
  }
  if (fd >= 0)
    return; // a directory, a pipe or a device holds no executable
  // A stream without a descriptor (a memory buffer): measure by seeking.
  if (std::fseek(fp, 0, SEEK_END) == 0) {
    long end = std::ftell(fp);
    if (end > 0)
      size_ = static_cast<uint64_t>(end);
  }
}

bool infile::read(uint64_t off, void *dst, std::size_t n) {
  if (!holds(off, n))
    return false;
  if (n == 0)
    return true;
  if (fseeko(fp_, static_cast<off_t>(off), SEEK_SET) != 0)
    return false;
  return std::fread(dst, 1, n, fp_) == n;
}
