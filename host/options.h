// The option step: turns command-line words into the configuration model, and
// the checks that keep the model within what the rest of the tool can hold.
#pragma once

#include "ownfiles.h"

#include <cstdint>
#include <string_view>

// Sets the processor flags and compression from every word that is exactly
// "-nocomp", "-koru3", "-koru2", "-erc32" or "-agga4", wherever it stands.
void prescan(int argc, char **argv);

// Applies the option word at argv[i] with its values, which it records in the
// run's values; returns the position of the next word for the walk.
int option_step(int argc, char **argv, int i);

// What the walk of this command line will take for the files of the run
// (output name, input files, option values, the options that add files of
// its own), found before the walk and without applying any option, and every
// word of the line that may name a file. Where the walk would refuse a list
// count or value, the preview ends as the walk would: the walk takes no value
// past that word, and it and the later words that could name files are among
// the words.
run_files preview_walk(int argc, char **argv);

// Converts a numeric option value (decimal, 0x hexadecimal, 0 octal, optional
// sign) to its low 32 bits; ends the run with status 1 on a bad value.
uint32_t parsevaluestr(const char *valuestr);

// Converts a real option value; never fails (0.0 for text that is no number).
double parsereal(const char *valuestr);

// Refuses option values outside what the register computation can handle
// that can only be judged after the walk (the baud rate depends on the
// processor branch; a list count may be set again by a later option).
void check_limits();

// The last value word given with a one-value option, as written ("" for an
// option without values that was given); nullptr when the option was not
// given (or given as the last word, without its value).
const char *given_value(std::string_view option);

