/*
 * Draws particles as dots into a black buffer of three bytes per pixel. Each dot is clipped to the
 * buffer, the clip selects a shape, and the shape's marks are set in the particle's colours. A
 * shape is asked of the source once per clip and kept. Later particles overwrite earlier ones
 * where they overlap.
 */
#include "dot_raster.h"

#include <algorithm>
#include <cstring>

namespace
{
const int kClips = kDotPixels * kDotPixels * kDotPixels * kDotPixels;

// Takes the four bounds as digits in base kDotPixels. End bounds start at 1 in a visible clip,
// hence the two subtractions. An empty clip could fall outside the table, so DrawDot rejects those
// first.
int ClipIndex(const DotClip& clip)
{
    return ((clip.firstColumn * kDotPixels + clip.endColumn - 1) * kDotPixels + clip.firstRow) * kDotPixels +
           clip.endRow - 1;
}

void Put(unsigned char* pixel, Rgb colour)
{
    pixel[0] = colour.red;
    pixel[1] = colour.green;
    pixel[2] = colour.blue;
}
}

DotRaster::DotRaster(DotShapeSource& shapes) : m_source(shapes), m_shapes(kClips), m_known(kClips, false)
{
}

void DotRaster::Draw(int width, int height, const std::vector<LiveParticle>& particles)
{
    m_width = width;
    m_height = height;
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    if (m_pixels.size() != bytes)
        m_pixels.assign(bytes, 0);
    else
        std::memset(m_pixels.data(), 0, bytes);
    for (const LiveParticle& particle : particles)
        DrawDot(DotOf(particle, height));
}

const DotShape& DotRaster::ShapeFor(const DotClip& clip)
{
    const int index = ClipIndex(clip);
    if (!m_known[index])
    {
        m_shapes[index] = m_source.Shape(clip);
        m_known[index] = true;
    }
    return m_shapes[index];
}

void DotRaster::DrawDot(const Dot& dot)
{
    // Bounds count from the dot's own corner: with left at -2 the first visible column is 2.
    const DotClip clip{std::max(0, -dot.left), std::min(kDotPixels, m_width - dot.left), std::max(0, -dot.top),
                       std::min(kDotPixels, m_height - dot.top)};
    if (clip.firstColumn >= clip.endColumn || clip.firstRow >= clip.endRow)
        return;
    const DotShape& shape = ShapeFor(clip);
    const Rgb fill = dot.colour;
    // Halved by shifting, rounding down: 200, 100, 51 gives 100, 50, 25.
    const Rgb pen{static_cast<unsigned char>(fill.red >> 1), static_cast<unsigned char>(fill.green >> 1),
                  static_cast<unsigned char>(fill.blue >> 1)};
    for (int row = clip.firstRow; row < clip.endRow; ++row)
    {
        unsigned char* line =
            m_pixels.data() + (static_cast<size_t>(dot.top + row) * static_cast<size_t>(m_width) + dot.left) * 3;
        for (int column = clip.firstColumn; column < clip.endColumn; ++column)
        {
            const char mark = shape[row][column];
            if (mark == '#')
                Put(line + 3 * column, fill);
            else if (mark == 'o')
                Put(line + 3 * column, pen);
        }
    }
}
