// The carcass face of every face of a subdivided mesh, traced through the subdivision records.
#include "app/core/bitset.h"
#include "app/paintmesh/PolyMesh.h"

namespace {

using FaceSets = uni_hash<unsigned int, unsigned int, 65536, 512>; // position -> carcass faces

bool InSet(FaceSets &Sets, unsigned int Vertex, unsigned int Face) {
    hash_context c;
    Sets.start_scan(Vertex, c);
    while (unsigned int *f = Sets.next(c)) {
        if (*f == Face) {
            return true;
        }
    }
    return false;
}

} // namespace

void CreateParentList(PolyMesh &Mesh, DynArray<unsigned int> &List) {
    const int NumFaces = Mesh.Faces.Count();
    const int NumCorners = Mesh.Corners.Count();
    if (Mesh.SubdWeightList.Count() == 0) {
        for (int f = 0; f < NumFaces; f++) {
            List.Add(unsigned(f));
        }
        return;
    }
    auto PosOf = [&Mesh](unsigned int Corner) { return Mesh.Corners[int(Corner)].PosIndex; };

    // Every carcass corner's position knows the carcass faces around it.
    FaceSets Sets;
    for (int f = 0; f < NumFaces; f++) {
        hash_context c;
        Mesh.CarcassCorners.start_scan(unsigned(f), c);
        while (unsigned int *e = Mesh.CarcassCorners.next(c)) {
            if (*e < unsigned(NumCorners)) {
                Sets.add_uniq(PosOf(*e), unsigned(f));
            }
        }
    }

    // A made vertex starts with its first source's faces and keeps those every further source
    // shares: an edge midpoint ends with the faces on both sides, a face centre with its face.
    UnlimitedBitset Started;
    DynArray<unsigned int> Source;
    for (int r = 0; r < Mesh.SubdWeightList.Count(); r++) {
        const VertexWeight &w = Mesh.SubdWeightList[r];
        if (w.Corner >= unsigned(NumCorners) || w.Source >= unsigned(NumCorners)) {
            continue;
        }
        const unsigned int New = PosOf(w.Corner), From = PosOf(w.Source);
        if (New == From) {
            continue;
        }
        hash_context c;
        if (!Started.get(int(New))) {
            Started.set(int(New), true);
            Source.Clear();
            Sets.start_scan(From, c);
            while (unsigned int *f = Sets.next(c)) {
                Source.Add(*f);
            }
            for (int k = 0; k < Source.Count(); k++) {
                Sets.add_uniq(New, Source[k]);
            }
            continue;
        }
        Sets.start_scan(New, c);
        while (unsigned int *f = Sets.next(c)) {
            if (!InSet(Sets, From, *f)) {
                Sets.del_elm(New, *f);
            }
        }
    }

    // A face's parent is the one carcass face all its corners (those that know any) share.
    List.Clear();
    List.Add(~0u, NumFaces);
    DynArray<unsigned int> Entries, Candidates;
    for (int f = 0; f < NumFaces; f++) {
        Entries.Clear();
        hash_context c;
        Mesh.FaceCorners.start_scan(unsigned(f), c);
        while (unsigned int *e = Mesh.FaceCorners.next(c)) {
            if (*e < unsigned(NumCorners)) {
                Entries.Add(PosOf(*e));
            }
        }
        Candidates.Clear();
        bool First = true;
        for (int k = 0; k < Entries.Count(); k++) {
            const unsigned int v = Entries[k];
            if (Sets.size(v) == 0) {
                continue;
            }
            if (First) {
                First = false;
                hash_context s;
                Sets.start_scan(v, s);
                while (unsigned int *g = Sets.next(s)) {
                    Candidates.Add(*g);
                }
                continue;
            }
            for (int j = Candidates.Count() - 1; j >= 0; j--) {
                if (!InSet(Sets, v, Candidates[j])) {
                    Candidates.Del(j, 1);
                }
            }
        }
        if (Candidates.Count() == 1) {
            List[f] = Candidates[0];
        }
    }
}
