// The recording stand-in of boot_bus.h: the device and memory accesses of the
// boot objects' host build, and the outside routines they call.
#include "boot_bus.h"

#include "boot_host.h"

#include <csetjmp>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <memory>

bus_t bus;

extern "C" {
unsigned int freq, bmsg, _iserc32, _agga4, _mp;
unsigned int _uaddr[16], _entry[16];
char configmsg[512], filename[128];
host_sectype sections[34];
}

namespace {

struct area {
  uint32_t base;
  std::vector<uint32_t> words;
  bool holds(uint32_t a) const { return a >= base && a - base < words.size() * 4; }
};
std::vector<std::unique_ptr<area>> areas;

// Host objects outside the placed areas (a stack buffer handed to a UART) get
// an address of their own in an otherwise unused window.
std::map<uintptr_t, uint32_t> adhoc;
constexpr uint32_t adhoc_base = 0x7FF00000;

std::jmp_buf back;
uint32_t entry_taken;

area *find(uint32_t a) {
  for (auto &r : areas)
    if (r->holds(a))
      return r.get();
  return nullptr;
}

void log(event e) { bus.log.push_back(e); }

// Host memory at a target address: a placed area or a mapped host object.
void *lookup(uint32_t addr) {
  if (area *r = find(addr))
    return reinterpret_cast<unsigned char *>(r->words.data()) + (addr - r->base);
  for (const auto &[p, a] : adhoc)
    if (a == addr)
      return reinterpret_cast<void *>(p);
  return nullptr;
}

} // namespace

void reset_bus() {
  bus = bus_t{};
  bus.psr = {0xF3000000};
  bus.decode = [](uint32_t, uint32_t) { return 0; };
  areas.clear();
  adhoc.clear();
  freq = bmsg = _iserc32 = _agga4 = _mp = 0;
  std::memset(_uaddr, 0, sizeof _uaddr);
  std::memset(_entry, 0, sizeof _entry);
  _uaddr[0] = koru3_uart;
  std::memset(configmsg, 0, sizeof configmsg);
  std::memset(filename, 0, sizeof filename);
  std::memset(sections, 0, sizeof sections);
}

uint32_t *place(uint32_t addr, std::size_t bytes) {
  auto r = std::make_unique<area>();
  r->base = addr;
  r->words.assign((bytes + 3) / 4, 0);
  uint32_t *p = r->words.data();
  areas.push_back(std::move(r));
  return p;
}

std::string sent(uint32_t data) {
  std::string s;
  for (const auto &e : bus.log)
    if (e.kind == event::wr && e.addr == data)
      s += static_cast<char>(e.value);
  return s;
}

std::string handed(uint32_t base) {
  std::string s;
  for (const auto &e : bus.log)
    if (e.kind == event::wr && e.addr == base && e.byte_at >= 0)
      s += static_cast<char>(e.byte_at);
  return s;
}

std::size_t count(event::kind_t kind) {
  std::size_t n = 0;
  for (const auto &e : bus.log)
    n += e.kind == kind;
  return n;
}

void add_section(uint32_t paddr, uint32_t raddr, uint32_t len, uint32_t comp, const char *name) {
  int n = 0;
  while (sections[n].paddr || sections[n].raddr || sections[n].len || sections[n].name[0])
    ++n;
  ASSERT_LT(n, 33);
  host_sectype &s = sections[n];
  s.paddr = paddr;
  s.raddr = raddr;
  s.len = len;
  s.comp = comp;
  std::strncpy(s.name, name, 15);
}

uint32_t run_loader(int (*main_fn)(void)) {
  if (setjmp(back) == 0) {
    main_fn();
    ADD_FAILURE() << "the loader's main returned";
    return 0;
  }
  return entry_taken;
}

extern "C" {

unsigned int kiln_host_rd32(unsigned int addr) {
  if (area *r = find(addr))
    return r->words[(addr - r->base) / 4];
  bool status = addr == erc32_mec + 0xE8 || (addr & 0xF) == 0x4;
  if (bus.fresh) { // the first poll for a character
    bus.pending = status ? bus.busy_polls : bus.agga_polls;
    bus.fresh = false;
  }
  bool busy = bus.pending > 0;
  uint32_t v = 0;
  if (status) {
    // UART status: only bit 2 counts, so every other bit is set while busy.
    v = busy ? ~0x4u : 0x4u;
  } else if ((addr & 0xF) == 0x8) {
    // AGGA-4: the UART's read position; it stays at the handed address while
    // busy and passes it by one byte once done.
    for (auto it = bus.log.rbegin(); it != bus.log.rend(); ++it)
      if (it->kind == event::wr && it->addr == addr - 4) {
        v = it->value + (busy ? 0 : 1);
        break;
      }
  }
  if (busy)
    --bus.pending;
  log({event::rd, addr, v});
  return v;
}

void kiln_host_wr32(unsigned int addr, unsigned int value) {
  if (area *r = find(addr)) {
    r->words[(addr - r->base) / 4] = value;
    log({event::wr, addr, value});
    return;
  }
  event e{event::wr, addr, value};
  if (const void *p = lookup(value))
    e.byte_at = *static_cast<const volatile unsigned char *>(p);
  log(e);
  bus.fresh = true; // the next poll is for the next character
}

void *kiln_host_ptr(unsigned int addr) {
  void *p = lookup(addr);
  if (!p)
    ADD_FAILURE() << "the loader used target address 0x" << std::hex << addr
                  << " where no memory was placed";
  return p;
}

unsigned int kiln_host_addr(volatile void *vp) {
  auto p = reinterpret_cast<uintptr_t>(const_cast<void *>(vp));
  for (auto &r : areas) {
    auto lo = reinterpret_cast<uintptr_t>(r->words.data());
    if (p >= lo && p < lo + r->words.size() * 4)
      return r->base + static_cast<uint32_t>(p - lo);
  }
  if (p % 4 != 0)
    bus.unaligned_buffer = true;
  auto [it, fresh] = adhoc.try_emplace(p, adhoc_base + 16 * static_cast<uint32_t>(adhoc.size()));
  return it->second;
}

void kiln_host_pause(void) { log({event::pause}); }

void kiln_host_transfer(unsigned int entry) {
  log({event::transfer, entry});
  entry_taken = entry;
  std::longjmp(back, 1);
}

unsigned int _kiln_getpsr(void) {
  uint32_t v = bus.psr[std::min(bus.psr_reads, bus.psr.size() - 1)];
  ++bus.psr_reads;
  log({event::getpsr, 0, v});
  return v;
}

int Decode(unsigned char *src, unsigned char *dst) {
  uint32_t s = kiln_host_addr(src), d = kiln_host_addr(dst);
  log({event::decode, s, d});
  return bus.decode(s, d);
}

int _kiln_mp(void) {
  log({event::mp});
  return 0;
}

} // extern "C"
