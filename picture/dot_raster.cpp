/*
 * Draws dots into an image just large enough for their visible parts. Draw first has Cover fix the
 * image's place and size, then clears the pixels and draws each dot in the order given, so later
 * dots lie on top. Both passes cut a dot with the same ClipOf, which keeps every pixel set inside
 * the image. Shapes are asked of the source once per clip and kept as lists of cells.
 */
#include "picture/dot_raster.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace
{
const int kClips = kDotPixels * kDotPixels * kDotPixels * kDotPixels;

int ClipIndex(const DotClip& clip)
{
    // The four bounds are digits in base 7; the ends run from 1 to 7, hence the - 1. A whole dot
    // (0, 7, 0, 7) gets index 300. An empty clip has no valid index, so callers drop it first.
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

void DotRaster::Draw(int clientWidth, int clientHeight, const std::vector<LiveParticle>& particles)
{
    m_clientWidth = clientWidth;
    m_clientHeight = clientHeight;
    Cover(particles);
    const size_t bytes = static_cast<size_t>(m_width) * static_cast<size_t>(m_height) * 3;
    // The buffer only grows, so it may be longer than the image; Width and Height say how much
    // counts.
    if (m_pixels.size() < bytes)
        m_pixels.resize(bytes);
    if (bytes > 0)
        std::memset(m_pixels.data(), 0, bytes);
    for (const LiveParticle& particle : particles)
        DrawDot(DotOf(particle, clientHeight));
}

// The part of the client area that the dot's pixels fall in, in the dot's
// own pixels; empty when the dot is wholly outside.
DotClip DotRaster::ClipOf(const Dot& dot) const
{
    // In an area 348 wide, a dot at left -2 shows columns 2 to 6 and one at 346 shows columns 0
    // and 1. At 350 the end is -2, below the first column: nothing shows.
    return DotClip{std::max(0, -dot.left), std::min(kDotPixels, m_clientWidth - dot.left), std::max(0, -dot.top),
                   std::min(kDotPixels, m_clientHeight - dot.top)};
}

// The image: the smallest rectangle that holds the visible part of every dot.
void DotRaster::Cover(const std::vector<LiveParticle>& particles)
{
    // The bounds start inside out, so the first visible dot sets them all; if none is visible they
    // stay so and the size comes out as 0.
    int left = m_clientWidth;
    int top = m_clientHeight;
    int right = 0;
    int bottom = 0;
    for (const LiveParticle& particle : particles)
    {
        const Dot dot = DotOf(particle, m_clientHeight);
        const DotClip clip = ClipOf(dot);
        if (clip.firstColumn >= clip.endColumn || clip.firstRow >= clip.endRow)
            continue;
        left = std::min(left, dot.left + clip.firstColumn);
        right = std::max(right, dot.left + clip.endColumn);
        top = std::min(top, dot.top + clip.firstRow);
        bottom = std::max(bottom, dot.top + clip.endRow);
    }
    m_left = left < right ? left : 0;
    m_top = top < bottom ? top : 0;
    m_width = std::max(0, right - left);
    m_height = m_width > 0 ? bottom - top : 0;
}

const DotRaster::Cells& DotRaster::CellsFor(const DotClip& clip)
{
    const int index = ClipIndex(clip);
    Cells& cells = m_shapes[index];
    if (!m_known[index])
    {
        const DotShape shape = m_source.Shape(clip);
        for (int row = clip.firstRow; row < clip.endRow; ++row)
        {
            for (int column = clip.firstColumn; column < clip.endColumn; ++column)
            {
                // Only cells inside the clip are listed, so DrawDot needs no bounds check of its
                // own.
                if (shape[row][column] == '#' || shape[row][column] == 'o')
                    cells.cell[cells.count++] = Cell{row, column, shape[row][column] == '#'};
            }
        }
        m_known[index] = true;
    }
    return cells;
}

void DotRaster::DrawDot(const Dot& dot)
{
    const DotClip clip = ClipOf(dot);
    if (clip.firstColumn >= clip.endColumn || clip.firstRow >= clip.endRow)
        return;
    const Cells& cells = CellsFor(clip);
    const Rgb fill = dot.colour;
    const Rgb pen{static_cast<unsigned char>(fill.red >> 1), static_cast<unsigned char>(fill.green >> 1),
                  static_cast<unsigned char>(fill.blue >> 1)};
    // The dot's top-left pixel, in the image (outside it where the dot is
    // cut; only its visible cells are set).
    const std::ptrdiff_t corner = static_cast<std::ptrdiff_t>(dot.top - m_top) * m_width + (dot.left - m_left);
    for (int i = 0; i < cells.count; ++i)
    {
        const Cell& cell = cells.cell[i];
        // The corner can be negative, hence the signed type: with the image at 0, 0, a dot at left
        // -2, top 0 has corner -2, and its first visible column, 2, lands on pixel 0.
        const std::ptrdiff_t pixel = corner + static_cast<std::ptrdiff_t>(cell.row) * m_width + cell.column;
        Put(m_pixels.data() + 3 * pixel, cell.brush ? fill : pen);
    }
}
