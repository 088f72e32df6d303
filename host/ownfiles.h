// The files a run uses under names of its own (its generated sources and
// scripts, the check-byte temporaries, its lock file) or reads as its input,
// and the checks that no image the run writes lands on one of them and that
// no input is a file the run writes or removes. Names are compared by the
// file they reach, not by their spelling.
#pragma once

#include <string>
#include <vector>

// What decides which files a run writes and reads besides its image.
struct run_files {
  std::string ofile = "prom.out";
  std::vector<std::string> inputs;
  // The values the walk takes for options, whatever they begin with. Often a
  // miscounted input, each may name a file, and the run goes on past it to
  // write every file of its own.
  std::vector<std::string> values;
  // Every word of the line that may name a file: each that does not begin
  // with "-", and each value. Whatever the walk takes them for, and wherever
  // it ends, the first generated source and the lock file are made while
  // they stand.
  std::vector<std::string> words;
  bool bch8 = false;  // "-bch8" given
  bool bch8q = false; // "-bch8q" given
  bool dump = false;  // "-dump": the check-byte step keeps copies
  bool koru = true;   // false for ERC32, which gets no check-byte image
  bool resident = false;
  bool sparckoru0 = false; // with `resident`: the linker script is rewritten
};

// Whether the names `a` and `b` reach one file: the same directory and name
// once links are followed, or, where both exist, the same file.
bool same_file(const std::string &a, const std::string &b);

// Ends the run with status 1 when the image that "-o" names, or an image
// named after it, would be written over a file that the run itself uses
// ("ERROR: -o <value>: ..." on the error stream), or when an input file or
// a value is one that the run writes or removes under a name of its own, or
// any word that may name a file is one that it writes before it can end.
void refuse_own_output(const run_files &f);

// Ends the run with status 1 when one of `inputs` reaches one of `files`,
// which the run writes or removes: "ERROR: input file <input>: it reaches
// <file>, which the run itself writes or removes" on the error stream.
void refuse_overwritten_inputs(const std::vector<std::string> &inputs,
                               const std::vector<std::string> &files);

// The files of this run as the walk has settled them.
run_files current_run_files();
