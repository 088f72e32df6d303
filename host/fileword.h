// File names as command operands. The toolchain programs and the file
// utilities read a word that begins with "-" as an option, and the compiler
// driver, the linker and the object copier read one that begins with "@" as a
// file of more arguments; such a name is handed over as "./" followed by the
// name, which names the same file. Every other name stays as it is.
#pragma once

#include <string>

std::string fileword(const std::string &name);
