/*
 * Walks and edits a mesh's flat polygon stream: counting, triangulating, reversing, computing
 * normals and appending another mesh. Most walks go from header to header through NextPoly, whose
 * -1 for a damaged header ends them; IsTriangulated steps by four elements instead. Edits that
 * append data or recompute normals must keep the corner indices in step with the position, texture
 * coordinate and normal lists. The destructor frees what is held by raw pointer, the morphs and
 * the bucket table.
 */
#include "excomms/cMeshConatainer.h"

#include <cmath>
#include <cstdint>

namespace comms {

cMeshConatainer::~cMeshConatainer() {
    for (OneMorph *Morph : Morphs) {
        delete Morph;
    }
    FreeHashTable();
}

void cMeshConatainer::Clear() {
    Positions.Clear();
    TexCoords.Clear();
    Normals.Clear();
    Tangents.Clear();
    Polys.Clear();
    Name = "";
}

int cMeshConatainer::NextPoly(int H) const {
    // The n corners follow the header, so n may be at most Count - H - 1. With 4 elements and H =
    // 0, n = 3 gives 4, the end of the stream, and n = 4 gives -1.
    const int n = Polys[H][0];
    if (n < 0 || n >= Polys.Count() - H) {
        return -1;
    }
    return H + n + 1;
}

int cMeshConatainer::GetPolyCount() const {
    int Count = 0;
    for (int H = 0; H < Polys.Count(); H = NextPoly(H)) {
        if (NextPoly(H) < 0) {
            break;
        }
        Count++;
    }
    return Count;
}

bool cMeshConatainer::IsTriangulated() const {
    for (int H = 0; H < Polys.Count(); H += 4) {
        // Stepping by four holds only while the headers so far had three corners, hence the return
        // at the first other one. With 7 elements the second header has 3 left instead of 4, which
        // also gives false.
        if (Polys[H][0] != 3 || Polys.Count() - H < 4) {
            return false;
        }
    }
    return true;
}

void cMeshConatainer::Triangulate(cList<cVec<int, 3>> &Out) const {
    Out.Clear();
    for (int H = 0; H < Polys.Count();) {
        const int Next = NextPoly(H);
        if (Next < 0) {
            break;
        }
        const int n = Polys[H][0];
        const cVec<int, 3> Header{3, Polys[H][1], Polys[H][2]};
        // The fan shares the first corner: a quad gives corners 1, 2, 3 and then 1, 3, 4.
        for (int k = 1; k + 1 < n; k++) {
            Out.Add(Header);
            Out.Add(Polys[H + 1]);
            Out.Add(Polys[H + 1 + k]);
            Out.Add(Polys[H + 2 + k]);
        }
        H = Next;
    }
}

void cMeshConatainer::Triangulate() {
    if (IsTriangulated()) {
        return;
    }
    cList<cVec<int, 3>> Out;
    Triangulate(Out);
    Polys.Copy(Out);
}

void cMeshConatainer::InvertRaw() {
    for (int H = 0; H < Polys.Count();) {
        const int Next = NextPoly(H);
        if (Next < 0) {
            break;
        }
        const int n = Polys[H][0];
        // Whole triples are swapped, so the texture coordinate and normal indices travel with
        // their corner. For n = 5, corners 1 and 5, then 2 and 4 change places and the third
        // stays.
        for (int k = 0; k < n / 2; k++) {
            const cVec<int, 3> t = Polys[H + 1 + k];
            Polys[H + 1 + k] = Polys[H + n - k];
            Polys[H + n - k] = t;
        }
        H = Next;
    }
}

void cMeshConatainer::CalcNormals() {
    const int P = Positions.Count();
    if (P == 0) {
        Normals.Clear();
        return;
    }
    Normals.SetCount(P, cVec3(0.0f, 0.0f, 0.0f));
    for (int H = 0; H < Polys.Count();) {
        const int Next = NextPoly(H);
        if (Next < 0) {
            break;
        }
        const int n = Polys[H][0];
        cVec<int, 3> *Corners = &Polys[H + 1];
        bool Valid = true;
        // One bad corner keeps the polygon out of the sums, but its good corners still get their
        // position's normal.
        for (int i = 0; i < n; i++) {
            if (Corners[i][0] >= 0 && Corners[i][0] < P) {
                Corners[i][2] = Corners[i][0];
            } else {
                Valid = false;
            }
        }
        if (n >= 3 && Valid) {
            cVec3 C(0.0f, 0.0f, 0.0f);
            for (int i = 0; i < n; i++) {
                C += Positions[Corners[i][0]];
            }
            C = C * (1.0f / float(n));
            for (int i = 0; i < n; i++) {
                const cVec3 p = Positions[Corners[i][0]] - C;
                const cVec3 q = Positions[Corners[(i + 1) % n][0]] - C;
                // The length of this cross product is twice the area of the triangle between the
                // centre and the edge, so larger faces weigh more.
                Normals[Corners[i][0]] += cVec3::Cross(p, q);
            }
        }
        H = Next;
    }
    for (cVec3 &N : Normals) {
        const float Len = N.Length();
        if (Len > 0.0f && std::isfinite(Len)) {
            N = N * (1.0f / Len);
        } else {
            N = cVec3(0.0f, 0.0f, 1.0f);
        }
    }
}

void cMeshConatainer::ConcateWith(const cMeshConatainer *Other) {
    if (Other == nullptr) {
        return;
    }
    // The old counts are the shifts for the appended indices. They must be taken before the first
    // AddRange, which changes them, and changes Other too when it is this container.
    const int P = Positions.Count();
    const int N = Normals.Count();
    const int T = TexCoords.Count();
    const int O = Objects.Count();
    const int S = Surfaces.Count();
    const int U = UVSets.Count();
    const int L = Polys.Count();
    Positions.AddRange(Other->Positions);
    Normals.AddRange(Other->Normals);
    TexCoords.AddRange(Other->TexCoords);
    Objects.AddRange(Other->Objects);
    Surfaces.AddRange(Other->Surfaces);
    UVSets.AddRange(Other->UVSets);
    Polys.AddRange(Other->Polys);
    for (int H = L; H < Polys.Count();) {
        const int Next = NextPoly(H);
        if (Next < 0) {
            break;
        }
        cVec<int, 3> &Header = Polys[H];
        const unsigned int Word = unsigned(Header[1]);
        // The mask keeps the sum from carrying into the UV set half. Surface 1 with UV set 0,
        // appended to 2 surfaces and 3 UV sets, becomes the word 0x00030003.
        const unsigned int Surface = ((Word & 0xFFFFu) + unsigned(S)) & 0xFFFFu;
        int UV = int(int16_t(Word >> 16));
        if (UV != -1) {
            UV += U;
        }
        Header[1] = int(Surface | (unsigned(UV) << 16));
        Header[2] += O;
        for (int k = H + 1; k < Next; k++) {
            cVec<int, 3> &Corner = Polys[k];
            Corner[0] += P;
            if (Corner[1] != -1) {
                Corner[1] += T;
            }
            if (Corner[2] != -1) {
                Corner[2] += N;
            }
        }
        H = Next;
    }
}

void cMeshConatainer::FreeHashTable() const {
    for (int b = 0; b < HashBucketCount && HashBuckets != nullptr; b++) {
        cMeshHashNode *Node = HashBuckets[b];
        while (Node != nullptr) {
            cMeshHashNode *Next = Node->Next;
            delete Node;
            Node = Next;
        }
    }
    delete[] HashBuckets;
    // With a null pointer and zero counts, a repeated call finds nothing to free.
    HashBuckets = nullptr;
    HashBucketCount = 0;
    HashEntryCount = 0;
}

} // namespace comms
