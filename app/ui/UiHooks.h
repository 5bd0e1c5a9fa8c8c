// Start-up wiring of the interface framework into the layers below it: texts for the core
// library and the reflection layer, glyph text for the render-system adapter.
#pragma once

void AppUi_InstallHooks();
