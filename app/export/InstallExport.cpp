#include "app/export/InstallExport.h"

void InstallExportServices() {}
