// A file operand never looks like an option: "-x" becomes "./-x", which names
// the same file in the working directory.
#include "fileword.h"

std::string fileword(const std::string &name) {
  if (!name.empty() && name[0] == '-')
    return "./" + name;
  return name;
}
