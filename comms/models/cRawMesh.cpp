/*
 * Works on polygons stored as one flat stream of integer triples: a header with corner count and
 * material, then one triple per corner with its position, texture coordinate and normal index.
 * ForEachPoly walks that stream for most of the editing and computing methods. CalcNormals
 * rewrites the corners' normal indices and CalcTangents files its results under them, so normals
 * come first. Split ends the path: it takes triangles from Triangles, merges equal corners through
 * AddVertexToHashTable and gives one indexed vertex list per material, with HashTables as scratch
 * space that it empties before returning.
 */
#include "comms/models/cRawMesh.h"

#include "comms/models/TangentFrame.h"
#include "comms/platform/cLog.h"
#include "comms/render/cVertex.h"

#include <cstring>
#include <new>

namespace comms {

using Triple = cVec<int, 3>;

// Visit gets the header's place in Polys, the corner count and the polygon's running number. A
// quad at 0 takes five triples, so the next header is at 5. The walk ends at the first count that
// is negative or runs past the stream, because the next header cannot be located from there.
// Visitors may change corners and materials but must leave the count alone, as it is read before
// the visit and used for the step.
template <class F> void cRawMesh::ForEachPoly(F Visit) const {
    const int Count = Polys.Count();
    for (int i = 0, Number = 0; i < Count; Number++) {
        const int n = Polys[i][0];
        if (n < 0 || n > Count - i - 1) {
            return;
        }
        Visit(i, n, Number);
        i += n + 1;
    }
}

void cRawMesh::Clear() {
    Positions.Clear();
    TexCoords.Clear();
    Normals.Clear();
    Tangents.Clear();
    Polys.Clear();
    Materials.Clear();
    JointIndices.Clear();
    JointWeights.Clear();
}

void cRawMesh::ClearMaterials() {
    Triple *p = Polys.ToPtr();
    // Index 0 is the one material Split accepts when the Materials list is empty, so the polygons
    // stay usable.
    ForEachPoly([&](int i, int, int) { p[i][1] = 0; });
    Materials.Clear();
}

int cRawMesh::GetPolyCount() const {
    int Count = 0;
    ForEachPoly([&](int, int, int) { Count++; });
    return Count;
}

bool cRawMesh::IsTriangulated() const {
    // A stream that is not whole polygons of four triples is never taken as triangles.
    if (Polys.Count() % 4 != 0) {
        return false;
    }
    for (int i = 0; i < Polys.Count(); i += 4) {
        if (Polys[i][0] != 3) {
            return false;
        }
    }
    return true;
}

void cRawMesh::InvertRaw() {
    Triple *p = Polys.ToPtr();
    ForEachPoly([&](int i, int n, int) {
        // Swapping whole triples from both ends inward reverses the winding while each corner
        // keeps its own texture coordinate and normal index. With an odd count the middle corner
        // stays put.
        for (int a = i + 1, b = i + n; a < b; a++, b--) {
            const Triple t = p[a];
            p[a] = p[b];
            p[b] = t;
        }
    });
}

void cRawMesh::Triangulate(cList<Triple> *Out) const {
    Out->Clear();
    ForEachPoly([&](int i, int n, int) {
        // A fan around the first corner: a quad with corners A, B, C, D becomes A B C and A C D,
        // so five triples turn into eight. Polygons with fewer than three corners produce nothing.
        // The split follows the shape only for convex polygons.
        for (int k = 0; k + 2 < n; k++) {
            Out->Add(Triple{3, Polys[i][1], 0});
            Out->Add(Polys[i + 1]);
            Out->Add(Polys[i + k + 2]);
            Out->Add(Polys[i + k + 3]);
        }
    });
}

void cRawMesh::Triangulate() {
    if (IsTriangulated()) {
        return;
    }
    // The fan is built in a separate list because the other overload clears its output before
    // reading Polys.
    cList<Triple> Fan;
    Triangulate(&Fan);
    Polys = Fan;
}

// Avoids a copy when Polys is already triangles. The result refers either to Polys or to the
// caller's Fan, so Fan must live, and Polys stay unchanged, as long as the result is in use.
const cList<Triple> &cRawMesh::Triangles(cList<Triple> *Fan) const {
    if (IsTriangulated()) {
        return Polys;
    }
    Triangulate(Fan);
    return *Fan;
}

void cRawMesh::Triangulate(cList<int> *Out) const {
    Out->Clear();
    cList<Triple> Fan;
    const cList<Triple> &Source = Triangles(&Fan);
    for (int i = 0; i + 3 < Source.Count(); i += 4) {
        for (int k = 1; k <= 3; k++) {
            Out->Add(Source[i + k][0]);
        }
    }
}

void cRawMesh::CalcNormals(bool PerFace) {
    Normals.Clear();
    // Per face there is one normal per polygon, numbered as ForEachPoly counts them; otherwise one
    // per position, so that the normal index equals the position index.
    const int Count = PerFace ? GetPolyCount() : Positions.Count();
    if (Count == 0) {
        return;
    }
    Normals.SetCount(Count, cVec3::Zero);
    if (Normals.Count() != Count) {
        return;
    }
    Triple *p = Polys.ToPtr();
    const int nPositions = Positions.Count();
    const auto ValidPosition = [&](int Index) { return Index >= 0 && Index < nPositions; };
    ForEachPoly([&](int i, int n, int Number) {
        for (int k = 1; k <= n; k++) {
            // Indices are rewritten before the corner checks, so that a polygon too small or
            // broken to give a normal still refers to its own entry, which becomes +Z below if
            // nothing else adds to it.
            p[i + k][2] = PerFace ? Number : p[i + k][0];
        }
        if (n < 3 || !ValidPosition(p[i + 1][0]) || !ValidPosition(p[i + 2][0]) || !ValidPosition(p[i + 3][0])) {
            return;
        }
        // The first three corners stand for the whole polygon, which assumes it is flat and that
        // those three are not in line.
        const cVec3 &p0 = Positions[p[i + 1][0]], &p1 = Positions[p[i + 2][0]], &p2 = Positions[p[i + 3][0]];
        if (PerFace) {
            Normals[Number] = cVec3::Cross(p1 - p0, p2 - p0);
            return;
        }
        // The face normal is added for all n corners, not just the three it was computed from, so
        // each vertex of a larger polygon is smoothed.
        const cVec3 f = tangentframe::WeightedFaceNormal(p0, p1, p2);
        for (int k = 1; k <= n; k++) {
            if (ValidPosition(p[i + k][0])) {
                Normals[p[i + k][0]] += f;
            }
        }
    });
    for (cVec3 &n : Normals) {
        n.NormalizeSafe(cVec3::AxisZ);
    }
}

void cRawMesh::CalcTangents() {
    Tangents.Clear();
    if (Normals.IsEmpty() || TexCoords.IsEmpty()) {
        return;
    }
    // Tangents run parallel to Normals, so one corner index serves both lists, and corners sharing
    // a normal share a tangent pair.
    Tangents.SetCount(Normals.Count(), cVec<cVec3, 2>{cVec3::Zero, cVec3::Zero});
    if (Tangents.Count() != Normals.Count()) {
        return;
    }
    const auto Valid = [](int Index, int Count) { return Index >= 0 && Index < Count; };
    ForEachPoly([&](int i, int n, int) {
        if (n < 3) {
            return;
        }
        for (int k = 1; k <= 3; k++) {
            if (!Valid(Polys[i + k][0], Positions.Count()) || !Valid(Polys[i + k][1], TexCoords.Count())) {
                return;
            }
        }
        const Triple &c0 = Polys[i + 1], &c1 = Polys[i + 2], &c2 = Polys[i + 3];
        cVec3 gu, gv;
        if (!tangentframe::TextureGradients(Positions[c0[0]], Positions[c1[0]], Positions[c2[0]], TexCoords[c0[1]],
                                            TexCoords[c1[1]], TexCoords[c2[1]], &gu, &gv)) {
            return;
        }
        for (int k = 1; k <= n; k++) {
            // The gradients of the first three corners go to all corners, under their normal
            // index. Index 0 of the pair collects the direction of u, index 1 that of v.
            const int Index = Polys[i + k][2];
            if (Valid(Index, Tangents.Count())) {
                Tangents[Index][0] += gu;
                Tangents[Index][1] += gv;
            }
        }
    });
    for (cVec<cVec3, 2> &t : Tangents) {
        t[0].NormalizeSafe(cVec3::AxisZ);
        t[1].NormalizeSafe(cVec3::AxisZ);
    }
}

// Returns the index of an identical vertex already filed under Key, or appends this one. Split
// passes the position index as Key, so only vertices at the same position are compared. The table
// at SplitIndex must have been filled for this same Vertices list, since its entries are indices
// into it. With an unusable SplitIndex or a negative Key the vertex is appended without a search.
template <class V> int cRawMesh::AddVertexToHashTable(int SplitIndex, cList<V> *Vertices, const V &Vertex, int Key) const {
    const bool Filed = SplitIndex >= 0 && SplitIndex < HashTables.Count() && Key >= 0;
    if (Filed) {
        const cList<HashEntry *> &Buckets = HashTables[SplitIndex];
        if (Key < Buckets.Count()) {
            for (const HashEntry *e = Buckets[Key]; e != nullptr; e = e->Next) {
                // The comparison is bytewise: 0.0 and -0.0 count as different, and unset bytes
                // would prevent a match, so callers clear the vertex before filling it.
                if (std::memcmp(&(*Vertices)[e->Index], &Vertex, sizeof(V)) == 0) {
                    return e->Index;
                }
            }
        }
    }
    const int Index = Vertices->Add(Vertex);
    if (Index < 0 || !Filed) {
        return Index;
    }
    cList<HashEntry *> &Buckets = HashTables[SplitIndex];
    if (Key >= Buckets.Count()) {
        const int Old = Buckets.Count();
        if (!Buckets.SetCountUnfilled(Key + 1)) {
            return Index; // kept, only not found again
        }
        // The new buckets come unfilled and must be null before anyone follows them as chains.
        std::memset(static_cast<void *>(Buckets.ToPtr() + Old), 0, sizeof(HashEntry *) * size_t(Key + 1 - Old));
    }
    HashEntry *Entry = new (std::nothrow) HashEntry;
    if (Entry == nullptr) {
        return Index;
    }
    Entry->Index = Index;
    HashEntry **Tail = &Buckets[Key];
    while (*Tail != nullptr) {
        Tail = &(*Tail)->Next;
    }
    *Tail = Entry;
    return Index;
}

// The lists hold raw pointers, so each chain has to be deleted entry by entry before its bucket
// list goes; Next is read first because the entry is gone after delete.
void cRawMesh::FreeHashTables() const {
    for (cList<HashEntry *> &Buckets : HashTables) {
        for (HashEntry *e : Buckets) {
            while (e != nullptr) {
                HashEntry *Next = e->Next;
                delete e;
                e = Next;
            }
        }
        Buckets.Free();
    }
    HashTables.Free();
}

namespace {

// Where a vertex type keeps each attribute Split fills; -1 for one it lacks.
struct Layout {
    // PosCount is the number of position components, by which Split decides whether a fourth one
    // has to be written.
    int Pos = -1, PosCount = 0, Normal = -1, TexCoord = -1, Tangent = -1, BiTangent = -1, Indices = -1,
        Weights = -1;

