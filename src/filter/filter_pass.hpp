#pragma once

#include "state/failure.hpp"

// A thread count that suits the picture and the machine.
unsigned filterThreadCount(int width, int height);

// The processing steps, in the order the driver runs them.

// Fills filteredPixels from colorPixels and indexMap: a frame of `step`
// pixels (2 for pictures doubled in width, else 1) is copied, every other
// pixel is blended. The rows are shared out among `threadCount` threads; the
// result does not depend on it.
Failure filterImage(unsigned threadCount);
void copyFilteredResult();
