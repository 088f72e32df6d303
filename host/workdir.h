// Runs that share a working directory take turns. Every run writes its
// generated sources, scripts and check-byte temporaries under fixed names in
// the working directory, so a second run there waits until the first has
// ended. The turn is a lock on a file of the tool's own in that directory,
// never on the directory itself, which other tools lock too (flock(1) around
// a build, a compiler wrapper). Runs of different users take turns on that
// one file. The run that holds the turn removes the file as it ends; one that
// a killed run left behind, or that the run could not remove, is taken by
// the next run. Only a file of the tool's own kind is ever changed or removed.
// A run whose lock file was removed while it worked has lost its turn: it
// finds that out before each step and ends without a word of success.
#pragma once

// The lock file, in the working directory.
inline constexpr const char lockname[] = ".kilnforge2.lock";

// Takes the turn in the working directory and keeps it until the run ends.
// While another run holds it, says once on the error stream that this run
// waits, and waits. Where nothing stands at the name and no file can be made
// there, or the file system gives no locks, the run goes on without a turn;
// where something stands there that gives no turn, the run ends with status 1.
void hold_working_directory();

// Whether the run has lost the turn it took: the lock name no longer reaches
// the file it locked (someone removed it, and another run may have made its
// own there since). A run without a turn never loses one.
bool turn_lost();

// Ends the run with status 1 where the turn was lost, before the run writes,
// removes or starts anything more, or says "Success!": what stands under the
// run's fixed names may be another run's work now.
void keep_turn();

// Removes the lock file, when it is still the one this run holds, and lets
// the turn go. Every end of the run comes here.
void release_working_directory();
