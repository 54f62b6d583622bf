// The OpenGL driver is loaded and unloaded by the window system library with each display connection;
// allocations it keeps for the process (reported by the leak checker of the sanitizer build) then come
// from an unloaded module that has no name. Keeping the driver loaded until exit lets the reports name
// it, so that tests/gui/lsan-suppressions.txt can tell the driver's allocations from ZARN's.

#if defined (__linux__)
 #include <dlfcn.h>
 #include <initializer_list>

namespace
{
const bool driverKept = []
{
    for (const char* name : { "swrast_dri.so", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so" })
        if (dlopen (name, RTLD_LAZY | RTLD_NODELETE) != nullptr)
            return true;
    return false;
}();
} // namespace
#endif
