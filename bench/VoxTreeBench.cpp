// The layer tree's whole-scene operations on 10,000 layers over 5,000 objects (every object
// owned once and shown once more by an instance), against the same operations over a flat
// std::vector of layers in walk order with std::unordered_set / std::unordered_map lookups.
// Argument: 0 the full walk, 1 RemoveUnusedVObjects, 2 ListInstancesLikeThis, 3 100
// CreateUniqSpace names past 50 taken counters, 4 all four. Compare Tree/n with Flat/n; both
// derive every answer from the current layers, as a change of names or places may come
// between two calls.
#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxTree.h"
#include "comms/core/cCoreHooks.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

using comms::cMat4;

namespace {

// Each object is shown by one owner and one instance, which makes the 10,000 layers.
constexpr int Objects = 5000;

// Parent is an index into the same vector, or -1 for a layer directly under the root; in pre-order
// it is smaller than the layer's own index. Object is borrowed from the tree, and Inverted is
// rewritten by every FlatWalk.
struct FlatLayer {
    int Parent;
    VolumeObject *Object;
    bool Instance;
    bool Visible;
    bool Inverted;
    std::string Name;
    cMat4 Tr, InvTr;
};

struct FlatEntry {
    int Layer;
    VolumeObject *Object;
    cMat4 ObjToWorld, WorldToObj;
};

struct Scene {
    // A snapshot taken at the end of Build; later changes to the tree do not reach it.
    std::vector<FlatLayer> Flat; // pre-order, as the walk lists them
    std::vector<VolumeObject *> FlatObjects;
    VoxTreeBranch *Probe = nullptr; // an owner whose object an instance shows
    VoxTreeBranch *Named = nullptr; // "Part_copy010"
};

// Me is read before the push, so it is the index this layer is about to get. The root itself is
// not stored. For a root with children A and B, where A has a child A1, the result is A at 0
// (parent -1), A1 at 1 (parent 0) and B at 2 (parent -1).
void Flatten(VoxTreeBranch *b, int Parent, std::vector<FlatLayer> &Out) {
    const int Me = int(Out.size());
    if (b != &RootVTree) {
        Out.push_back({Parent, b->Vob, b->Instance, b->Visible, false, b->Name.cpchar(), b->Tr, b->InvTr});
    }
    for (int i = 0; i < b->ChildObjects.Count(); i++) {
        Flatten(b->ChildObjects[i], b == &RootVTree ? -1 : Me, Out);
    }
}

// Owners hang under random earlier owners up to level 6, instances under random owners; 50
// owners are named Part_copy000 .. Part_copy049.
Scene &Build() {
    // The lambda runs once, on the first call, and its scene is never freed, so all runs of both
    // benchmarks work on the same layers.
    static Scene *s = [] {
        comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *) {};
        VoxTree_InstallHooks();
        auto *w = new Scene;
        // The standard fixes the sequence of mt19937 for a given seed, and taking it modulo the
        // size avoids the library-dependent distributions, so the tree has the same shape on every
        // run.
        std::mt19937 Rng(7);
        std::vector<VoxTreeBranch *> Owners;
        for (int k = 0; k < Objects; k++) {
            VoxTreeBranch *P = &RootVTree;
            // Owners 0, 10, 20 and so on go straight under the root. The others pick a random
            // earlier owner, and fall back to the root if that one is already at level 6.
            if (!Owners.empty() && k % 10 != 0) {
                VoxTreeBranch *q = Owners[Rng() % Owners.size()];
                P = q->Level < 6 ? q : &RootVTree;
            }
            char Name[32];
            if (k < 50) {
                std::snprintf(Name, sizeof Name, "Part_copy%03d", k);
            } else {
                std::snprintf(Name, sizeof Name, "Layer%d", k);
            }
            const cMat4 m = cMat4::Translation(float(k % 100), float(k / 100), 0);
            Owners.push_back(P->Add(Name, false, &m));
        }
        // A second pass, so that an instance can hang under any owner, even a later one. Each
        // object gets exactly one instance, which is why the listings below expect 2 layers.
        for (int k = 0; k < Objects; k++) {
            VoxTreeBranch *Owner = Owners[size_t(k)];
            VoxTreeBranch *P = Owners[Rng() % Owners.size()];
            auto *i = new VoxTreeBranch;
            i->Vob = Owner->Vob;
            i->VobID = Owner->VobID;
            i->Instance = true;
            i->Tr = cMat4::Translation(0, 0, float(k));
            // The inverse of a translation is the opposite translation, so no general inversion is
            // needed.
            i->InvTr = cMat4::Translation(0, 0, -float(k));
            i->ParentBranch = P;
            i->Level = P->Level + 1;
            P->ChildObjects.Add(i);
        }
        w->Probe = Owners[Objects / 2];
        w->Named = Owners[10];
        Flatten(&RootVTree, -1, w->Flat);
        for (int i = 0; i < VTree.Count(); i++) {
            w->FlatObjects.push_back(VTree[i]);
        }
        return w;
    }();
    return *s;
}

// ---- the flat reference

void FlatWalk(Scene &s, std::vector<FlatEntry> &L) {
    L.clear();
    for (size_t i = 0; i < s.Flat.size(); i++) {
        FlatLayer &f = s.Flat[i];
        // Layers without an object get no entry, so positions in L and in Flat can differ; each
        // entry therefore carries its layer index.
        if (f.Object == nullptr) {
            continue;
        }
        // An instance is placed by its own matrices, an owner by those of its object.
        FlatEntry e{int(i), f.Object, f.Instance ? f.Tr : f.Object->Transform,
                    f.Instance ? f.InvTr : f.Object->InvTransform};
        f.Inverted = CheckInv(e.ObjToWorld);
        L.push_back(e);
    }
}

