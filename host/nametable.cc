// Section names looked up in ascending offset order, so that a pipe is read
// forward once and a name inside an earlier name's bytes costs nothing more.
#include "nametable.h"

#include <algorithm>
#include <new>
#include <numeric>

std::vector<name_table::name> name_table::look_up(infile &in, uint64_t off, uint32_t size,
                                                  const std::vector<uint32_t> &at) {
  std::vector<name> out(at.size());
  std::vector<std::size_t> order(at.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Names mostly come in ascending order already (and all at one offset where
  // every section header is the same one).
  if (!std::is_sorted(at.begin(), at.end()))
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return at[a] < at[b]; });

  // The run scanned last: from table offset run_at, run_len bytes (its NUL
  // included when it has one), and how it ended.
  const std::string *run = nullptr;
  uint64_t run_at = 0, run_len = 0;
  fault run_fault = fault::none;
  for (std::size_t i : order) {
    const uint32_t o = at[i];
    if (o >= size) {
      out[i].why = fault::outside;
      continue;
    }
    if (!run || o >= run_at + run_len) {
      infile::text t;
      try {
        std::string &r = runs_.emplace_back();
        t = in.read_text(off + o, off + size, r);
        run = &r;
      } catch (const std::bad_alloc &) {
        out[i].why = fault::no_memory;
        run = nullptr;
        continue;
      }
      run_at = o;
      run_len = run->size() + (t == infile::text::whole ? 1 : 0);
      switch (t) {
      case infile::text::whole:
        run_fault = fault::none;
        break;
      case infile::text::cut:
        run_fault = fault::outside;
        break;
      case infile::text::short_read:
        run_fault = fault::short_read;
        break;
      case infile::text::no_memory:
        run_fault = fault::no_memory;
        break;
      }
    }
    out[i].why = run_fault;
    if (run_fault == fault::none)
      out[i].text = run->c_str() + (o - run_at);
  }
  return out;
}
