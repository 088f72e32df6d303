// Placeholder until this module lands.
#include "link.h"
#include "notyet.h"

NOT_YET(void choose_multidir())
NOT_YET(void link_image())
NOT_YET(void remove_temporaries())
