#include "app/tools/BasicTool.h"
#include "app/tools/ToolDataStore.h"

int BasicTool::btOnLMB_Down() { return 0; }
int BasicTool::btOnLMB_Up() { return 0; }
int BasicTool::btOnRMB_Down() { return 0; }
int BasicTool::btOnRMB_Up() { return 0; }
int BasicTool::btOnMMove() { return 0; }
int BasicTool::btOnDBL() { return 0; }
void BasicTool::ProcessTools() { RestorePendingStoreData(); }
