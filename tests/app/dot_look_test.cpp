// The window draws its particles into a raw image; each must look exactly as
// the device context's own DrawEllipse draws a 6 x 6 circle around the
// particle (one-pixel pen in the halved colour, brush in the colour, no
// antialiasing, on black, later particles over earlier ones), its height
// counted up from the bottom edge. Both are drawn here, pixel for pixel
// compared.
#include "app/field_painter.h"
#include "picture/recorded_dot_shapes.h"
#include "field/random_source.h"
#include "sound/voice_bank.h"

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/wx.h>

#include <random>
#include <string>
#include <vector>

namespace
{
const wxColour kUntouched(90, 91, 92);
// A particle's circle: the 6 x 6 box from 3 pixels left of and above the
// particle's place on the screen.
const int kDiameter = 6;
const int kRadius = 3;

// The drawing the raw image replaces, as the device context does it.
void PaintWithEllipses(wxDC& target, int width, int height, const std::vector<LiveParticle>& particles)
{
    wxBitmap image(width, height);
    wxMemoryDC memory(image);
    memory.SetBackground(*wxBLACK_BRUSH);
    memory.Clear();
    if (wxGraphicsContext* graphics = memory.GetGraphicsContext())
        graphics->SetAntialiasMode(wxANTIALIAS_NONE);
    wxPen pen(*wxBLACK, 1, wxPENSTYLE_SOLID);
    wxBrush brush(*wxBLACK, wxBRUSHSTYLE_SOLID);
    for (const LiveParticle& particle : particles)
    {
        const Rgb colour = particle.colour;
        pen.SetColour(wxColour(colour.red >> 1, colour.green >> 1, colour.blue >> 1));
        brush.SetColour(wxColour(colour.red, colour.green, colour.blue));
        memory.SetPen(pen);
        memory.SetBrush(brush);
        const int x = particle.column;
        const int y = height - particle.height;
        memory.DrawEllipse(x - kRadius, y - kRadius, kDiameter, kDiameter);
    }
    target.Blit(0, 0, width, height, &memory, 0, 0);
}

// A target larger than the frame, so that drawing outside it would show.
wxImage Draw(bool withEllipses, int width, int height, const std::vector<LiveParticle>& particles)
{
    wxBitmap target(width + 4, height + 4);
    {
        wxMemoryDC dc(target);
        dc.SetBackground(wxBrush(kUntouched));
        dc.Clear();
        if (withEllipses)
        {
            PaintWithEllipses(dc, width, height, particles);
        }
        else
        {
            FieldPainter painter;
            painter.Paint(dc, width, height, particles);
        }
    }
    return target.ConvertToImage();
}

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
                if (differing++ == 0)
                    where = "first at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
            }
        }
    }
    return differing;
}

void ExpectSameLook(int width, int height, const std::vector<LiveParticle>& particles)
{
    const wxImage ellipses = Draw(true, width, height, particles);
    const wxImage raster = Draw(false, width, height, particles);
    std::string where;
    EXPECT_EQ(DifferingPixels(ellipses, raster, where), 0)
        << width << " x " << height << ", " << particles.size() << " particles, " << where;
}

Rgb Colour(int red, int green, int blue)
{
    return Rgb{static_cast<unsigned char>(red), static_cast<unsigned char>(green),
               static_cast<unsigned char>(blue)};
}

TEST(DotLook, ALoneParticleIsTheEllipse)
{
    ExpectSameLook(20, 20, {LiveParticle{9, 10, Colour(200, 100, 51)}});
}

TEST(DotLook, ParticlesCutByEveryEdgeAndCorner)
{
    const int width = 30;
    const int height = 20;
    std::vector<LiveParticle> particles;
    // Every offset from wholly outside to wholly inside, on each edge.
    for (int d = -5; d <= 5; ++d)
    {
        particles.push_back(LiveParticle{d, 10, Colour(150 + d, 255, 7)});
        particles.push_back(LiveParticle{width + d, 13, Colour(255, 9, 160 + d)});
        particles.push_back(LiveParticle{15, height + d, Colour(33, 200 + d, 255)});
        particles.push_back(LiveParticle{12, d, Colour(255, 255, 255)});
    }
    for (LiveParticle corner :
         {LiveParticle{0, height + 1, Colour(1, 2, 3)}, LiveParticle{width + 1, height, Colour(254, 253, 252)},
          LiveParticle{-1, 0, Colour(128, 129, 130)}, LiveParticle{width, -1, Colour(7, 77, 177)}})
        particles.push_back(corner);
    ExpectSameLook(width, height, particles);
}

TEST(DotLook, LaterParticlesCoverEarlierOnes)
{
    std::vector<LiveParticle> particles;
    for (int i = 0; i < 12; ++i)
        particles.push_back(LiveParticle{7 + i, 5 + i % 3, Colour(144 + 5 * i, 20 * i, 255 - 20 * i)});
    ExpectSameLook(24, 16, particles);
}

TEST(DotLook, AFieldOfRandomParticlesInSeveralSizes)
{
    std::mt19937 random(7);
    const int sizes[][2] = {{1, 1}, {3, 8}, {9, 2}, {64, 48}, {333, 211}};
    for (const auto& size : sizes)
    {
        std::uniform_int_distribution<int> column(-5, size[0] + 4);
        std::uniform_int_distribution<int> height(-4, size[1] + 5);
        std::uniform_int_distribution<int> component(0, 255);
        std::vector<LiveParticle> particles;
        for (int i = 0; i < 300; ++i)
            particles.push_back(LiveParticle{column(random), height(random),
                                             Colour(144 + component(random) % 65, component(random),
                                                    component(random))});
        ExpectSameLook(size[0], size[1], particles);
    }
}

