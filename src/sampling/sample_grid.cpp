#include "sampling/sample_grid.h"

#include "sampling/light_frame.h"

float cellCentre(void*) { return 0.5f; }
