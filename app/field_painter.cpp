#include "field_painter.h"

#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/wx.h>

namespace
{
wxColour Halved(Rgb c)
{
    return wxColour(c.red >> 1, c.green >> 1, c.blue >> 1);
}

void DrawDots(wxDC& dc, const std::vector<Dot>& dots)
{
    wxPen pen(*wxBLACK, 1, wxPENSTYLE_SOLID);
    wxBrush brush(*wxBLACK, wxBRUSHSTYLE_SOLID);
    for (const Dot& dot : dots)
    {
        pen.SetColour(Halved(dot.colour));
        brush.SetColour(wxColour(dot.colour.red, dot.colour.green, dot.colour.blue));
        dc.SetPen(pen);
        dc.SetBrush(brush);
        dc.DrawEllipse(dot.left, dot.top, ParticleField::kDotSize, ParticleField::kDotSize);
    }
}
}

void PaintField(wxDC& target, int width, int height, const std::vector<Dot>& dots)
{
    if (width <= 0 || height <= 0)
        return;
    wxBitmap image(width, height);
    wxMemoryDC memory(image);
    // A new bitmap's contents are undefined on some platforms: start from black.
    memory.SetBackground(*wxBLACK_BRUSH);
    memory.Clear();
    // Crisp pixels, as a plain raster device draws them: a 6 x 6 dot blurred
    // by antialiasing would be little more than a smudge.
    if (wxGraphicsContext* graphics = memory.GetGraphicsContext())
        graphics->SetAntialiasMode(wxANTIALIAS_NONE);
    DrawDots(memory, dots);
    target.Blit(0, 0, width, height, &memory, 0, 0);
}