TEST(DotLook, TheBottomEdgeCarriesTheParticles)
{
    // The same particles in a taller client area: the picture is the same,
    // moved down by the difference, because heights count from the bottom.
    const std::vector<LiveParticle> particles{LiveParticle{5, 0, Colour(160, 10, 250)},
                                              LiveParticle{17, 9, Colour(200, 250, 10)},
                                              LiveParticle{26, 14, Colour(144, 0, 254)}};
    const int width = 30;
    const int low = 18;
    const int extra = 25;
    const wxImage lowImage = Draw(false, width, low, particles);
    const wxImage tallImage = Draw(false, width, low + extra, particles);
    std::string where;
    EXPECT_EQ(DifferingPixels(lowImage.GetSubImage(wxRect(0, 0, width, low)),
                              tallImage.GetSubImage(wxRect(0, extra, width, low)), where),
              0)
        << where;
    const wxImage tallTop = tallImage.GetSubImage(wxRect(0, 0, width, extra));
    for (int y = 0; y < extra; ++y)
        for (int x = 0; x < width; ++x)
            ASSERT_EQ(tallTop.GetRed(x, y) + tallTop.GetGreen(x, y) + tallTop.GetBlue(x, y), 0)
                << "nothing above the particles, at (" << x << ", " << y << ")";
}

std::string RecordLine(const DotClip& clip, const DotShape& shape)
{
    std::string line = "    \"";
    for (const auto& row : shape)
    {
        for (char mark : row)
            line += mark == ' ' ? '.' : mark;
        line += '|';
    }
    return line + "\", // " + std::to_string(clip.firstColumn) + " " + std::to_string(clip.endColumn) + " " +
           std::to_string(clip.firstRow) + " " + std::to_string(clip.endRow);
}

// The record the web edition paints with is what GTK draws, clip for clip;
// a difference prints the line that app/recorded_dot_shapes.inc needs.
TEST(DotLook, TheRecordedShapesAreGtksForEveryClip)
{
    EllipseShapes gtk;
    RecordedDotShapes recorded;
    for (int firstColumn = 0; firstColumn < kDotPixels; ++firstColumn)
        for (int endColumn = firstColumn + 1; endColumn <= kDotPixels; ++endColumn)
            for (int firstRow = 0; firstRow < kDotPixels; ++firstRow)
                for (int endRow = firstRow + 1; endRow <= kDotPixels; ++endRow)
                {
                    const DotClip clip{firstColumn, endColumn, firstRow, endRow};
                    const DotShape drawn = gtk.Shape(clip);
                    EXPECT_EQ(RecordLine(clip, recorded.Shape(clip)), RecordLine(clip, drawn));
                }
}

TEST(DotLook, AnEmptyClientAreaDrawsNothing)
{
    const std::vector<LiveParticle> particles{LiveParticle{3, 3, Colour(200, 200, 200)}};
    for (const auto& size : {std::make_pair(0, 0), std::make_pair(0, 10), std::make_pair(10, 0),
                             std::make_pair(-5, 7)})
    {
        wxBitmap target(12, 12);
        {
            wxMemoryDC dc(target);
            dc.SetBackground(wxBrush(kUntouched));
            dc.Clear();
            FieldPainter painter;
            painter.Paint(dc, size.first, size.second, particles);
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
    const std::vector<LiveParticle> particles{LiveParticle{5, 9, Colour(160, 10, 250)},
                                              LiveParticle{18, 2, Colour(200, 250, 10)}};
    for (const auto& size : {std::make_pair(20, 14), std::make_pair(7, 30), std::make_pair(40, 40),
                             std::make_pair(20, 14)})
    {
        wxBitmap target(size.first, size.second);
        {
            wxMemoryDC dc(target);
            painter.Paint(dc, size.first, size.second, particles);
        }
        wxBitmap expected(size.first, size.second);
        {
            wxMemoryDC dc(expected);
            PaintWithEllipses(dc, size.first, size.second, particles);
        }
        std::string where;
        EXPECT_EQ(DifferingPixels(expected.ConvertToImage(), target.ConvertToImage(), where), 0)
            << size.first << " x " << size.second << ", " << where;
    }
}

TEST(DotLook, RepaintingOnlyTheFieldAreaGivesTheWholeNextFrame)
{
    // The window repaints only FieldArea from one frame to the next, over
    // what the previous frame left: that must be, pixel for pixel, the whole
    // next frame, in a large client area as in one that cuts the field.
    const int sizes[][2] = {{1600, 1000}, {350, 221}, {200, 120}, {40, 300}};
    for (const auto& size : sizes)
    {
        const int width = size[0];
        const int height = size[1];
        PortableRandom random(5);
        VoiceBank voices(400);
        ParticleField field(400, random);
        field.Reset(voices);
        for (int frame = 0; frame < 150; ++frame)
            field.Step(voices);
        FieldPainter painter;
        wxBitmap window(width, height);
        {
            wxMemoryDC dc(window);
            painter.Paint(dc, width, height, field.LiveParticles());
        }
        for (int frame = 0; frame < 3; ++frame)
        {
            field.Step(voices);
            {
                wxMemoryDC dc(window);
                dc.SetClippingRegion(FieldPainter::FieldArea(width, height));
                painter.Paint(dc, width, height, field.LiveParticles());
            }
            wxBitmap expected(width, height);
            {
                wxMemoryDC dc(expected);
                PaintWithEllipses(dc, width, height, field.LiveParticles());
            }
            std::string where;
            EXPECT_EQ(DifferingPixels(expected.ConvertToImage(), window.ConvertToImage(), where), 0)
                << width << " x " << height << ", frame " << frame << ", " << where;
        }
    }
}
}
