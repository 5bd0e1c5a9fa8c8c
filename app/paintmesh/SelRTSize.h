// The texture size of the mesh's current texture target (ExportUVSet): the texture export and
// import commands and the map savers work at that size.
#pragma once

class PolyMesh;

// For a current target with a per-pixel store, ExportSizeX / ExportSizeY become the target's
// rtSizeX / rtSizeY; otherwise, for an index within the UV sets, the UV set's uvTexSizeX /
// uvTexSizeY. A negative or out-of-range index keeps the size. Then SetupUVIds runs.
void SelRTSize(PolyMesh &Mesh);
