// Placeholder until this module lands.
#include "bootparams.h"
#include "notyet.h"

NOT_YET(void write_config_words(FILE *))
NOT_YET(void write_boot_message(FILE *))
