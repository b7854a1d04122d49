#ifndef CORVALEN_PICTURE_RECORDED_DOT_SHAPES_H
#define CORVALEN_PICTURE_RECORDED_DOT_SHAPES_H

#include "picture/dot_raster.h"

// The dot shapes GTK's DrawEllipse gives the window on Debian 12, every
// clip of them, written down once (recorded_dot_shapes.inc): for painters
// that have no device context to learn them from, such as the web edition,
// which so paints exactly the window's pixels. The drawing tests check the
// record against GTK itself.
class RecordedDotShapes : public DotShapeSource
{
public:
    DotShape Shape(const DotClip& clip) override;
};

#endif
