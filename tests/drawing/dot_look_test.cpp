// The window draws its dots into a raw image; they must look exactly as the
// device context's own DrawEllipse draws them (6 x 6 box, one-pixel pen in
// the halved colour, brush in the colour, no antialiasing, on black, later
// dots over earlier ones). Both are drawn here, pixel for pixel compared.
#include "app/field_painter.h"

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/wx.h>

#include <random>
#include <string>
#include <vector>

namespace
{
// This background must differ from what the painters write. AnEmptyClientAreaDrawsNothing compares
// red alone, and there 90 is neither the dot's 200, its halved 100 nor black's 0.
const wxColour kUntouched(90, 91, 92);

// The drawing the raw image replaces, as the device context does it.
void PaintWithEllipses(wxDC& target, int width, int height, const std::vector<Dot>& dots)
{
    // Drawing goes to a bitmap of exactly the frame's size, so the bitmap's edges cut the
    // ellipses. Width and height must be positive here.
    wxBitmap image(width, height);
    wxMemoryDC memory(image);
    memory.SetBackground(*wxBLACK_BRUSH);
    memory.Clear();
    // The result is null where the device context does not draw through a graphics context, hence
    // the check. Where it does, smoothing would blend the dots' edge pixels and the comparison
    // would fail.
    if (wxGraphicsContext* graphics = memory.GetGraphicsContext())
        graphics->SetAntialiasMode(wxANTIALIAS_NONE);
    wxPen pen(*wxBLACK, 1, wxPENSTYLE_SOLID);
    wxBrush brush(*wxBLACK, wxBRUSHSTYLE_SOLID);
    for (const Dot& dot : dots)
    {
        // The shift rounds down: (200, 100, 51) gets the outline (100, 50, 25).
        pen.SetColour(wxColour(dot.colour.red >> 1, dot.colour.green >> 1, dot.colour.blue >> 1));
        brush.SetColour(wxColour(dot.colour.red, dot.colour.green, dot.colour.blue));
        // The context keeps the pen and brush as they were when selected, so after a colour change
        // both must be selected again before drawing.
        memory.SetPen(pen);
        memory.SetBrush(brush);
        memory.DrawEllipse(dot.left, dot.top, ParticleField::kDotSize, ParticleField::kDotSize);
    }
    target.Blit(0, 0, width, height, &memory, 0, 0);
}

// A target larger than the frame, so that drawing outside it would show.
wxImage Draw(bool withEllipses, int width, int height, const std::vector<Dot>& dots)
{
    // The frame sits at (0, 0), so the four spare pixels lie to its right and below it.
    wxBitmap target(width + 4, height + 4);
    {
        // The inner scope ends the device context before ConvertToImage, because a bitmap should
        // not be read while it is still selected into one.
        wxMemoryDC dc(target);
        dc.SetBackground(wxBrush(kUntouched));
        dc.Clear();
        if (withEllipses)
        {
            PaintWithEllipses(dc, width, height, dots);
        }
        else
        {
            FieldPainter painter;
            painter.Paint(dc, width, height, dots);
        }
    }
    return target.ConvertToImage();
}

// Walks the size of a, so b must be at least as large. When nothing differs, where keeps the text
// it came with.
int DifferingPixels(const wxImage& a, const wxImage& b, std::string& where)
{
    int differing = 0;
    for (int y = 0; y < a.GetHeight(); ++y)
    {
        for (int x = 0; x < a.GetWidth(); ++x)
        {
            if (a.GetRed(x, y) != b.GetRed(x, y) || a.GetGreen(x, y) != b.GetGreen(x, y) ||
                a.GetBlue(x, y) != b.GetBlue(x, y))
            {
                // The old count is tested, so just the first difference in row order is recorded.
                if (differing++ == 0)
                    where = "first at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
            }
        }
    }
    return differing;
}

void ExpectSameLook(int width, int height, const std::vector<Dot>& dots)
{
    const wxImage ellipses = Draw(true, width, height, dots);
    const wxImage raster = Draw(false, width, height, dots);
    std::string where;
    EXPECT_EQ(DifferingPixels(ellipses, raster, where), 0)
        << width << " x " << height << ", " << dots.size() << " dots, " << where;
}

// The casts are needed because braces refuse to narrow an int. Components must lie in 0 to 255;
// 256 would wrap to 0.
Rgb Colour(int red, int green, int blue)
{
    return Rgb{static_cast<unsigned char>(red), static_cast<unsigned char>(green),
               static_cast<unsigned char>(blue)};
}

TEST(DotLook, ALoneDotIsTheEllipse)
{
    ExpectSameLook(20, 20, {Dot{6, 7, Colour(200, 100, 51)}});
}

TEST(DotLook, DotsCutByEveryEdgeAndCorner)
{
    const int width = 30;
    const int height = 20;
    std::vector<Dot> dots;
    // Every offset from wholly outside to wholly inside, on each edge.
    for (int d = -8; d <= 2; ++d)
    {
        dots.push_back(Dot{d, 7, Colour(150 + d, 255, 7)});
        dots.push_back(Dot{width - 5 - d, 4, Colour(255, 9, 160 + d)});
        dots.push_back(Dot{12, d, Colour(33, 200 + d, 255)});
        dots.push_back(Dot{9, height - 5 - d, Colour(255, 255, 255)});
    }
    for (Dot corner : {Dot{-3, -4, Colour(1, 2, 3)}, Dot{width - 2, -3, Colour(254, 253, 252)},
                       Dot{-4, height - 3, Colour(128, 129, 130)}, Dot{width - 3, height - 2, Colour(7, 77, 177)}})
        dots.push_back(corner);
    ExpectSameLook(width, height, dots);
}

TEST(DotLook, LaterDotsCoverEarlierOnes)
{
    std::vector<Dot> dots;
    // Each dot lies one column right of the one before, with rows cycling through 5, 6 and 7, so
    // neighbours overlap and a wrong drawing order would show.
    for (int i = 0; i < 12; ++i)
        dots.push_back(Dot{4 + i, 5 + i % 3, Colour(144 + 5 * i, 20 * i, 255 - 20 * i)});
    ExpectSameLook(24, 16, dots);
}

TEST(DotLook, AFieldOfRandomDotsInSeveralSizes)
{
    // A fixed seed repeats the same dots with the same standard library. Both drawings get the
    // same vector, so the outcome does not rest on the exact sequence.
    std::mt19937 random(7);
    const int sizes[][2] = {{1, 1}, {3, 8}, {9, 2}, {64, 48}, {333, 211}};
    for (const auto& size : sizes)
    {
        // The range runs from clear of the left edge to one column past the right. In the 1 x 1
        // frame a dot is larger than the whole picture.
        std::uniform_int_distribution<int> column(-8, size[0] + 1);
        std::uniform_int_distribution<int> row(-8, size[1] + 1);
        std::uniform_int_distribution<int> component(0, 255);
        std::vector<Dot> dots;
        for (int i = 0; i < 300; ++i)
            dots.push_back(Dot{column(random), row(random),
                               Colour(144 + component(random) % 65, component(random), component(random))});
        ExpectSameLook(size[0], size[1], dots);
    }
}

TEST(DotLook, AnEmptyClientAreaDrawsNothing)
{
    const std::vector<Dot> dots{Dot{0, 0, Colour(200, 200, 200)}};
    for (const auto& size : {std::make_pair(0, 0), std::make_pair(0, 10), std::make_pair(10, 0),
                             std::make_pair(-5, 7)})
    {
        // The target has its own fixed size, since a bitmap cannot be made from these sizes.
        wxBitmap target(12, 12);
        {
            wxMemoryDC dc(target);
            dc.SetBackground(wxBrush(kUntouched));
            dc.Clear();
            FieldPainter painter;
            painter.Paint(dc, size.first, size.second, dots);
        }
        const wxImage image = target.ConvertToImage();
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x)
                ASSERT_EQ(image.GetRed(x, y), kUntouched.Red()) << size.first << " x " << size.second;
    }
}

