// Installs the landed commands of the top menus into cMenu_Services (app/shell/MenuServices.h).
#pragma once

void MenuCommands_InstallHooks();
