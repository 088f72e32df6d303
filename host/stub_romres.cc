// Placeholder until this module lands.
#include "romres.h"
#include "bch.h"
#include "notyet.h"

NOT_YET(void romres_pass())
NOT_YET(void make_bch8(const std::string &, bool))
NOT_YET(void romres_section(unsigned char *, uint32_t, int32_t, const char *))
