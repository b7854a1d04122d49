#include "app_icon.h"

#include "app/app_icon_svg.h"

#include <wx/bmpbndl.h>
#include <wx/icon.h>

wxIconBundle AppIcons()
{
    wxIconBundle icons;
#ifdef wxHAS_SVG
    const wxBitmapBundle drawing = wxBitmapBundle::FromSVG(kAppIconSvg, wxSize(256, 256));
    // Rasterised at each size rather than scaled from one bitmap, so the
    // small icons stay sharp.
    for (int size : {16, 24, 32, 48, 64, 128, 256})
    {
        wxIcon icon;
        icon.CopyFromBitmap(drawing.GetBitmap(wxSize(size, size)));
        icons.AddIcon(icon);
    }
#endif
    return icons;
}
