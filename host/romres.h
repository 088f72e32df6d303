// The second pass of a ROM-resident image.
#pragma once

void romres_pass();