    template <class V> static Layout Of() {
        const cVertex::Format f = V::GetFormat();
        Layout l;
        const auto Find = [&](cVertexUsage::Enum u, int *Offset, int *Count) {
            int c = 0;
            if (!f.HasUsage(u, Offset, &c)) {
                *Offset = -1;
            }
            if (Count != nullptr) {
                *Count = c;
            }
        };
        Find(cVertexUsage::Position, &l.Pos, &l.PosCount);
        Find(cVertexUsage::Normal, &l.Normal, nullptr);
        Find(cVertexUsage::TexCoord, &l.TexCoord, nullptr);
        Find(cVertexUsage::Tangent, &l.Tangent, nullptr);
        Find(cVertexUsage::BiTangent, &l.BiTangent, nullptr);
        Find(cVertexUsage::Indices, &l.Indices, nullptr);
        Find(cVertexUsage::Weights, &l.Weights, nullptr);
        return l;
    }
};

void Put(unsigned char *Vertex, int Offset, const void *Value, size_t Size) {
    if (Offset >= 0) {
        std::memcpy(Vertex + Offset, Value, Size);
    }
}

} // namespace

template <class V> void cRawMesh::Split(cList<cRawSplit<V>> *Out) const {
    Out->Free();
    cList<Triple> Fan;
    const cList<Triple> *Source = &Triangles(&Fan);
    const int Splits = Materials.Count() > 0 ? Materials.Count() : 1;
    // Entries left from direct calls to AddVertexToHashTable have to go first, or they would match
    // against the wrong vertex lists.
    FreeHashTables();
    HashTables.SetCount(Splits, cList<HashEntry *>());
    Out->SetCount(Splits, cRawSplit<V>());
    if (HashTables.Count() != Splits || Out->Count() != Splits) {
        FreeHashTables();
        Out->Free();
        return;
    }
    // Room for each split's indices and about a vertex per position, asked for quietly: when
    // it is refused the lists grow as they go.
    cList<int> PerSplit;
    PerSplit.SetCount(Splits, 0);
    for (int i = 0; i + 3 < Source->Count(); i += 4) {
        const int Material = (*Source)[i][1];
        if (Material >= 0 && Material < PerSplit.Count()) {
            PerSplit[Material]++;
        }
    }
    for (int k = 0; k < Splits; k++) {
        cRawSplit<V> &S = (*Out)[k];
        S.Name = Materials.Count() > 0 ? Materials[k].ToCharPtr() : "default";
        if (k < PerSplit.Count()) {
            const cQuietAllocation Quiet;
            S.Indices.EnsureCapacity(3 * PerSplit[k]);
            // The smaller of corners and positions is only a first guess. A cube of 12 triangles
            // and 8 positions reserves 8 vertices but needs 24 when each face has its own normals.
            S.Vertices.EnsureCapacity(3 * PerSplit[k] < Positions.Count() ? 3 * PerSplit[k] : Positions.Count());
        }
    }

    static_assert(std::is_trivially_copyable_v<V>, "vertices are compared and filled as bytes");
    V Vertex;
    // Attributes whose source list is empty are never written, so they stay zero in every vertex
    // and cannot upset the byte comparison.
    std::memset(static_cast<void *>(&Vertex), 0, sizeof(V));
    unsigned char *Bytes = reinterpret_cast<unsigned char *>(&Vertex);
    static const Layout L = Layout::Of<V>();

    const auto Within = [](int Index, int Count) { return Index >= 0 && Index < Count; };
    const int nPositions = Positions.Count();
    int Dropped = 0;
    for (int i = 0; i + 3 < Source->Count(); i += 4) {
        const Triple *t = Source->ToPtr() + i;
        const int Material = t[0][1];
        bool Valid = Within(Material, Splits);
        for (int k = 1; k <= 3 && Valid; k++) {
            const int p = t[k][0];
            // Tangents and skin data are read below without further tests, so their indices are
            // settled here for all three corners. Normal and texture coordinate indices are tested
            // where they are used and do not cost the triangle.
            Valid = Within(p, nPositions) && (Tangents.IsEmpty() || Within(t[k][2], Tangents.Count())) &&
                    (JointIndices.IsEmpty() || p < JointIndices.Count()) &&
                    (JointWeights.IsEmpty() || p < JointWeights.Count());
        }
        if (!Valid) {
            Dropped++;
            continue;
        }
        cRawSplit<V> &S = (*Out)[Material];
        int Corner[3];
        for (int k = 0; k < 3; k++) {
            const int p = t[k + 1][0], tc = t[k + 1][1], n = t[k + 1][2];
            Put(Bytes, L.Pos, &Positions[p], sizeof(cVec3));
            if (L.PosCount == 4) {
                const float w = 1.0f;
                // Three floats take 12 bytes, so this is the fourth component of the position.
                Put(Bytes, L.Pos + 12, &w, sizeof w);
            }
            if (Within(n, Normals.Count())) {
                Put(Bytes, L.Normal, &Normals[n], sizeof(cVec3));
            }
            if (Within(tc, TexCoords.Count())) {
                Put(Bytes, L.TexCoord, &TexCoords[tc], sizeof(cVec2));
            }
            if (!Tangents.IsEmpty()) {
                Put(Bytes, L.Tangent, &Tangents[n][0], sizeof(cVec3));
                Put(Bytes, L.BiTangent, &Tangents[n][1], sizeof(cVec3));
            }
            if (!JointIndices.IsEmpty()) {
                Put(Bytes, L.Indices, &JointIndices[p], sizeof(cVec4));
            }
            if (!JointWeights.IsEmpty()) {
                Put(Bytes, L.Weights, &JointWeights[p], sizeof(cVec4));
            }
            Corner[k] = AddVertexToHashTable(Material, &S.Vertices, Vertex, p);
        }
        // An index is negative when a vertex could not be added; the triangle is then left out
        // whole, keeping Indices a multiple of three.
        if (Corner[0] >= 0 && Corner[1] >= 0 && Corner[2] >= 0) {
            S.Indices.AddRange(Corner, 3);
        }
    }
    FreeHashTables();
    if (Dropped > 0) {
        cLog::Warning("A mesh lost %d triangles whose material, position, tangent or skin index lies outside its list",
                      Dropped);
    }
}

// The template bodies are in this source file, so another vertex type needs its own instantiation
// here before other sources can link against it.
template void cRawMesh::Split<cVertex::Bump>(cList<cRawSplit<cVertex::Bump>> *) const;
template void cRawMesh::Split<cVertex::Anim>(cList<cRawSplit<cVertex::Anim>> *) const;
template int cRawMesh::AddVertexToHashTable<cVertex::Bump>(int, cList<cVertex::Bump> *, const cVertex::Bump &,
                                                           int) const;
template int cRawMesh::AddVertexToHashTable<cVertex::Anim>(int, cList<cVertex::Anim> *, const cVertex::Anim &,
                                                           int) const;

} // namespace comms
