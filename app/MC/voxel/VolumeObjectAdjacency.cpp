// Linking the triangles of neighbouring cell meshes across their shared edges.
#include "app/MC/voxel/VolumeObject.h"

#include <cstdint>

namespace {
// Matches triangle edges between and within cell meshes by the global ids of their end vertices.
// CreateAdjacent first files each edge of the linked cells in one table, then goes over the cells
// again and looks up each edge reversed, writing the face, edge and cell link it finds. The second
// pass relies on the first being complete, since a match may lie in any cell.
struct FaceInCell {
    uint32_t FaceEdge; // face in the low 24 bits, edge in the top byte
    VolumeCell *Cell;
    int32_t x, y, z;
};

// The global ids of a cell's face corners, false when the face names a vertex without an id.
bool EdgeIds(const VolumeCellAttrib &a, int f, int e, uint32_t &From, uint32_t &To) {
    const DynArray<uint32_t> &Ids = a.Links->GlobalIds;
    const int v0 = a.Faces[3 * f + e], v1 = a.Faces[3 * f + (e + 1) % 3];
    if (v0 >= Ids.Count() || v1 >= Ids.Count()) {
        return false;
    }
    // The top bit is dropped, so ids that differ only there still match.
    From = Ids[v0] & 0x7FFFFFFFu;
    To = Ids[v1] & 0x7FFFFFFFu;
    return true;
}

bool Linked(const VolumeCell *c) { return c->Attrib != nullptr && c->Attrib->Links != nullptr; }
} // namespace

void VolumeObject::CreateAdjacent() {
    int Verts = 0;
    hash_context c;
    while (VolumeCell **p = Cells.next(c)) {
        if ((*p)->Attrib != nullptr) {
            Verts += (*p)->Attrib->Verts.Count();
        }
    }
    uni_hash<FaceInCell, bi_DWORD, 1024, 8192> Edges;
    // Sized from the vertex total; the extra 10 keeps it above zero when there are no vertices.
    Edges.hash_size = Verts + 10;
    c = hash_context();
    while (auto *r = Cells.next_key(c)) {
        VolumeCell *Cell = r->value;
        if (!Linked(Cell)) {
            continue;
        }
        const VolumeCellAttrib &a = *Cell->Attrib;
        const int nf = a.Faces.Count() / 3;
        for (int f = 0; f < nf; f++) {
            for (int e = 0; e < 3; e++) {
                uint32_t From, To;
                if (EdgeIds(a, f, e, From, To)) {
                    const FaceInCell v = {(uint32_t(f) & 0xFFFFFFu) | (uint32_t(e) << 24), Cell, int32_t(r->key.V1),
                                          int32_t(r->key.V2), int32_t(r->key.V3)};
                    // The key is directed: an edge from 5 to 9 is filed apart from one from 9 to
                    // 5.
                    Edges.add({From, To}, v);
                }
            }
        }
    }
    c = hash_context();
    while (VolumeCell **p = Cells.next(c)) {
        VolumeCell *Cell = *p;
        if (!Linked(Cell)) {
            continue;
        }
        VolumeCellAttrib &a = *Cell->Attrib;
        MeshInVCell &L = *a.Links;
        const int nf = a.Faces.Count() / 3;
        L.Adj.Clear();
        for (int i = 0; i < 3 * nf; i++) {
            // Face 0xFFFF stays on edges that find no match. Entry 3 * f + e belongs to edge e of
            // face f, so face 2, edge 1 is entry 7.
            L.Adj.Add({0xFFFF, 0, 0});
        }
        // Starts empty for each cell, because link numbers count only that cell's own neighbours.
        DynArray<CellRef> Linked;
        for (int f = 0; f < nf; f++) {
            for (int e = 0; e < 3; e++) {
                uint32_t From, To;
                if (!EdgeIds(a, f, e, From, To)) {
                    continue;
                }
                hash_context s;
                // Consistently wound triangles run along a shared edge in opposite directions,
                // hence the swapped ids.
                Edges.start_scan({To, From}, s);
                // With several matches, the last one that can be named wins.
                while (const FaceInCell *m = Edges.next(s)) {
                    NearFaceRef &n = L.Adj[3 * f + e];
                    uint8_t Link = 0;
                    if (m->Cell != Cell) {
                        int k = 0;
                        while (k < Linked.Count() && Linked[k].Cell != m->Cell) {
                            k++;
                        }
                        // A link is one byte: a cell with more neighbours than that keeps the
                        // edges it cannot name unlinked.
                        if (k == Linked.Count()) {
                            if (k >= 255) {
                                continue;
                            }
                            Linked.Add({m->Cell, m->x, m->y, m->z});
                        }
                        // Zero means the same cell, so the neighbour at index 0 gets link 1 and
                        // index 254 gets 255.
                        Link = uint8_t(k + 1);
                    }
                    n.Face = uint16_t(m->FaceEdge & 0xFFFFFFu);
                    n.Edge = uint8_t(m->FaceEdge >> 24);
                    n.Link = Link;
                }
            }
        }
        Linked.CopyArrayTo(L.CellLinks);
    }
}