TEST(DotLook, APainterFollowsTheClientSizeFromFrameToFrame)
{
    // One painter, as the window keeps it, through growing and shrinking.
    FieldPainter painter;
    const std::vector<Dot> dots{Dot{2, 2, Colour(160, 10, 250)}, Dot{15, 9, Colour(200, 250, 10)}};
    // The last size repeats the first, so pixels left from the larger frames would show. At 20 x
    // 14 the second dot is cut by the right and bottom edges; at 7 x 30 it is wholly outside.
    for (const auto& size : {std::make_pair(20, 14), std::make_pair(7, 30), std::make_pair(40, 40),
                             std::make_pair(20, 14)})
    {
        wxBitmap target(size.first, size.second);
        {
            // This target is not cleared first, so Paint itself has to supply the black between
            // the dots.
            wxMemoryDC dc(target);
            painter.Paint(dc, size.first, size.second, dots);
        }
        wxBitmap expected(size.first, size.second);
        {
            wxMemoryDC dc(expected);
            PaintWithEllipses(dc, size.first, size.second, dots);
        }
        std::string where;
        EXPECT_EQ(DifferingPixels(expected.ConvertToImage(), target.ConvertToImage(), where), 0)
            << size.first << " x " << size.second << ", " << where;
    }
}
}
