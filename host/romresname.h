// The section names that the ROM-resident second pass can take. A name becomes
// part of file names (O S ".b", O S ".b.elf.data", O S ".b.elf"), of objcopy
// arguments ("--only-section=" S, ".data=.data" S) and of two places of a
// line of "dolinkromimg"; a name that would change what any of them says is
// refused before the pass writes anything.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The most sections that take part in the relink.
inline constexpr std::size_t max_flashsections = 128;

// Why section `name` of output image `ofile` cannot take part in the second
// pass; empty when it can.
std::string romres_name_fault(const std::string &name, const std::string &ofile);

// The name as a message shows it: in double quotes, on one line, with a line
// feed as "\n", other control and non-ASCII bytes as "\xHH", and '"' and '\'
// escaped.
std::string quoted_name(const std::string &name);

// Ends the run with status 1 and a message when the reloaded image has more
// sections than the relink takes, when one of `names` (its sections, in
// order) cannot be taken, naming the section, or when two of them would make
// objects that define the same symbols.
void check_romres_names(const std::vector<std::string> &names, const std::string &ofile);
