// Section names for the ROM-resident second pass. The rules keep every name a
// toolchain gives to a linked section (".text", ".rodata.str1.4",
// ".data.rel.ro", ".gnu.linkonce.t.f", ".text$mn", "__libc_atexit") and refuse
// a name only where it would mean something else: in "dolinkromimg" (a line
// feed, a blank, braces, a word or number of the script language), in the
// objcopy arguments (pattern characters, "," after a new section name) or in
// the file names ("/" names a directory, a name too long for the directory).
#include "romresname.h"

#include "finish.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <iterator>
#include <map>
#include <string_view>

namespace {

bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool hexdigit(char c) { return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Characters that stay themselves everywhere a name goes. Left out: blanks and
// control bytes (they split or end the script line), the script's punctuation
// ("{", "}", "(", ")", ";", ",", quotes, "#", "%", "&", "|", "<", ">", "^", "!",
// "@", "`", "'"), pattern characters of objcopy and the linker ("*", "?", "[",
// "\"), "/" (a directory in the file names) and non-ASCII bytes, which the
// linker drops from its script.
bool plain(char c) {
  return letter(c) || digit(c) || std::string_view("._$+-:=~]").find(c) != std::string_view::npos;
}

// Words that the linker's script language reads as its own where an output
// section's name stands ("LINKER_VERSION" since binutils 2.42). Sorted.
constexpr std::string_view script_words[] = {
    "ABSOLUTE",
    "ADDR",
    "AFTER",
    "ALIGN",
    "ALIGNOF",
    "ALIGN_WITH_INPUT",
    "ASSERT",
    "AT",
    "BEFORE",
    "BIND",
    "BLOCK",
    "CONSTANT",
    "DATA_SEGMENT_ALIGN",
    "DATA_SEGMENT_END",
    "DATA_SEGMENT_RELRO_END",
    "DEFINED",
    "ENTRY",
    "EXTERN",
    "FLOAT",
    "FORCE_COMMON_ALLOCATION",
    "FORCE_GROUP_ALLOCATION",
    "GROUP",
    "HIDDEN",
    "HLL",
    "INCLUDE",
    "INHIBIT_COMMON_ALLOCATION",
    "INPUT",
    "INSERT",
    "LD_FEATURE",
    "LENGTH",
    "LINKER_VERSION",
    "LOADADDR",
    "LOG2CEIL",
    "MAP",
    "MAX",
    "MEMORY",
    "MIN",
    "NEXT",
    "NOCROSSREFS",
    "NOCROSSREFS_TO",
    "NOFLOAT",
    "ONLY_IF_RO",
    "ONLY_IF_RW",
    "ORIGIN",
    "OUTPUT",
    "OUTPUT_ARCH",
    "OUTPUT_FORMAT",
    "OVERLAY",
    "PHDRS",
    "PROVIDE",
    "PROVIDE_HIDDEN",
    "REGION_ALIAS",
    "SEARCH_DIR",
    "SECTIONS",
    "SEGMENT_START",
    "SIZEOF",
    "SIZEOF_HEADERS",
    "SPECIAL",
    "STARTUP",
    "SUBALIGN",
    "SYSLIB",
    "TARGET",
    "VERSION",
    "l",
    "len",
    "o",
    "org",
};

// "$" and hexadecimal digits, with an optional "K" or "M" in either case: a
// number to the linker's script language.
bool script_number(const std::string &name) {
  if (name.size() < 2 || name[0] != '$')
    return false;
  std::size_t end = name.size();
  if (std::string_view("KMkm").find(name.back()) != std::string_view::npos)
    --end;
  return end > 1 && std::all_of(name.begin() + 1, name.begin() + static_cast<long>(end), hexdigit);
}

// What the linker's binary input makes of a file name in its symbols
// "_binary_<name>_start", "_end" and "_size": every byte that is not a letter
// or digit becomes "_".
std::string symbol_part(const std::string &name) {
  std::string s = name;
  for (char &c : s)
    if (!letter(c) && !digit(c))
      c = '_';
  return s;
}

} // namespace

std::string quoted_name(const std::string &name) {
  std::string q = "\"";
  for (unsigned char c : name) {
    if (c == '\n')
      q += "\\n";
    else if (c == '\t')
      q += "\\t";
    else if (c == '\r')
      q += "\\r";
    else if (c == '"' || c == '\\')
      q += std::string("\\") + static_cast<char>(c);
    else if (c < 0x20 || c >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      q += hex;
    } else
      q += static_cast<char>(c);
  }
  return q + "\"";
}

std::string romres_name_fault(const std::string &name, const std::string &ofile) {
  if (name.empty())
    return "its name is empty";
  for (char c : name)
    if (!plain(c))
      return "its name holds the character " + quoted_name(std::string(1, c));
  // The script line begins with the name: only these begin a name there.
  if (name[0] != '.' && name[0] != '_' && name[0] != '$' && !letter(name[0]))
    return "its name begins with " + quoted_name(name.substr(0, 1));
  if (script_number(name))
    return "its name is a number in the linker script";
  if (std::binary_search(std::begin(script_words), std::end(script_words), name))
    return "its name is a word of the linker script";
  // The longest file made from it, as the last part of its path.
  const std::string longest = ofile + name + ".b.elf.data";
  const std::size_t slash = longest.rfind('/');
  const std::size_t last = slash == std::string::npos ? longest.size() : longest.size() - slash - 1;
  if (last > NAME_MAX || longest.size() >= PATH_MAX)
    return "the file name " + quoted_name(longest) + " is too long";
  return "";
}

void check_romres_names(const std::vector<std::string> &names, const std::string &ofile) {
  if (names.size() > max_flashsections)
    fail(exit_status::failed, stderr,
         "KILNFORGE2 ERROR: ROM-resident image with more than %zu sections\n", max_flashsections);
  std::map<std::string, const std::string *> symbols;
  for (const auto &name : names) {
    std::string fault = romres_name_fault(name, ofile);
    if (!fault.empty())
      fail(exit_status::failed, stderr,
           "KILNFORGE2 ERROR: ROM-resident image: section %s cannot be relinked: %s\n",
           quoted_name(name).c_str(), fault.c_str());
    auto [at, fresh] = symbols.emplace(symbol_part(name), &name);
    if (!fresh)
      fail(exit_status::failed, stderr,
           "KILNFORGE2 ERROR: ROM-resident image: sections %s and %s cannot both be relinked: "
           "their objects would define the same symbols\n",
           quoted_name(*at->second).c_str(), quoted_name(name).c_str());
  }
}
