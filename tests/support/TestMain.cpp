// The main of every test executable.
#include <gtest/gtest.h>

#include <cstdlib>

// Sanitizer defaults, so that running a test executable by hand behaves as under ctest:
// failed allocations answer null (the allocator tests ask for impossible sizes), and Mesa's
// driver blocks left at exit and the 3D-mouse library's block of each failed connection are
// not reported as leaks.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1:detect_leaks=1"; }
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libGLX_mesa.so\nleak:libEGL_mesa.so\nleak:swrast_dri.so\nleak:libgallium\n"
           "leak:libLLVM\nleak:libdbus\nleak:libX11.so\nleak:libSDL2\nleak:spnav_open\n";
}

int main(int argc, char **argv) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
