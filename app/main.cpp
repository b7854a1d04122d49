/*
 * Starts the program with a factory that builds a plain MainApp.
 */
#include "main_app.h"

int main(int argc, char** argv)
{
    return RunMainApp(argc, argv, [](int count) -> MainApp* { return new MainApp(count); });
}
