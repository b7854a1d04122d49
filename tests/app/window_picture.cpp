// The window's picture of one field step, for the web edition's test that
// the page paints the same pixels: FieldPainter draws the particles of
// field step FRAMES of COUNT particles from SEED (on the sound's clock, as
// the page counts them) into a WIDTH x HEIGHT bitmap, written to stdout as
// raw RGB bytes, row by row. Needs an X display.
//   usage: window_picture COUNT SEED FRAMES WIDTH HEIGHT
#include "app/field_painter.h"
#include "field/scheduled_field.h"

#include <wx/dcmemory.h>
#include <wx/wx.h>

#include <cstdio>
#include <cstdlib>

namespace
{
class PictureApp : public wxApp
{
public:
    bool OnInit() override { return true; }
};
}

wxIMPLEMENT_APP_NO_MAIN(PictureApp);

int main(int argc, char** argv)
{
    if (argc != 6)
    {
        std::fprintf(stderr, "usage: window_picture COUNT SEED FRAMES WIDTH HEIGHT\n");
        return 2;
    }
    const int count = std::atoi(argv[1]);
    const auto seed = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const unsigned long long frames = std::strtoull(argv[3], nullptr, 10);
    const int width = std::atoi(argv[4]);
    const int height = std::atoi(argv[5]);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit())
        return 1;
    ScheduledField field(count, seed);
    for (unsigned long long frame = 0; frame < frames; ++frame)
        field.PrepareFor(frame * ScheduledField::kSampleFramesPerStep);
    wxBitmap bitmap(width, height);
    {
        wxMemoryDC dc(bitmap);
        FieldPainter painter;
        painter.Paint(dc, width, height, field.Field().LiveParticles());
    }
    const wxImage image = bitmap.ConvertToImage();
    std::fwrite(image.GetData(), 3, static_cast<size_t>(width) * static_cast<size_t>(height), stdout);
    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}
