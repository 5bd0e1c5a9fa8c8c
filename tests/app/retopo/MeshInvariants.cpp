#include "tests/app/retopo/MeshInvariants.h"

#include "app/core/BinStream.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace retopotest {
namespace {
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
    std::map<std::pair<unsigned, unsigned>, std::vector<unsigned>> Edges;
    std::set<std::pair<unsigned, unsigned>> Neighbours;
    for (int f = 0; f < Mesh.Faces.Count(); f++) {
        const std::vector<unsigned int> L = Values(Mesh.FaceVerts, unsigned(f));
        const std::vector<unsigned int> T = Values(Mesh.FaceUVs, unsigned(f));
        if (L.empty()) {
            if (!T.empty()) {
                return Describe("UV loop on the free face", f);
            }
            continue;
        }
        if (L.size() < 4 || L.front() != L.back()) {
            return Describe("open or short loop of face", f);
        }
        for (unsigned int v : L) {
            if (int(v) >= Mesh.Verts.Count()) {
                return Describe("loop past the vertices in face", f);
            }
        }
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
            Edges[{a, b}].push_back(unsigned(f));
            Neighbours.insert({L[i - 1], L[i]});
            Neighbours.insert({L[i], L[i - 1]});
        }
    }
    std::map<std::pair<unsigned, unsigned>, std::vector<unsigned>> Stored;
    hash_context All;
    while (auto *r = Mesh.EdgeFaces.next_key(All)) {
        Stored[{r->key.V1, r->key.V2}].push_back(r->value);
    }
    for (auto &e : Stored) {
        std::sort(e.second.begin(), e.second.end());
    }
    for (auto &e : Edges) {
        std::sort(e.second.begin(), e.second.end());
    }
    if (Stored != Edges) {
        return "EdgeFaces differs from a rebuild";
    }
    std::set<std::pair<unsigned, unsigned>> StoredN;
    hash_context AllN;
    size_t Count = 0;
    while (auto *r = Mesh.VertNeighbours.next_key(AllN)) {
        StoredN.insert({r->key, r->value});
        Count++;
    }
    if (StoredN != Neighbours || Count != Neighbours.size()) {
        return "VertNeighbours differs from a rebuild";
    }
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
        const int k = Mesh.Verts.Count();
        Mesh.GetNewVert(comms::cVec3(float(k), float(k % 3), 0.0f), comms::cVec3(0, 0, 1));
    }
}

std::string Stored(ClusteredMesh &Mesh) {
    MemoryBinStream s;
    Mesh.StoreInfo(s);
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
    if (Consumed != nullptr) {
        *Consumed = s.GetReadPos();
    }
    return Ok;
}

} // namespace retopotest
