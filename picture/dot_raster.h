#ifndef CORVALEN_PICTURE_DOT_RASTER_H
#define CORVALEN_PICTURE_DOT_RASTER_H

#include "field/particle_field.h"

#include <array>
#include <vector>

// A particle is drawn as a 6 x 6 circle centred on it: its box starts 3
// pixels left of the particle's column and 3 pixels above its height, which
// counts up from the client area's bottom edge.
const int kDotSize = 6;
const int kDotOffset = 3;

// A dot covers 7 x 7 pixels from the corner of its 6 x 6 box: the one-pixel
// pen is stroked half a pixel outside the box.
const int kDotPixels = 7;

// One particle's dot: the top-left corner of its box, in client pixels, and
// its fill colour (the outline is the fill halved).
struct Dot
{
    int left;
    int top;
    Rgb colour;
};

// Where the particle's dot lies in a client area clientHeight pixels high.
inline Dot DotOf(const LiveParticle& particle, int clientHeight)
{
    return Dot{particle.column - kDotOffset, clientHeight - particle.height - kDotOffset, particle.colour};
}

// Which part of a dot lies inside the image, in the dot's own pixels:
// columns [firstColumn, endColumn) and rows [firstRow, endRow).
struct DotClip
{
    int firstColumn;
    int endColumn;
    int firstRow;
    int endRow;
};

// How a dot looks: ' ' untouched, 'o' pen (the halved colour), '#' brush.
using DotShape = std::array<std::array<char, kDotPixels>, kDotPixels>;

// Where the raster learns the shapes. GTK's DrawEllipse does not merely cut
// a dot that crosses the image's edge: the pixels it sets depend on which
// part of the dot is inside. They depend on nothing else, so each shape is
// learnt once, when it is first needed.
class DotShapeSource
{
public:
    virtual ~DotShapeSource() = default;
    // The shape of a dot clipped to `clip`; cells outside it are ignored.
    virtual DotShape Shape(const DotClip& clip) = 0;
};

// One picture of the field as raw 8-bit RGB pixels, row by row, for the part
// of a client area that the dots cover: black, with every particle's dot on
// it, later dots over earlier ones. The rest of the client area is black.
// Plain code, no window.
class DotRaster
{
public:
    explicit DotRaster(DotShapeSource& shapes);

    // Draws the picture of a client area clientWidth x clientHeight (neither
    // below 1): the image is the smallest rectangle that holds every dot's
    // visible part, empty when no dot is visible.
    void Draw(int clientWidth, int clientHeight, const std::vector<LiveParticle>& particles);

    // Where the image lies in the client area.
    int Left() const { return m_left; }
    int Top() const { return m_top; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    unsigned char* Pixels() { return m_pixels.data(); }
    const unsigned char* Pixels() const { return m_pixels.data(); }

private:
    // A learnt shape as the cells it sets, row by row: the offset of the
    // cell's pixel from the dot's top-left pixel in a row of `width` pixels,
    // and whether it takes the brush or the pen.
    struct Cell
    {
        int row;
        int column;
        bool brush;
    };
    struct Cells
    {
        int count = 0;
        Cell cell[kDotPixels * kDotPixels];
    };

    DotClip ClipOf(const Dot& dot) const;
    void Cover(const std::vector<LiveParticle>& particles);
    void DrawDot(const Dot& dot);
    const Cells& CellsFor(const DotClip& clip);

    DotShapeSource& m_source;
    // Learnt shapes, indexed by the clip; 7 possible values of each bound.
    std::vector<Cells> m_shapes;
    std::vector<bool> m_known;
    int m_clientWidth = 0;
    int m_clientHeight = 0;
    int m_left = 0;
    int m_top = 0;
    int m_width = 0;
    int m_height = 0;
    std::vector<unsigned char> m_pixels;
};

#endif
