// The names of an ELF file's sections, looked up in its section-name table
// without reading the table whole: only the names asked for, each up to its
// NUL and never past the table's end. Names are looked up in ascending offset
// order and kept as runs of the bytes scanned, each ending at a NUL, so a name
// that starts inside an earlier one shares its bytes: what is held for names
// is never more than the bytes really scanned, and none is scanned twice.
#pragma once

#include "infile.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class name_table {
public:
  name_table() = default;
  name_table(const name_table &) = delete;
  name_table &operator=(const name_table &) = delete;

  enum class fault {
    none,
    outside,    // no NUL before the table's end, or an offset past it
    short_read, // the file ends before the name's NUL
    no_memory,
  };
  struct name {
    const char *text = nullptr; // null when it cannot be had
    fault why = fault::none;
  };

  // The names at offsets `at` into the table whose contents lie at `off` and
  // are said to be `size` bytes long, in the order asked. The texts live as
  // long as the table.
  std::vector<name> look_up(infile &in, uint64_t off, uint32_t size,
                            const std::vector<uint32_t> &at);

private:
  std::deque<std::string> runs_;
};
