// The program's entry point: the application's hooks, then the platform spine.
#include "app/Main.h"
#include "app/shell/PenInterface.h"
#include "app/shell/TestObj.h"
#include "comms/main/cMacMain.h"

int main(int argc, char **argv) {
    cMain_InstallHooks();
    // The first frame builds the whole interface.
    ShellSteps::CreatePenInterface = PenInterface::CreatePenInterface;
    return cMacMain_Main(argc, argv);
}
