// The program's entry point: the application's hooks, then the platform spine.
#include "app/InertHooks.h"
#include "app/Main.h"
#include "comms/main/cMacMain.h"

#include <cstring>

int main(int argc, char **argv) {
    for (int i = 1; i < argc; i++) {
        cMain_ListInertHooks |= std::strcmp(argv[i], "-hooks") == 0;
    }
    cMain_InstallHooks();
    cMain_InstallProgramHooks();
    return cMacMain_Main(argc, argv);
}
