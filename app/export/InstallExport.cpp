#include "app/export/InstallExport.h"

#include "app/export/MapReaders.h"
#include "app/export/MapWriters.h"

void InstallExportServices() {
    InstallMapWriters();
    InstallMapReaders();
}
