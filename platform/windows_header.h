#ifndef CORVALEN_PLATFORM_WINDOWS_HEADER_H
#define CORVALEN_PLATFORM_WINDOWS_HEADER_H

// <windows.h> as the platform's Windows files include it: without the parts
// of the API they do not use, and without the min and max macros that
// would break the C++ library's.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#endif
