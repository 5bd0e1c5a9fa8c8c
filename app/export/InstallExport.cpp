#include "app/export/InstallExport.h"
#include "app/export/MapWriters.h"
#include "app/export/ObjWriters.h"

void InstallExportServices() {
    InstallMapWriters();
    InstallObjWriters();
}
