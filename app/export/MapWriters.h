// The map writers: colour, specular, normal and displacement maps of the paint mesh saved as
// files. They are PolyMesh methods (declared in app/paintmesh/PolyMesh.h, defined in
// app/export/MapWriters.cpp); the file commands reach them through app/files/FileServices.h.
//
// - Every writer first sizes the map to the mesh's current texture target (SelRTSize:
//   ExportSizeX x ExportSizeY), fills it with an empty marker, takes the texels from the
//   target's per-texel store when it has one, else face by face from the map rasterisers, pads
//   the empty texels next to covered ones (FillEdges and kin: a large fill asks the user or
//   follows the fill-borders option), converts and saves by extension.
// - The filter flag keeps the faces whose material is ExportMtl or whose UV set is ExportUVSet.
// - Saved pictures show v = 1 in their top row; colour channel 0 of the packed words ends in
//   blue.
// - Displacement files: an extension holding ".TIF" or ".EXR" gives a one- or three-channel
//   TIFF/EXR (16-bit samples for exactly ".TIF", 32-bit floats otherwise); any other gives an
//   8-bit picture. The displacement writers answer the scale coefficient of the map (times the
//   mesh's size factor ModelScale) and show it in a box unless SkipHeightMBox is set.
// - A writer that cannot write logs why; the bool writers then answer false. An existing file
//   stays as it was when a save fails (the image savers write through a temporary file).
//
// Main thread only: the writers show progress and message boxes, and the rasterisers keep
// static tables.
#pragma once

// Set by the unified export: the displacement writers then show no coefficient box.
extern bool SkipHeightMBox;

// Whether a displacement map of the path is written as TIFF or EXR: its upper-cased extension
// contains ".TIF" or ".EXR" (so ".tiff" counts). False for null.
bool CheckDispExt(const char *Path);
// Bits per sample of such a map: 16 when the upper-cased extension is exactly ".TIF", else 32.
int GetDispBits(const char *Path);

// Installs the writers into MapCommands_Services and their names into MapRoutes_Services
// (names that are not the writers' go on to the route installed before). Once, at start-up.
void InstallMapWriters();
