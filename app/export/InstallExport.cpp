/*
 * Runs the installers for map writers, map readers and OBJ writers.
 */
#include "app/export/InstallExport.h"

#include "app/export/MapReaders.h"
#include "app/export/MapWriters.h"
#include "app/export/ObjWriters.h"

void InstallExportServices() {
    InstallMapWriters();
    InstallMapReaders();
    InstallObjWriters();
}
