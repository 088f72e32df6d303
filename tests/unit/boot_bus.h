// Recording stand-in for the host build of the boot objects: a bus that logs
// every device access, answers UART status reads as a script says, holds the
// RAM and PROM areas a test places, and stands in for _kiln_getpsr, Decode,
// _kiln_mp and the transfer. It also defines the configuration words and the
// section table that the image builder would write. reset_bus() brings all of
// it back to a quiet KORU3 board (PSR version 3, UART at 0x80000100).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct event {
  enum kind_t { rd, wr, pause, getpsr, decode, mp, transfer } kind;
  uint32_t addr = 0;  // rd, wr: the address; decode: the source
  uint32_t value = 0; // rd: value read; wr: value stored; decode: the destination
  int byte_at = -1;   // wr: the byte at the stored value, when that is a mapped address
};

struct bus_t {
  std::vector<event> log;
  std::vector<uint32_t> psr;   // successive _kiln_getpsr results; the last one repeats
  std::size_t psr_reads = 0;
  int busy_polls = 0;          // "not ready" status reads before each ready one
  int agga_polls = 0;          // AGGA-4 reads that stay at the buffer before passing it
  int pending = 0;             // busy reads left for this character
  bool fresh = true;
  std::function<int(uint32_t src, uint32_t dst)> decode; // Decode's effect and status
  bool unaligned_buffer = false; // an address handed over was not word-aligned
};

extern bus_t bus;

// The words that "dump.s" would hold.
struct host_sectype {
  uint32_t paddr, raddr, len, comp;
  char name[16];
};
static_assert(sizeof(host_sectype) == 32);

extern "C" {
extern unsigned int freq, bmsg, _iserc32, _agga4, _mp;
extern unsigned int _uaddr[16], _entry[16];
extern char configmsg[512], filename[128];
extern host_sectype sections[34];

void putsx(const char *s);
void puthex(unsigned int h);
void mmov(unsigned int *raddr, unsigned int *paddr, int len);
void clean(unsigned int *paddr, int len);
void __main(void);
}

constexpr uint32_t erc32_mec = 0x01F80000;
constexpr uint32_t koru3_uart = 0x80000100;
constexpr uint32_t koru2_uart = 0x80000070;

// Clears the log, the memory areas, the configuration words and the table.
void reset_bus();

// Places a zeroed memory area of `bytes` at target address `addr` and returns
// its host words. Reads and writes inside it go to memory, not to the log.
uint32_t *place(uint32_t addr, std::size_t bytes);

// Bytes stored to the data register `data` (ERC32 and KORU UARTs), and the
// bytes handed over to the AGGA-4 UART at `base` (the byte at each address
// stored to base + 0x0).
std::string sent(uint32_t data);
std::string handed(uint32_t base);

// Logged events of one kind (memory reads and mmov/clean stores are not logged).
std::size_t count(event::kind_t kind);

// Adds a record to the section table (the end mark follows it).
void add_section(uint32_t paddr, uint32_t raddr, uint32_t len, uint32_t comp, const char *name);

// Runs a loader's main until it transfers; returns the entry address.
uint32_t run_loader(int (*main_fn)(void));
