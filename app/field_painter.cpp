/*
 * Paints a frame as one bitmap of dots with black rectangles around it, and supplies the shapes
 * those dots are made of. Paint has the raster draw the particles, then copies its pixels to the
 * target. When the raster meets a new clip it calls back to EllipseShapes, which draws one ellipse
 * off screen and turns its pixels into marks.
 */
#include "field_painter.h"

#include <algorithm>

#include <wx/bitmap.h>
#include <wx/dc.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/image.h>

namespace
{
// Used only for learning shapes. They must differ from each other and from the black background,
// because Shape tells the marks apart by exact colour.
const wxColour kPen(100, 50, 25);
const wxColour kBrush(200, 100, 50);

bool Is(const wxImage& image, int x, int y, const wxColour& colour)
{
    return image.GetRed(x, y) == colour.Red() && image.GetGreen(x, y) == colour.Green() &&
           image.GetBlue(x, y) == colour.Blue();
}
}

// The raster is given a reference to m_shapes, which is declared before it and so is built first
// and destroyed last.
FieldPainter::FieldPainter() : m_raster(m_shapes)
{
}

void FieldPainter::Paint(wxDC& target, int width, int height, const std::vector<LiveParticle>& particles)
{
    if (width <= 0 || height <= 0)
        return;
    m_raster.Draw(width, height, particles);
    const wxRect image(m_raster.Left(), m_raster.Top(), m_raster.Width(), m_raster.Height());
    target.SetPen(*wxTRANSPARENT_PEN);
    target.SetBrush(*wxBLACK_BRUSH);
    if (image.IsEmpty())
    {
        target.DrawRectangle(0, 0, width, height);
        return;
    }
    // Black above and below the image, and to its left and right.
    target.DrawRectangle(0, 0, width, image.GetTop());
    // GetBottom and GetRight name the last pixel inside, hence the ones: for height 100 and an
    // image ending at row 89, this fills 10 rows from row 90.
    target.DrawRectangle(0, image.GetBottom() + 1, width, height - image.GetBottom() - 1);
    target.DrawRectangle(0, image.GetTop(), image.GetLeft(), image.GetHeight());
    target.DrawRectangle(image.GetRight() + 1, image.GetTop(), width - image.GetRight() - 1, image.GetHeight());
    // The image borrows the raster's pixels; the bitmap is its one copy.
    const wxImage pixels(image.GetWidth(), image.GetHeight(), m_raster.Pixels(), true);
    const wxBitmap bitmap(pixels);
    target.DrawBitmap(bitmap, image.GetLeft(), image.GetTop(), false);
}

wxRect FieldPainter::FieldArea(int width, int height)
{
    // The two extreme dots give opposite corners of the area. The corner points are inclusive,
    // hence the -1 below.
    const Dot highest = DotOf(LiveParticle{ParticleField::kLeftmostColumn, ParticleField::kHighestHeight, Rgb{}}, height);
    const Dot lowest = DotOf(LiveParticle{ParticleField::kRightmostColumn, ParticleField::kLowestHeight, Rgb{}}, height);
    const wxRect dots(wxPoint(highest.left, highest.top),
                      wxPoint(lowest.left + kDotPixels - 1, lowest.top + kDotPixels - 1));
    return dots.Intersect(wxRect(0, 0, std::max(0, width), std::max(0, height)));
}

DotShape EllipseShapes::Shape(const DotClip& clip)
{
    const int width = clip.endColumn - clip.firstColumn;
    const int height = clip.endRow - clip.firstRow;
    wxBitmap bitmap(width, height);
    {
        // The inner scope ends the memory DC, releasing the bitmap before its pixels are read.
        wxMemoryDC memory(bitmap);
        memory.SetBackground(*wxBLACK_BRUSH);
        memory.Clear();
        if (wxGraphicsContext* graphics = memory.GetGraphicsContext())
            graphics->SetAntialiasMode(wxANTIALIAS_NONE);
        memory.SetPen(wxPen(kPen, 1, wxPENSTYLE_SOLID));
        memory.SetBrush(wxBrush(kBrush, wxBRUSHSTYLE_SOLID));
        // Shifted so that the clip's first pixel lands at 0, 0: with firstColumn 2, image column 0
        // shows dot column 2.
        memory.DrawEllipse(-clip.firstColumn, -clip.firstRow, kDotSize, kDotSize);
    }
    const wxImage image = bitmap.ConvertToImage();
    DotShape shape;
    for (int row = 0; row < kDotPixels; ++row)
    {
        for (int column = 0; column < kDotPixels; ++column)
        {
            char& mark = shape[row][column];
            // Stays blank outside the clip and where neither colour is found; DrawDot leaves such
            // pixels untouched.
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
