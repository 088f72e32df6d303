// File names as command operands. A name that begins with "-" would be read as
// an option by the toolchain programs and the file utilities, so such a name
// is handed over as "./" followed by the name; every other name stays as it is.
#pragma once

#include <string>

std::string fileword(const std::string &name);
