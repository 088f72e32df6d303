// The one configuration model and run state of the process.
#include "config.h"

config cfg;
runstate run;

void reset_model() {
  cfg = config{};
  run = runstate{};
}
