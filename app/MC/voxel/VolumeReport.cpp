// Diagnostics of a voxel object: the memory report, grey slice images and the mesh dump.
#include "app/MC/voxel/VolumeObject.h"
#include "app/render/RgbaImage.h"
#include "comms/image/cImage.h"
#include "comms/platform/cLog.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"

#include <cmath>
#include <cstdio>

namespace {

// 4 bytes per bucket, per free-list entry and per word of the element blocks.
template <class V, class K, int N, int B> double HashBytes(const uni_hash<V, K, N, B> &h) {
    using Rec = typename uni_hash<V, K, N, B>::temp_s;
    // The bucket table counts only once it is allocated. A block counts with all its B records, so
    // one that is partly filled weighs as much as a full one.
    return double(h.table != nullptr ? 4 * h.hash_size : 0) + 4.0 * h.free_recs.Count() +
           double(h.blocks.Count()) * B * double(sizeof(Rec));
}

// Decimal megabytes: 2500000 bytes print as 2.50 mb.
constexpr double Mb = 1000000.0;

// Appends "%03d : %d" lines for bins 1 .. 255 and the count above them.
void PrintHistogram(const char *Title, const int *Bins, int Above) {
    comms::cLog::Message("%s", Title);
    // Bin 0, the cells whose list is empty, is filled by the caller but not printed.
    for (int i = 1; i < 256; i++) {
        comms::cLog::Message("%03d : %d", i, Bins[i]);
    }
    comms::cLog::Message("Above: %d\n", Above);
}

} // namespace

// Not a read-only query: after logging the totals, the second walk frees the vertex and index
// lists of every surface cell. A QuickStore straight afterwards finds those lists empty.
void VolumeObject::PrintMemUsageReport() {
    int Total = 0, Empty = 0, Surface = 0, Filled = 0;
    double VertBytes = 0, IndexBytes = 0;
    // Each walk over a hash needs a fresh context, hence c, g and h.
    hash_context c;
    while (VolumeCell **p = Cells.next(c)) {
        const VolumeCell *Cell = *p;
        if (Cell == nullptr) {
            continue;
        }
        Total++;
        // Attrib is tested before Vox, so a cell with both counts as a surface cell only, and the
        // three counts add up to Total.
        if (Cell->Attrib != nullptr) {
            Surface++;
            if (Cell->Attrib->Verts.Count() > 0) {
                // 28 bytes a vertex and 16 for a list in use: 100 vertices give 2816 bytes.
                VertBytes += 28.0 * Cell->Attrib->Verts.Count() + 16;
            }
            if (Cell->Attrib->Faces.Count() > 0) {
                IndexBytes += 2.0 * Cell->Attrib->Faces.Count() + 16;
            }
        } else if (Cell->Vox != nullptr) {
            Filled++;
        } else {
            Empty++;
        }
    }
    double OcTree = 0;
    for (int i = 0; i < BoxTree.Levels.Count(); i++) {
        OcTree += HashBytes(BoxTree.Levels[i]->Boxes) + HashBytes(BoxTree.Levels[i]->DirtyNodes);
    }
    double Extra = HashBytes(DirtyGroups) + HashBytes(RemeshCells) + HashBytes(RedrawCells) +
                   HashBytes(GroupMeshes) + HashBytes(Cells);
    hash_context g;
    while (MCMeshInCell *m = GroupMeshes.next(g)) {
        Extra += 60 + (m->Mesh != nullptr ? 132 : 0);
    }
    // Fixed cost per kind of cell, without the lists summed above: 1000 surface cells give 1.60
    // mb. The double factors also keep the products out of int range trouble.
    const double EmptyMb = Empty * 44.0 / Mb, SurfaceMb = Surface * 1602.0 / Mb, FilledMb = Filled * 1502.0 / Mb;
    const double Rest = (VertBytes + IndexBytes + OcTree + Extra) / Mb;
    // Rest goes into both printed totals. The first adds the fixed cell costs to it, the one in
    // brackets adds what the three pools report instead, so a gap between them comes from the
    // cells.
    const double Pools = (double(VoxPool.GetMemoryUsed()) + CellPool.GetMemoryUsed() + AttribPool.GetMemoryUsed()) / Mb;
    char Text[1024];
    std::snprintf(Text, sizeof(Text),
                  "\nMemory usage report:\nCells: %d\nEmpty cells: %d (%.02f mb)\nSurfaceCells: %d (%.02f mb)\n"
                  "Filled cells: %d (%.02f mb)\n"
                  "Vertex cash: %.02f mb\nIndex cash: %.02f mb\nOcTree: %.02f\nExtra data: %.02f mb\n\nTotal: %.02f mb "
                  "(%.02f mb)\n"
                  "vpool: %.02f mb\ncpool: %.02f mb\napool: %.02f\n",
                  Total, Empty, EmptyMb, Surface, SurfaceMb, Filled, FilledMb, VertBytes / Mb, IndexBytes / Mb,
                  OcTree / Mb, Extra / Mb, EmptyMb + SurfaceMb + FilledMb + Rest, Pools + Rest,
                  VoxPool.GetMemoryUsed() / Mb, CellPool.GetMemoryUsed() / Mb, AttribPool.GetMemoryUsed() / Mb);
    comms::cLog::Message("%s", Text);

    // The histograms take a second walk because it frees the lists that the figures above were
    // measured from.
    int VertBins[256] = {}, TriBins[256] = {}, VertAbove = 0, TriAbove = 0;
    hash_context h;
    while (VolumeCell **p = Cells.next(h)) {
        VolumeCell *Cell = *p;
        if (Cell == nullptr || Cell->Attrib == nullptr) {
            continue;
        }
        // Three indices make a triangle. Counts up to 255 have their own bin, so 768 indices, 256
        // triangles, go to TriAbove.
        const int v = Cell->Attrib->Verts.Count(), t = Cell->Attrib->Faces.Count() / 3;
        (v < 256 ? VertBins[v] : VertAbove)++;
        (t < 256 ? TriBins[t] : TriAbove)++;
        MeshStamp++;
        Cell->Attrib->Verts.Free();
        Cell->Attrib->Faces.Free();
    }
    PrintHistogram("Vertices usage stats:", VertBins, VertAbove);
    PrintHistogram("Triangles usage stats:", TriBins, TriAbove);
}

