// Start-up wiring of the interface framework into the layers below it: texts for the core
// library and the reflection layer, glyph text for the render-system adapter, the theme for
// the frames and the widget tree for the callbacks.
#pragma once

void AppUi_InstallHooks();
