// The version text shown in the banners of the tool and of the boot loader.
// KILN_VERSION comes from the build, one definition for both.
#pragma once

#ifndef KILN_VERSION
#error "KILN_VERSION must be defined by the build"
#endif
