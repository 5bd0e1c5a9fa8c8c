// Start-up wiring of the interface framework into the layers below it: texts for the core
// library and the reflection layer, glyph text for the render-system adapter, the theme for
// the frames, the widget tree for the callbacks, the sphere generator for the renderer and
// the sorted file list for the languages.
#pragma once

void AppUi_InstallHooks();
