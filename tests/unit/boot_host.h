/* Host build of the boot objects: the device accesses, address conversions,
   poll pause and transfer of boot/kilnhw.h, routed to the recording stand-in
   of the unit tests (boot_bus.cc). Target addresses stay 32-bit numbers; the
   stand-in maps them to host memory where a test has placed some. */
#ifndef BOOT_HOST_H
#define BOOT_HOST_H

#ifdef __cplusplus
extern "C" {
#endif
unsigned int kiln_host_rd32(unsigned int addr);
void kiln_host_wr32(unsigned int addr, unsigned int value);
void *kiln_host_ptr(unsigned int addr);
unsigned int kiln_host_addr(volatile void *p);
void kiln_host_pause(void);
__attribute__((noreturn)) void kiln_host_transfer(unsigned int entry);
#ifdef __cplusplus
}
#endif

#define KILN_RD32(a) kiln_host_rd32(a)
#define KILN_WR32(a, v) kiln_host_wr32((a), (unsigned int)(v))
#define KILN_PTR(a) kiln_host_ptr(a)
#define KILN_ADDR(p) kiln_host_addr(p)
#define KILN_ERC32_BASE 0x01F80000u
#define KILN_PAUSE() kiln_host_pause()
#define kiln_transfer(entry) kiln_host_transfer(entry)

#endif
