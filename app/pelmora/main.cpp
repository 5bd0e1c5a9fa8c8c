// The program's entry point: the application's hooks, then the platform spine.
#include "app/Main.h"
#include "comms/main/cMacMain.h"

int main(int argc, char **argv) {
    cMain_InstallHooks();
    return cMacMain_Main(argc, argv);
}
