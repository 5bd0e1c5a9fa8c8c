#include "app/export/InstallExport.h"
#include "app/export/ObjWriters.h"

void InstallExportServices() {
    InstallObjWriters();
}
