/*
 * Copies the export size from the render target at the current index or, failing that, from the UV
 * set at the same index.
 */
#include "app/paintmesh/SelRTSize.h"

#include "app/paintmesh/MeshLists.h"
#include "app/paintmesh/PolyMesh.h"

void SelRTSize(PolyMesh &Mesh) {
    const int i = Mesh.ExportUVSet;
    if (i >= 0) {
        // The count is tested first, so GetMPS is not called with an index past the last target.
        if (i < Mesh.RenderTargets.Count() && Mesh.GetMPS(i) != nullptr) {
            Mesh.ExportSizeX = Mesh.RenderTargets[i]->rtSizeX;
            Mesh.ExportSizeY = Mesh.RenderTargets[i]->rtSizeY;
            return;
        }
        if (i < Mesh.UVSets.Count() && Mesh.UVSets[i] != nullptr) {
            Mesh.ExportSizeX = Mesh.UVSets[i]->uvTexSizeX;
            Mesh.ExportSizeY = Mesh.UVSets[i]->uvTexSizeY;
        }
    }
    Mesh.SetupUVIds();
}
