#ifndef CORVALEN_APP_APP_ICON_H
#define CORVALEN_APP_APP_ICON_H

#include <wx/iconbndl.h>

// The program's icon at the sizes that window managers and task bars pick
// from, rasterised from the same SVG that is installed for the desktop menu.
// Empty where the GUI library was built without its SVG renderer.
wxIconBundle AppIcons();

#endif
