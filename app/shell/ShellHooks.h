// The shell's answers to the hook tables of the layers below it: the paint mesh's services,
// picking and drawing, the voxel engine's services, the widget layers' key, routing and
// interface questions and the render-system adapter's option flags. Each answer is read from
// the state the shell holds or reaches: the interface statics (PenInterface), the key state,
// the pen, the tool registry, the options and the text manager.
//
// Only members left at their inert defaults are filled; a member another library installs
// (the tool framework, the pen, the options, the widget routing, the voxel tool) keeps its
// installer's answer. Members whose answer belongs to a part of the program that does not
// exist yet (the statistics line, the UV view, snapping, the pen input) stay inert.
//
// Main thread only, like the tables.
#pragma once

// Installs the answers; called by Shell_InstallHooks at start-up.
void ShellHooks_Install();
