// The usage text printed when the tool is started without arguments.
#pragma once

void usage(const char *progname);
