#include "MeshBuild.h"
#include "MeshStateDigest.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/SmoothingLists.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Faces' lists as flat arrays, and the node of each corner.
struct Lists {
    FlatFaces Fs;
    std::vector<unsigned int> NodeOf;
    size_t Nodes = 0;
    void Face(const std::vector<unsigned int> &Entries) {
        if (Fs.Start.empty()) {
            Fs.Start.push_back(0);
        }
        Fs.Corner.insert(Fs.Corner.end(), Entries.begin(), Entries.end());
        Fs.Start.push_back(unsigned(Fs.Corner.size()));
    }
    // A closed list of these corners.
    void Closed(std::vector<unsigned int> c) {
        if (!c.empty()) {
            c.push_back(c[0]);
        }
        Face(c);
    }
};

// An entry of the neighbour lists: the other end, the edge's flag and its ends.
struct Near {
    unsigned int Other, Lo, Hi;
    uint8_t Flag;
    bool operator==(const Near &o) const { return Other == o.Other && Lo == o.Lo && Hi == o.Hi && Flag == o.Flag; }
};

// The flag of an edge from all its uses: any use missing, added or out of order changes it.
uint8_t Summary(const smoothing::FiledEdge *Use, int n) {
    uint32_t h = uint32_t(n) * 2654435761u;
    for (int i = 0; i < n; i++) {
        h = (h ^ Use[i].First) * 16777619u;
        h ^= Use[i].Hi << 7;
    }
    return uint8_t(h ^ (h >> 8) ^ (h >> 16) ^ (h >> 24));
}

struct Built {
    std::vector<std::vector<Near>> Neighbours;
    std::vector<std::vector<unsigned int>> Diagonals;
};

bool Wanted(unsigned int Node) { return Node % 3 != 1; }

// The lists as the smoothing built them before: a walk of the faces in order numbering each
// edge at its first use, then the edges in number order, then the diagonals use by use.
Built OneByOne(const Lists &L, bool SkipLoops) {
    Built Out;
    Out.Neighbours.resize(L.Nodes);
    Out.Diagonals.resize(L.Nodes);
    std::map<std::pair<unsigned int, unsigned int>, size_t> Number;
    std::vector<std::pair<unsigned int, unsigned int>> Ends;
    std::vector<std::vector<smoothing::FiledEdge>> Uses;
    const size_t F = L.Fs.Start.empty() ? 0 : L.Fs.Start.size() - 1;
    for (size_t f = 0; f < F; f++) {
        for (unsigned int k = L.Fs.Start[f]; k + 1 < L.Fs.Start[f + 1]; k++) {
            const unsigned int a = L.NodeOf[L.Fs.Corner[k]], b = L.NodeOf[L.Fs.Corner[k + 1]];
            const std::pair<unsigned int, unsigned int> Key{std::min(a, b), std::max(a, b)};
            auto It = Number.find(Key);
            if (It == Number.end()) {
                It = Number.emplace(Key, Ends.size()).first;
                Ends.push_back(Key);
                Uses.emplace_back();
            }
            Uses[It->second].push_back({Key.second, k});
        }
    }
    for (size_t e = 0; e < Ends.size(); e++) {
        const auto [a, b] = Ends[e];
        const uint8_t Flag = Summary(Uses[e].data(), int(Uses[e].size()));
        if (SkipLoops && a == b) {
            continue;
        }
        Out.Neighbours[a].push_back({b, a, b, Flag});
        Out.Neighbours[b].push_back({a, a, b, Flag});
    }
    for (size_t f = 0; f < F; f++) {
        const unsigned int *c = L.Fs.Corner.data() + L.Fs.Start[f];
        const int m = int(L.Fs.Start[f + 1] - L.Fs.Start[f]) - 1;
        if (m < 3) {
            continue;
        }
        for (int i = 0; i < m; i++) {
            const unsigned int Node = L.NodeOf[c[i]];
            if (!Wanted(Node)) {
                continue;
            }
            for (int d : {2, m - 2}) {
                const unsigned int q = L.NodeOf[c[(i + d) % m]];
                std::vector<unsigned int> &D = Out.Diagonals[Node];
                if (std::find(D.begin(), D.end(), q) == D.end()) {
                    D.push_back(q);
                }
            }
        }
    }
    return Out;
}

