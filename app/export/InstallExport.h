// Start-up of the texture export library: installs its writers and readers into the file
// commands' hooks (app/files/FileServices.h). Called once by the program's start-up.
#pragma once

void InstallExportServices();
