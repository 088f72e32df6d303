// Check-byte images for PROMs with 8-bit EDAC.
#pragma once

#include <string>

// Makes the check-byte image `out`; `quarter` places the check bytes at three
// quarters of the PROM ("-bch8q") instead of its top ("-bch8").
void make_bch8(const std::string &out, bool quarter);
