// A file operand never looks like an option or an argument file: "-x" becomes
// "./-x" and "@x" becomes "./@x", each naming the same file in the working
// directory.
#include "fileword.h"

std::string fileword(const std::string &name) {
  if (!name.empty() && (name[0] == '-' || name[0] == '@'))
    return "./" + name;
  return name;
}
