/*
 * Turns an interchange mesh's polygon stream into linked half-edges. A first scan finds the usable
 * polygons so that the three lists can be given their room once; the links are raw pointers into
 * those lists, so a later reallocation would break them. Half-edges are then filled polygon by
 * polygon and paired through a hash of their directed end points. Creases, boundary marks and
 * valences follow only when the pairing is complete, because they read both sides of an edge.
 */
#include "app/MC/voxel/HalfEdgeMesh2.h"

#include "app/core/uni_hash.h"
#include "comms/core/cCoreHooks.h"
#include "excomms/cMeshConatainer.h"

#include <algorithm>

heEdge2 *heEdge2::PrevEdge() {
    heEdge2 *e = this;
    // The previous half-edge of a polygon with d corners lies d - 1 steps on, so polygons of up to
    // 32 corners are answered and larger ones give null.
    for (int i = 0; i < HalfEdgeMesh2::MaxWalk && e->next != nullptr; i++) {
        if (e->next == this) {
            return e;
        }
        e = e->next;
    }
    return nullptr;
}

heEdge2 *heEdge2::InvNext() {
    heEdge2 *p = PrevEdge();
    return p != nullptr ? p->opposite : nullptr;
}

bool HalfEdgeMesh2::AddPolyRawMesh(comms::cMeshConatainer *Mesh, bool MergeEqualNormals) {
    if (Mesh == nullptr || Verts.Count() != 0 || Edges.Count() != 0 || Faces.Count() != 0) {
        return false;
    }
    const int NP = Mesh->Positions.Count();
    const auto &P = Mesh->Polys;
    // The usable polygons: headers whose corners lie in the stream and in the positions.
    comms::cList<int> Heads;
    int Corners = 0, Skipped = 0;
    for (int h = 0; h < P.Count();) {
        const int d = P[h][0];
        // A count that is negative or runs past the end leaves no way to find the next header, so
        // the scan stops here and keeps the polygons found so far. A good header with d = 4 at 0
        // puts the next one at 5.
        if (d < 0 || d > P.Count() - h - 1) {
            Skipped++;
            break;
        }
        bool Valid = d >= 3;
        for (int i = 1; i <= d && Valid; i++) {
            Valid = P[h + i][0] >= 0 && P[h + i][0] < NP;
        }
        if (Valid) {
            Heads.Add(h);
            Corners += d;
        } else {
            Skipped++;
        }
        h += d + 1;
    }
    if (Skipped != 0) {
        comms::CoreWarning("Half-edge mesh: %d polygons without three valid corners skipped", Skipped);
    }
    Verts.Resize(NP);
    Edges.Resize(Corners);
    Faces.Resize(Heads.Count());
    // Resize only makes room here, as the elements are added below; a failure returns while the
    // lists still hold no elements.
    if ((NP > 0 && Verts.Capacity() < NP) || (Corners > 0 && Edges.Capacity() < Corners) ||
        (Heads.Count() > 0 && Faces.Capacity() < Heads.Count())) {
        return false;
    }
    for (int i = 0; i < NP; i++) {
        heVertex2 v;
        v.index = i;
        v.position = Mesh->Positions[i];
        Verts.Add(v);
    }
    Edges.Add(heEdge2(), Corners);
    Faces.Add(heFace2(), Heads.Count());
    const auto &N = Mesh->Normals;
    auto NormalAt = [&](uint32_t Word, comms::cVec3 &n) {
        const int i = int(Word & ~heEdge2::Crease);
        if (i < 0 || i >= N.Count()) {
            return false;
        }
        n = N[i];
        return true;
    };
    uni_hash<int, bi_DWORD, 3517, 512> Pairs;
    // The second half-edge of a pair finds the first and is not stored, so a closed mesh needs
    // about one entry for two corners.
    Pairs.hash_size = std::max(1, Corners / 2);
    int c = 0;
    for (int f = 0; f < Heads.Count(); f++) {
        const int h = Heads[f], d = P[h][0];
        Faces[f].index = f;
        Faces[f].first = &Edges[c];
        for (int i = 0; i < d; i++) {
            heEdge2 &e = Edges[c + i];
            e.index = c + i;
            e.normal = uint32_t(P[h + 1 + i][2]);
            e.origin = &Verts[P[h + 1 + i][0]];
            e.face = &Faces[f];
            e.next = &Edges[c + (i + 1) % d];
            e.origin->out = &e;
            const uint32_t a = uint32_t(P[h + 1 + i][0]), b = uint32_t(P[h + 1 + (i + 1) % d][0]);
            // A neighbour runs the shared edge the other way: polygon 0 1 2 stores (1, 2), and
            // polygon 2 1 3 looks that key up for its edge from 2 to 1.
            if (const int *Found = Pairs.get(bi_DWORD{b, a})) {
                heEdge2 &o = Edges[*Found];
                e.opposite = &o;
                o.opposite = &e;
                // The other polygon's corner at a is the found half-edge's next.
                comms::cVec3 n1, n2;
                if (MergeEqualNormals && NormalAt(e.normal, n1) && NormalAt(o.next->normal, n2) && n1.x == n2.x &&
                    n1.y == n2.y && n1.z == n2.z) {
                    const uint32_t Lo = std::min(e.normal & ~heEdge2::Crease, o.next->normal & ~heEdge2::Crease);
                    e.normal = (e.normal & heEdge2::Crease) | Lo;
                    o.next->normal = (o.next->normal & heEdge2::Crease) | Lo;
                }
            } else {
                Pairs.add(bi_DWORD{a, b}, c + i);
            }
        }
        c += d;
    }
    for (heEdge2 &e : Edges) {
        if (e.opposite != nullptr) {
            // An edge is a crease only when the normal indices differ at both of its ends, so a
            // split that touches one end leaves it smooth. The crease bit is masked out because
            // earlier turns of this loop may have set it already.
            const bool AtOrigin = (e.normal & ~heEdge2::Crease) != (e.opposite->next->normal & ~heEdge2::Crease);
            const bool AtEnd = (e.next->normal & ~heEdge2::Crease) != (e.opposite->normal & ~heEdge2::Crease);
            e.normal = AtOrigin && AtEnd ? e.normal | heEdge2::Crease : e.normal & ~heEdge2::Crease;
        } else {
            e.origin->out = &e;
            e.origin->boundary = 1;
            e.next->origin->boundary = 1;
            e.normal |= heEdge2::Crease;
        }
    }
    for (heVertex2 &v : Verts) {
        if (v.out == nullptr) {
            continue;
        }
        int n = 0;
        heEdge2 *e = v.out;
        do {
            n++;
            e = e->opposite != nullptr ? e->opposite->next : nullptr;
        } while (e != nullptr && e != v.out && n < MaxWalk);
        v.valence = int16_t(n);
    }
    return true;
}
