/*
 * Has the raster draw the dots, then copies that image row by row to its place in a black picture
 * of the whole client area.
 */
#include "picture/client_picture.h"

#include <algorithm>
#include <cstring>

// The raster keeps a reference to m_shapes, so m_shapes must stay declared before it.
ClientPicture::ClientPicture() : m_raster(m_shapes)
{
}

// The raster's image covers only the dots; the rest is black, as the
// window's painter fills it.
const std::vector<unsigned char>& ClientPicture::Paint(int width, int height,
                                                       const std::vector<LiveParticle>& particles)
{
    width = std::max(1, width);
    height = std::max(1, height);
    m_raster.Draw(width, height, particles);
    const size_t rowBytes = 3 * static_cast<size_t>(width);
    // Blackens every pixel on each call, so nothing of the last picture shows around the new
    // image.
    m_rgb.assign(rowBytes * static_cast<size_t>(height), 0);
    const size_t imageRowBytes = 3 * static_cast<size_t>(m_raster.Width());
    for (int row = 0; row < m_raster.Height(); ++row)
    {
        std::memcpy(&m_rgb[rowBytes * static_cast<size_t>(m_raster.Top() + row) + 3 * static_cast<size_t>(m_raster.Left())],
                    m_raster.Pixels() + imageRowBytes * static_cast<size_t>(row), imageRowBytes);
    }
    return m_rgb;
}
