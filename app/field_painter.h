#ifndef CORVALEN_APP_FIELD_PAINTER_H
#define CORVALEN_APP_FIELD_PAINTER_H

#include "dot_raster.h"
#include "field/particle_field.h"

#include <vector>

class wxDC;

// The shapes of dots as the device context draws them: each learnt by
// drawing a 6 x 6 ellipse, one-pixel pen, brush, no antialiasing, into an
// image as large as the visible part of the dot.
class EllipseShapes : public DotShapeSource
{
public:
    DotShape Shape(const DotClip& clip) override;
};

// Draws the window's frames: an all-black image of width x height with every
// live particle's dot on it, copied to the target at (0, 0). A dot looks as
// GTK draws a 6 x 6 ellipse with a one-pixel pen in the halved colour, the
// brush in the colour and no antialiasing; but drawing thousands of dots
// through the device context, about 10 us each, cannot keep up, so the dots
// are set pixel by pixel into a raw image that becomes one bitmap per frame.
// The pixels of each dot are learnt from DrawEllipse itself, once per shape.
class FieldPainter
{
public:
    FieldPainter();
    FieldPainter(const FieldPainter&) = delete;
    FieldPainter& operator=(const FieldPainter&) = delete;

    // An empty client area draws nothing.
    void Paint(wxDC& target, int width, int height, const std::vector<LiveParticle>& particles);

private:
    EllipseShapes m_shapes;
    DotRaster m_raster;
};

#endif
