#ifndef CORVALEN_APP_FIELD_PAINTER_H
#define CORVALEN_APP_FIELD_PAINTER_H

#include "picture/dot_raster.h"
#include "field/particle_field.h"

#include <vector>

#include <wx/gdicmn.h>

class wxDC;

// The shapes of dots as the device context draws them: each learnt by
// drawing a 6 x 6 ellipse, one-pixel pen, brush, no antialiasing, into an
// image as large as the visible part of the dot.
class EllipseShapes : public DotShapeSource
{
public:
    DotShape Shape(const DotClip& clip) override;
};

// Draws the window's frames: an all-black client area of width x height
// with every live particle's dot on it. A dot looks as GTK draws a 6 x 6
// ellipse with a one-pixel pen in the halved colour, the brush in the colour
// and no antialiasing; but drawing thousands of dots through the device
// context, about 10 us each, cannot keep up, so the dots are set pixel by
// pixel into a raw image that becomes one bitmap per frame. The pixels of
// each dot are learnt from DrawEllipse itself, once per shape. The image
// spans only the dots; the rest of the client area is filled black around
// it, which costs next to nothing where the target clips it away: a window
// that repaints only FieldArea draws a frame at the same cost whatever its
// size.
class FieldPainter
{
public:
    FieldPainter();
    FieldPainter(const FieldPainter&) = delete;
    FieldPainter& operator=(const FieldPainter&) = delete;

    // An empty client area draws nothing.
    void Paint(wxDC& target, int width, int height, const std::vector<LiveParticle>& particles);

    // The part of a client area of width x height that a particle field's
    // dots can ever touch (ParticleField's bounds), empty for an empty
    // client area: between two frames only this part changes.
    static wxRect FieldArea(int width, int height);

private:
    EllipseShapes m_shapes;
    DotRaster m_raster;
};

#endif
