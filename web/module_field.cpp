/*
 * Holds the one ModuleField, built on the first call and shared by later ones.
 */
#include "module_field.h"

ModuleField& TheModuleField()
{
    static ModuleField field;
    return field;
}