// Writes the slice at height y, one pixel per unit: columns run over x and rows over z, both from
// -512 to 511. Places without a cell read 0 and come out black.
bool VolumeObject::StoreLayerToFile(float y, const char *Path) {
    comms::cImage Image;
    if (!CreateRgbaImage(Image, 1024, 1024)) {
        return false;
    }
    uint32_t *Pixels = reinterpret_cast<uint32_t *>(Image.GetPixels(0));
    for (int r = 0; r < 1024; r++) {
        for (int c = 0; c < 1024; c++) {
            const float v = GetInterpValue(comms::cVec3(float(c - 512), y, float(r - 512)), false) / 65535.0f;
            // Clamped before the conversion, since a float outside the range of the integer has no
            // defined result. A density of 32768 gives grey 127.
            const uint32_t g = uint32_t(255.0f * (v > 1.0f ? 1.0f : v > 0.0f ? v : 0.0f));
            Pixels[r * 1024 + c] = 0xFF000000u | (g << 16) | (g << 8) | g;
        }
    }
    return SaveRgbaImage(Image, Path);
}

// Joins the triangles of all surface cells into one mesh. Vertices are copied cell by cell without
// merging equal positions.
bool QuickStore(VolumeObject *Volume, const char *Path) {
    comms::cMeshConatainer Mesh;
    Mesh.Surfaces.Add(comms::cSurface());
    Mesh.Objects.Add(comms::cObject());
    hash_context c;
    while (VolumeCell **p = Volume->Cells.next(c)) {
        const VolumeCell *Cell = *p;
        if (Cell == nullptr || Cell->Attrib == nullptr) {
            continue;
        }
        // Face indices count from the cell's own first vertex, so Base must be taken before its
        // vertices are added. After a cell of 50 vertices, index 4 of the next one becomes 54.
        const int Base = Mesh.Positions.Count();
        const VolumeCellAttrib &a = *Cell->Attrib;
        for (int i = 0; i < a.Verts.Count(); i++) {
            Mesh.Positions.Add(a.Verts[i].Pos);
        }
        // Each triangle becomes four records, a header with the corner count and three corners.
        // Leftover indices that do not fill a triangle are dropped.
        for (int f = 0; f + 2 < a.Faces.Count(); f += 3) {
            Mesh.Polys.Add(comms::cVec<int, 3>{3, 0, 0});
            for (int k = 0; k < 3; k++) {
                Mesh.Polys.Add(comms::cVec<int, 3>{Base + a.Faces[f + k], -1, -1});
            }
        }
    }
    return comms::cMeshIO::SaveMesh(Mesh, Path);
}
