// Placeholder until this module lands.
#include "loaders.h"
#include "sections.h"
#include "notyet.h"

// The loader entry points declared in loaders.h come first, followed by the section writer's
// functions declared in sections.h.
NOT_YET(int32_t elf_load(const char *))
NOT_YET(uint32_t ldelf(FILE *, FILE *))
NOT_YET(uint32_t ldaout(FILE *, FILE *))
NOT_YET(int dumpsec(unsigned char *, uint32_t, int32_t, const char *, FILE *))
NOT_YET(void dump(const unsigned char *, int))
NOT_YET(void checkseci(int))
NOT_YET(void dumpsectable())
