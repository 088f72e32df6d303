// Placeholder until this module lands.
#include "options.h"
#include "usage.h"
#include "notyet.h"

// Parameters stay unnamed here, so whatever body NOT_YET supplies cannot refer to any of them.
NOT_YET(void prescan(int, char **))
NOT_YET(int option_step(int, char **, int))
NOT_YET(uint32_t parsevaluestr(const char *))
NOT_YET(double parsereal(const char *))
NOT_YET(void check_limits())
NOT_YET(void check_flist_limit())
NOT_YET(void usage(const char *))
