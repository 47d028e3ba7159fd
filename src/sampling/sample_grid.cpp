/*
 * Supplies a constant jitter: with N = 2, samples fall at 0.25 and 0.75.
 */
#include "sampling/sample_grid.h"

float cellCentre(void*) { return 0.5f; }
