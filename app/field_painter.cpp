#include "field_painter.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/image.h>

namespace
{
const wxColour kPen(100, 50, 25);
const wxColour kBrush(200, 100, 50);

bool Is(const wxImage& image, int x, int y, const wxColour& colour)
{
    return image.GetRed(x, y) == colour.Red() && image.GetGreen(x, y) == colour.Green() &&
           image.GetBlue(x, y) == colour.Blue();
}
}

FieldPainter::FieldPainter() : m_raster(m_shapes)
{
}

void FieldPainter::Paint(wxDC& target, int width, int height, const std::vector<LiveParticle>& particles)
{
    if (width <= 0 || height <= 0)
        return;
    m_raster.Draw(width, height, particles);
    // The image borrows the raster's pixels; the bitmap is its one copy.
    const wxImage image(width, height, m_raster.Pixels(), true);
    const wxBitmap bitmap(image);
    target.DrawBitmap(bitmap, 0, 0, false);
}

DotShape EllipseShapes::Shape(const DotClip& clip)
{
    const int width = clip.endColumn - clip.firstColumn;
    const int height = clip.endRow - clip.firstRow;
    wxBitmap bitmap(width, height);
    {
        wxMemoryDC memory(bitmap);
        memory.SetBackground(*wxBLACK_BRUSH);
        memory.Clear();
        if (wxGraphicsContext* graphics = memory.GetGraphicsContext())
            graphics->SetAntialiasMode(wxANTIALIAS_NONE);
        memory.SetPen(wxPen(kPen, 1, wxPENSTYLE_SOLID));
        memory.SetBrush(wxBrush(kBrush, wxBRUSHSTYLE_SOLID));
        memory.DrawEllipse(-clip.firstColumn, -clip.firstRow, kDotSize, kDotSize);
    }
    const wxImage image = bitmap.ConvertToImage();
    DotShape shape;
    for (int row = 0; row < kDotPixels; ++row)
    {
        for (int column = 0; column < kDotPixels; ++column)
        {
            char& mark = shape[row][column];
            mark = ' ';
            const int x = column - clip.firstColumn;
            const int y = row - clip.firstRow;
            if (x < 0 || x >= width || y < 0 || y >= height)
                continue;
            if (Is(image, x, y, kBrush))
                mark = '#';
            else if (Is(image, x, y, kPen))
                mark = 'o';
        }
    }
    return shape;
}