Built OnWorkers(const Lists &L, bool SkipLoops) {
    auto Id = [&](unsigned int c) { return L.NodeOf[c]; };
    smoothing::EdgeFile E;
    smoothing::FileEdges(L.Fs, L.Nodes, Id, Summary, E);
    smoothing::NodeLists<Near> N;
    smoothing::ListNeighbours(E, L.Nodes, N, [&](unsigned int a, unsigned int b, uint8_t Flag, Near *Pair) {
        if (SkipLoops && a == b) {
            return 0;
        }
        Pair[0] = {b, a, b, Flag};
        Pair[1] = {a, a, b, Flag};
        return 2;
    });
    smoothing::NodeLists<unsigned int> D;
    smoothing::CollectDiagonals(L.Fs, L.Nodes, D, Id, Wanted);
    Built Out;
    for (unsigned int n = 0; n < L.Nodes; n++) {
        Out.Neighbours.emplace_back(N.Begin(n), N.End(n));
        Out.Diagonals.emplace_back(D.Begin(n), D.End(n));
    }
    return Out;
}

// Many faces of mixed sizes over neighbouring nodes, so that edges are shared and buckets mix;
// seam corners (several corners of one node), repeated entries (an edge from a node to itself),
// empty, one- and two-entry lists and lists not closed on their first entry.
Lists Mixed(unsigned int Seed, size_t Nodes, size_t Faces) {
    Lists L;
    L.Nodes = Nodes;
    for (size_t n = 0; n < Nodes; n++) {
        L.NodeOf.push_back(unsigned(n));
    }
    std::mt19937 r(Seed);
    for (size_t s = 0; s < Nodes / 3; s++) {
        L.NodeOf.push_back(unsigned(r() % Nodes));
    }
    const unsigned int Sizes[] = {0, 1, 2, 3, 4, 4, 4, 4, 5, 6, 8};
    for (size_t f = 0; f < Faces; f++) {
        const unsigned int Base = unsigned(r() % Nodes);
        std::vector<unsigned int> c;
        const unsigned int n = Sizes[r() % std::size(Sizes)];
        for (unsigned int i = 0; i < n; i++) {
            const unsigned int Node = unsigned((Base + r() % 7) % Nodes);
            // Now and then the node's seam corner instead, or the last entry again.
            unsigned int Corner = Node;
            if (r() % 5 == 0) {
                Corner = unsigned(Nodes + r() % (L.NodeOf.size() - Nodes));
            }
            if (!c.empty() && r() % 20 == 0) {
                Corner = c.back();
            }
            c.push_back(Corner);
        }
        if (r() % 25 == 0) {
            if (!c.empty()) {
                c.push_back(c[r() % c.size()]);
            }
            L.Face(c);
        } else {
            L.Closed(c);
        }
    }
    return L;
}

// One node in hundreds of fan triangles and one edge used many times: runs longer than the
// short sorts, among ordinary quads; one face of 601 entries.
Lists Fan() {
    Lists L = Mixed(7, 3000, 9000);
    for (unsigned int i = 1; i < 400; i++) {
        L.Closed({5, 100 + i, 100 + i + 1});
    }
    for (int k = 0; k < 40; k++) {
        L.Closed({12, 13, unsigned(200 + k)});
    }
    std::vector<unsigned int> Big;
    for (unsigned int i = 0; i < 601; i++) {
        Big.push_back((i * 37) % 3000);
    }
    L.Closed(Big);
    L.Closed({5, 5, 5, 5});
    return L;
}

} // namespace

TEST(SmoothingLists, NeighboursAndDiagonalsFollowTheFaceWalk) {
    struct Case {
        const char *Name;
        Lists L;
    };
    std::vector<Case> Cases;
    Cases.push_back({"no faces", Lists{}});
    Cases.back().L.Nodes = 5;
    Cases.back().L.NodeOf = {0, 1, 2, 3, 4};
    Cases.push_back({"small mixed", Mixed(1, 40, 30)});
    Cases.push_back({"large mixed", Mixed(2, 30000, 80000)});
    Cases.push_back({"large mixed, other seed", Mixed(3, 9000, 40000)});
    Cases.push_back({"fan, long edge, big face", Fan()});
    for (const Case &c : Cases) {
        for (bool SkipLoops : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (SkipLoops ? ", loops not listed" : ", loops listed"));
            const Built Want = OneByOne(c.L, SkipLoops);
            const Built Got = OnWorkers(c.L, SkipLoops);
            ASSERT_EQ(Got.Neighbours.size(), Want.Neighbours.size());
            int Bad = 0;
            for (size_t n = 0; n < Want.Neighbours.size() && Bad < 5; n++) {
                if (!(Got.Neighbours[n] == Want.Neighbours[n])) {
                    ADD_FAILURE() << "neighbours of node " << n << ": " << Got.Neighbours[n].size() << " entries, want "
                                  << Want.Neighbours[n].size();
                    Bad++;
                }
                if (Got.Diagonals[n] != Want.Diagonals[n]) {
                    ADD_FAILURE() << "diagonals of node " << n << ": " << Got.Diagonals[n].size() << " entries, want "
                                  << Want.Diagonals[n].size();
                    Bad++;
                }
            }
        }
    }
}

