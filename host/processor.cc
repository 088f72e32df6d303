// The processor table and the flags of the configuration model that it drives:
// after any call here exactly one of `koru3`, `koru2`, `agga4`, `erc32` is 1 and
// `koru` is 0 only for ERC32.
#include "processor.h"

const processor *find_processor(std::string_view word) {
  for (const auto &p : processors)
    if (p.word == word)
      return &p;
  return nullptr;
}

void select_processor(const processor &p) {
  for (const auto &q : processors)
    cfg.*q.flag = 0;
  cfg.*p.flag = 1;
  cfg.koru = p.koru;
}

const processor &current_processor() {
  for (const auto &p : processors)
    if (cfg.*p.flag)
      return p;
  return processors[0];
}

void set_default_uart() {
  if (cfg.uartnr != 0)
    return;
  cfg.uaddr[0] = current_processor().default_uart;
  cfg.uartnr = 1;
}
