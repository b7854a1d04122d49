#ifndef CORVALEN_APP_FIELD_PAINTER_H
#define CORVALEN_APP_FIELD_PAINTER_H

#include "field/particle_field.h"

#include <vector>

class wxDC;

// Draws one frame: an all-black image of width x height with every dot on
// it, copied to target at (0, 0). An empty client area draws nothing.
void PaintField(wxDC& target, int width, int height, const std::vector<Dot>& dots);

#endif