namespace {
// A bumpy grid with seams, an open border, triangles and a pentagon, divided once: over 4096
// faces, so the smoothing's passes split over the workers.
void MixedSurface(PolyMesh &m, comms::cList<unsigned char> &Kinds) {
    const int n = 60;
    meshbuild::HeightGrid(m, n, n, 6.0f, 0.4f);
    for (int p = 0; p < m.Positions.Count(); p++) {
        m.AddVertexN(comms::cVec3(0.1f * float(p % 7), 0.2f, 1.0f));
    }
    // A seam down column 30: the faces right of it take corners of their own there.
    auto At = [&](int i, int j) { return unsigned(j * (n + 1) + i); };
    std::vector<unsigned int> Seam;
    for (int j = 0; j <= n; j++) {
        Seam.push_back(meshbuild::Corner(m, At(30, j), 0.9f, float(j) / float(n)));
    }
    // Faces over the grid's far edge: a row of triangles and a pentagon on new positions.
    for (int i = 0; i <= n; i++) {
        const unsigned int p = unsigned(m.AddVertexPos(comms::cVec3(0.1f * float(i), 6.5f, 0.2f)));
        m.AddVertexN(comms::cVec3(0, 0.3f, 1));
        meshbuild::Corner(m, p, float(i) / float(n), 1.1f);
    }
    const unsigned int C0 = unsigned(m.Corners.Count()) - unsigned(n + 1);
    for (int i = 0; i + 1 < n; i += 2) {
        meshbuild::Face(m, {At(i, n), At(i + 1, n), C0 + unsigned(i)});
        meshbuild::Face(m, {At(i + 1, n), C0 + unsigned(i + 1), C0 + unsigned(i)});
    }
    meshbuild::Face(m, {At(n - 1, n), At(n, n), C0 + unsigned(n), C0 + unsigned(n - 1), C0 + unsigned(n - 2)});
    // The seam: faces right of column 30 read its second corners.
    for (int f = 0; f < n * n; f++) {
        if (f % n != 30) {
            continue;
        }
        hash_context h;
        std::vector<unsigned int> c;
        m.FaceCorners.start_scan(unsigned(f), h);
        while (const unsigned int *e = m.FaceCorners.next(h)) {
            const int j = int(*e) / (n + 1), i = int(*e) % (n + 1);
            c.push_back(*e < unsigned((n + 1) * (n + 1)) && i == 30 ? Seam[size_t(j)] : *e);
        }
        m.FaceCorners.del(unsigned(f), -1);
        for (unsigned int e : c) {
            m.FaceCorners.add(unsigned(f), e);
        }
    }
    meshbuild::DivideLevel(m, Kinds);
}
} // namespace

// The smoothing of positions and of texture coordinates leaves the mesh as it did when its lists
// were built by one walk of the faces (the digests were taken from that build).
TEST(SmoothingLists, SmoothedMixedSurfaceIsUnchanged) {
    struct Row {
        const char *Name;
        int Uv;           // 0: positions only
        bool KeepBorders; // with UV: UV0 too
        uint64_t Digest;
    };
    const Row Rows[] = {
        {"positions", 0, false, 0x6fa43a19d4d17f84ull},
        {"positions, borders kept", 0, true, 0x211228065ad227f8ull},
        {"UV mode 1", 1, false, 0x7adc26aa6603f5bdull},
        {"UV mode 2", 2, false, 0xde66eec97e6bf4ddull},
        {"UV mode 3", 3, true, 0x9261ba583167ac1cull},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Name);
        PolyMesh m;
        comms::cList<unsigned char> Kinds;
        MixedSurface(m, Kinds);
        ASSERT_GT(m.Faces.Count(), 3 * 4096);
        if (r.Uv == 0) {
            m.ApplyCatmullClark(0, Kinds, r.KeepBorders);
        } else {
            m.ApplyCatmullClarkToUV(0, Kinds, r.Uv, r.KeepBorders);
        }
        const uint64_t d = meshdigest::Of(m);
        EXPECT_EQ(d, r.Digest);
    }
}