void FlatRemoveUnused(Scene &s, std::vector<FlatEntry> &L) {
    FlatWalk(s, L);
    std::unordered_set<VolumeObject *> Used;
    Used.reserve(L.size());
    for (const FlatEntry &e : L) {
        Used.insert(e.Object);
    }
    size_t w = 0;
    for (VolumeObject *o : s.FlatObjects) {
        // The current and the last used object are kept even when no layer shows them.
        if (Used.count(o) != 0 || o == CurVObj || o == LastUsedVO) {
            // The write index never passes the read position, so the survivors are packed in place
            // and keep their order.
            s.FlatObjects[w++] = o;
        }
    }
    s.FlatObjects.resize(w);
}

void FlatListInstances(Scene &s, int Layer, std::vector<FlatEntry> &L, std::vector<int> &Out) {
    Out.clear();
    VolumeObject *o = s.Flat[size_t(Layer)].Object;
    FlatWalk(s, L);
    for (const FlatEntry &e : L) {
        if (e.Object == o) {
            Out.push_back(e.Layer);
        }
    }
}

std::string FlatUniqName(Scene &s, const std::string &Base, const char *Suffix) {
    // Cuts the name at the first suffix and puts the suffix back: "Part_copy010" gives
    // "Part_copy". A name without the suffix is kept whole, so "Layer7" would give "Layer7_copy".
    const std::string Prefix = Base.substr(0, Base.find(Suffix)) + Suffix;
    // The views point into the names held by Flat, which must not change while the set is in use.
    std::unordered_set<std::string_view> Taken;
    for (const FlatLayer &f : s.Flat) {
        if (f.Name.compare(0, Prefix.size(), Prefix) == 0) {
            Taken.insert(f.Name);
        }
    }
    char Candidate[300];
    // With counters 000 to 049 taken, the first 50 candidates are rejected and "Part_copy050" is
    // returned.
    for (int n = 0;; n++) {
        std::snprintf(Candidate, sizeof Candidate, "%s%03d", Prefix.c_str(), n);
        if (Taken.count(Candidate) == 0) {
            return Candidate;
        }
    }
}

void Tree(benchmark::State &State) {
    Scene &s = Build();
    const int Op = int(State.range(0));
    DynArray<VORenderQueue> L;
    comms::cList<VoxTreeBranch *> Out;
    for (auto _ : State) {
        if (Op == 0 || Op == 4) {
            L.Clear();
            benchmark::DoNotOptimize(RootVTree.ProcessNode(L, false, false));
        }
        if (Op == 1 || Op == 4) {
            RemoveUnusedVObjects();
        }
        if (Op == 2 || Op == 4) {
            s.Probe->ListInstancesLikeThis(Out);
            benchmark::DoNotOptimize(Out.Count());
        }
        if (Op == 3 || Op == 4) {
            for (int k = 0; k < 100; k++) {
                VoxTreeBranch *b = s.Named->CreateUniqSpace(true, "_copy");
                benchmark::DoNotOptimize(b->Name.cpchar());
                // The caller owns the returned branch; it is deleted at once, so branches do not
                // pile up over the 100 calls.
                delete b;
            }
        }
    }
    // Every object is in use, so the removal must leave all 5,000. Out is filled only by
    // operations 2 and 4, where it must hold the owner and its one instance.
    if (VTree.Count() != Objects || ((Op == 2 || Op == 4) && Out.Count() != 2)) {
        State.SkipWithError("the scene changed");
    }
}

void Flat(benchmark::State &State) {
    Scene &s = Build();
    const int Op = int(State.range(0));
    std::vector<FlatEntry> L;
    std::vector<int> Out;
    int Probe = 0;
    // A flat layer holds no pointer to its branch, so the probe is found by name, outside the
    // timed loop. The search has no end test and relies on the snapshot containing that name.
    while (s.Flat[size_t(Probe)].Name != s.Probe->Name.cpchar()) {
        Probe++;
    }
    const std::string Base = s.Named->Name.cpchar();
    for (auto _ : State) {
        if (Op == 0 || Op == 4) {
            FlatWalk(s, L);
            benchmark::DoNotOptimize(L.data());
        }
        if (Op == 1 || Op == 4) {
            FlatRemoveUnused(s, L);
        }
        if (Op == 2 || Op == 4) {
            FlatListInstances(s, Probe, L, Out);
            benchmark::DoNotOptimize(Out.data());
        }
        if (Op == 3 || Op == 4) {
            for (int k = 0; k < 100; k++) {
                // The new name is not stored in Flat, so each of the 100 calls does the same work
                // and finds the same counter.
                std::string n = FlatUniqName(s, Base, "_copy");
                benchmark::DoNotOptimize(n.data());
            }
        }
    }
    if (s.FlatObjects.size() != size_t(Objects) || ((Op == 2 || Op == 4) && Out.size() != 2)) {
        State.SkipWithError("the reference changed");
    }
}

} // namespace

// Registers one run for each operation from 0 to 4, which the function reads through
// State.range(0).
BENCHMARK(Tree)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(Flat)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
