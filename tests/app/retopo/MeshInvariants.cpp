/*
 * Checks a clustered mesh by deriving its edge and neighbour tables again from the face loops and
 * comparing them with the stored ones, then compares the free lists with a fresh search. The loops
 * are the reference, so their closure and index ranges are tested before anything built from them
 * is compared. The first fault ends the check with a message. The other functions build small
 * meshes and turn mesh state into byte strings, which tests can compare with == or hand back to
 * Restore.
 */
#include "tests/app/retopo/MeshInvariants.h"

#include "app/core/BinStream.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace retopotest {
namespace {
// Keeps the order of the scan, which the caller relies on as the order of corners in a loop. A key
// without entries gives an empty vector, which is how a free face is recognised.
std::vector<unsigned int> Values(uni_hash<unsigned int, unsigned int, 63241, 256> &Hash, unsigned int Key) {
    std::vector<unsigned int> Out;
    hash_context c;
    Hash.start_scan(Key, c);
    while (unsigned int *v = Hash.next(c)) {
        Out.push_back(*v);
    }
    return Out;
}

std::string Describe(const char *What, int Index) { return std::string(What) + " " + std::to_string(Index); }
} // namespace

std::string CheckMeshInvariants(ClusteredMesh &Mesh) {
    // Sorted lists rather than ordered maps: the seeded edit tests check meshes of thousands of
    // faces after every batch. Edges are (lower, higher, face), one entry per run of the edge;
    // neighbours are (from, to) pairs, each once.
    std::vector<std::array<unsigned, 3>> Edges;
    std::vector<std::pair<unsigned, unsigned>> Neighbours;
    for (int f = 0; f < Mesh.Faces.Count(); f++) {
        const std::vector<unsigned int> L = Values(Mesh.FaceVerts, unsigned(f));
        const std::vector<unsigned int> T = Values(Mesh.FaceUVs, unsigned(f));
        if (L.empty()) {
            if (!T.empty()) {
                return Describe("UV loop on the free face", f);
            }
            continue;
        }
        // A loop repeats its first corner at the end, so a triangle is stored as four values, such
        // as 5, 6, 7, 5.
        if (L.size() < 4 || L.front() != L.back()) {
            return Describe("open or short loop of face", f);
        }
        for (unsigned int v : L) {
            if (int(v) >= Mesh.Verts.Count()) {
                return Describe("loop past the vertices in face", f);
            }
        }
        // UVs are optional, but a UV loop that exists needs one entry per corner, the closing one
        // included.
        if (!T.empty() && (T.size() != L.size() || T.front() != T.back())) {
            return Describe("UV loop not parallel to the loop of face", f);
        }
        for (unsigned int t : T) {
            if (int(t) >= Mesh.UVVerts.Count()) {
                return Describe("UV loop past the UV vertices in face", f);
            }
        }
        for (size_t i = 1; i < L.size(); i++) {
            const unsigned a = std::min(L[i - 1], L[i]), b = std::max(L[i - 1], L[i]);
            // The loop 5, 6, 7, 5 of face f gives (5, 6, f), (6, 7, f) and (5, 7, f).
            Edges.push_back({a, b, unsigned(f)});
            Neighbours.emplace_back(L[i - 1], L[i]);
            Neighbours.emplace_back(L[i], L[i - 1]);
        }
    }
    std::vector<std::array<unsigned, 3>> Stored;
    hash_context All;
    while (auto *r = Mesh.EdgeFaces.next_key(All)) {
        // Keys are taken as stored, so an entry with V1 above V2 shows up as a difference.
        Stored.push_back({r->key.V1, r->key.V2, r->value});
    }
    std::sort(Stored.begin(), Stored.end());
    std::sort(Edges.begin(), Edges.end());
    if (Stored != Edges) {
        return "EdgeFaces differs from a rebuild";
    }
    std::sort(Neighbours.begin(), Neighbours.end());
    // An edge shared by two faces was added once for each; unique drops only adjacent repeats,
    // hence the sort before it.
    Neighbours.erase(std::unique(Neighbours.begin(), Neighbours.end()), Neighbours.end());
    // Sorted with any repeats kept: equal to the rebuild only when every pair is stored once.
    std::vector<std::pair<unsigned, unsigned>> StoredN;
    hash_context AllN;
    while (auto *r = Mesh.VertNeighbours.next_key(AllN)) {
        StoredN.emplace_back(r->key, r->value);
    }
    std::sort(StoredN.begin(), StoredN.end());
    if (StoredN != Neighbours) {
        return "VertNeighbours differs from a rebuild";
    }
    // Copied first, because ValidateFreeObjects changes the mesh's own lists.
    std::vector<unsigned> FreeV(Mesh.FreeVerts.ToPtr(), Mesh.FreeVerts.ToPtr() + Mesh.FreeVerts.Count());
    std::vector<unsigned> FreeF(Mesh.FreeFaces.ToPtr(), Mesh.FreeFaces.ToPtr() + Mesh.FreeFaces.Count());
    Mesh.ValidateFreeObjects();
    std::vector<unsigned> WantV(Mesh.FreeVerts.ToPtr(), Mesh.FreeVerts.ToPtr() + Mesh.FreeVerts.Count());
    std::vector<unsigned> WantF(Mesh.FreeFaces.ToPtr(), Mesh.FreeFaces.ToPtr() + Mesh.FreeFaces.Count());
    // Put the lists back as they were: the checker must not mend what it checks.
    Mesh.FreeVerts.Clear();
    Mesh.FreeFaces.Clear();
    for (unsigned v : FreeV) {
        Mesh.FreeVerts.Add(v);
    }
    for (unsigned f : FreeF) {
        Mesh.FreeFaces.Add(f);
    }
    // Only the copies are sorted; the mesh has its original order back. The wanted lists are used
    // as they come, so ValidateFreeObjects must list slots in ascending order.
    std::sort(FreeV.begin(), FreeV.end());
    std::sort(FreeF.begin(), FreeF.end());
    if (FreeV != WantV) {
        return "FreeVerts differs from ValidateFreeObjects";
    }
    if (FreeF != WantF) {
        return "FreeFaces differs from ValidateFreeObjects";
    }
    return "";
}

