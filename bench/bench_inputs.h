// The inputs of the coder benchmark: each a list of sections, coded one after
// another as in one run of the tool. Every input is the same on every run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

using bytes = std::vector<unsigned char>;

struct section {
  std::string name;
  uint32_t addr;
  bytes data;
};

struct input {
  std::string name;
  std::vector<section> sections;
  std::size_t size() const;
};

// "application": 1.5 MB cut into sections like a linked SPARC application,
// mixing code, text, word tables and runs of equal bytes; then 4 MB each of
// SPARC code, zero-heavy data and random bytes as one section.
const std::vector<input> &inputs();

} // namespace bench
