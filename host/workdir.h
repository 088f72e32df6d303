// Runs that share a working directory take turns. Every run writes its
// generated sources, scripts and check-byte temporaries under fixed names in
// the working directory, so a second run there waits until the first has
// ended. The hold is a lock on the directory itself: it goes with the process
// however that ends, no command the run starts holds it, and it leaves no file
// behind.
#pragma once

// Holds the working directory until the process ends. While another run
// holds it, says once on the error stream that this run waits, and waits.
// Where the directory cannot be opened or the file system has no such lock,
// the run goes on without one.
void hold_working_directory();