unsigned int AddFace(ClusteredMesh &Mesh, std::initializer_list<unsigned int> Corners,
                     std::initializer_list<unsigned int> UVCorners) {
    const unsigned int f = Mesh.GetNewFace();
    DynArray<unsigned int> L;
    for (unsigned int v : Corners) {
        L.Add(v);
    }
    Mesh.FromDA(f, L);
    if (UVCorners.size() > 0) {
        L.Clear();
        for (unsigned int t : UVCorners) {
            L.Add(t);
        }
        Mesh.FromDAUV(f, L);
    }
    return f;
}

void AddVerts(ClusteredMesh &Mesh, int n) {
    for (int i = 0; i < n; i++) {
        // Read anew for each vertex, so a later call carries on: after 5 vertices the next lies at
        // (5, 2, 0).
        const int k = Mesh.Verts.Count();
        Mesh.GetNewVert(comms::cVec3(float(k), float(k % 3), 0.0f), comms::cVec3(0, 0, 1));
    }
}

std::string Stored(ClusteredMesh &Mesh) {
    MemoryBinStream s;
    Mesh.StoreInfo(s);
    // The length is passed explicitly, as the data may contain zero bytes.
    return std::string(reinterpret_cast<const char *>(s.GetData()), s.Size());
}

std::string StoredSel(ClusteredMesh &Mesh) {
    MemoryBinStream s;
    Mesh.StoreSelInfo(s);
    return std::string(reinterpret_cast<const char *>(s.GetData()), s.Size());
}

bool Restore(ClusteredMesh &Mesh, const std::string &Bytes, unsigned int *Consumed) {
    MemoryBinStream s;
    if (!Bytes.empty()) {
        s.Write(Bytes.data(), unsigned(Bytes.size()));
    }
    s.SetReadPos(0);
    const bool Ok = Mesh.RestoreInfo(s);
    // Set even when RestoreInfo fails, so a test can see how far it read.
    if (Consumed != nullptr) {
        *Consumed = s.GetReadPos();
    }
    return Ok;
}

} // namespace retopotest
