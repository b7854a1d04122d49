#ifndef CORVALEN_APP_MAIN_APP_H
#define CORVALEN_APP_MAIN_APP_H

#include <wx/app.h>

class MainApp : public wxApp
{
public:
    bool OnInit() override;
};

wxDECLARE_APP(MainApp);

#endif
