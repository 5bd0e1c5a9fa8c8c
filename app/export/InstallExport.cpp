#include "app/export/InstallExport.h"

#include "app/export/MapReaders.h"

void InstallExportServices() {
    InstallMapReaders();
}
