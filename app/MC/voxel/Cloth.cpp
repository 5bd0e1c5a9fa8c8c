// Cloth simulation of the voxel tool's mesh to merge (Cloth.h).
#include "app/MC/voxel/Cloth.h"

#include "app/MC/voxel/FastInvSqrt.h"
#include "app/MC/voxel/MergeDrivers.h"
#include "app/MC/voxel/StaticFromRawMesh.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxelExport.h"
#include "app/MC/voxel/VoxToolSettings.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/RayQueries.h"
#include "app/render/Mesh.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/BaseWidget.h"
#include "comms/core/cHookRegistry.h"
#include "excomms/cMeshConatainer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

using comms::cList;
using comms::cMat4;
using comms::cMeshConatainer;
using comms::cVec3;

// Turns a mesh's polygons into distance constraints and steps its vertices against the voxel field
// until they drape over it. InitClothSimoulation has to run first: it builds the constraints,
// groups them by colour and sizes VertState, which ApplyGravityToMesh checks before it moves
// anything. A step applies the mouse drag, rebuilds the normals, then alternates a gravity and
// push-out pass with sweeps of constraint relaxation. The gravity pass writes VertState and the
// constraint passes read it to leave held vertices alone. Passes are split into index ranges over
// worker threads that live for one step, and RunPass returns only when each range is done.
ClothSimStruct mccs;

ClothSimStruct::ClothSimStruct() = default;

ClothSimStruct::~ClothSimStruct() { EdgeHash.reset(); }

namespace {

bool NoPickRay(cVec3 &, cVec3 &) { return false; }
cVec3 ForwardZ() { return cVec3(0.0f, 0.0f, -1.0f); }
// The scene's pick record lives with the paint mesh; the voxel pick writes it too.
bool LastScenePick(cVec3 &Point) {
    if (!PMS.LastPick.Hit) {
        return false;
    }
    Point = PMS.LastPick.Point;
    return true;
}
float NoRadius() { return 0.0f; }
// The current pen shape's falloff; linear while no shape is loaded.
float ShapeWeight(float x) {
    BasicPenShape *Shape = GeneralPen::CurrentShapePtr;
    return Shape != nullptr ? Shape->GetWeight(x, 0.0f, 0.0f) : 1.0f - x;
}
cMeshConatainer *NoRetopo() { return nullptr; }
void NoDrop(cMeshConatainer *) {}

// The key is ordered by index, so an edge met from both of its polygons, say as (7, 3) and (3, 7),
// gives one constraint under {3, 7}. A polygon that repeats a corner would give an edge of no
// length, which is dropped.
void AddConstraint(ClothSimStruct &Sim, const cList<cVec3> &P, int a, int b) {
    if (a == b) {
        return;
    }
    const DWORDS2 Key{uint32_t(std::min(a, b)), uint32_t(std::max(a, b))};
    if (Sim.EdgeHash.get(Key) != nullptr) {
        return;
    }
    // The passes measure with the same estimate, so an untouched edge is exactly at rest.
    const float Rest = FastLength(P[a] - P[b]);
    Sim.EdgeHash.add(Key, Rest);
    Sim.Constraints.Add(ClothConstraint{Rest, Key.V1, Key.V2});
}

// Greedy colouring: each constraint takes the lowest colour neither end has yet; the list is
// then ordered by colour (stably), so every colour is a contiguous block.
void ColourConstraints(ClothSimStruct &Sim, int NumVerts) {
    const int C = Sim.Constraints.Count();
    // Word w of vertex v sits at w * NumVerts + v, so adding a word for all vertices appends a
    // block and leaves the existing indices as they are.
    std::vector<uint64_t> Used(size_t(NumVerts), 0); // colour words, 64 colours a word
    int Words = 1;
    std::vector<int> Colour(static_cast<size_t>(C));
    int NumColours = 0;
    for (int i = 0; i < C; i++) {
        const ClothConstraint &c = Sim.Constraints[i];
        int Pick = -1;
        for (int w = 0; w < Words && Pick < 0; w++) {
            const uint64_t Busy = Used[size_t(w) * NumVerts + c.A] | Used[size_t(w) * NumVerts + c.B];
            if (~Busy != 0) {
                // The lowest clear bit is the lowest colour free at both ends: Busy = 1011 in
                // binary has two trailing ones and gives colour 2.
                Pick = w * 64 + std::countr_one(Busy);
            }
        }
        // Every known word is full for these two ends, so the first colour of a new word is taken;
        // with one word that is colour 64, bit 0 of word 1.
        if (Pick < 0) {
            Used.resize(size_t(Words + 1) * NumVerts, 0);
            Pick = Words * 64;
            Words++;
        }
        const size_t w = size_t(Pick / 64);
        const uint64_t Bit = uint64_t(1) << (Pick % 64);
        Used[w * NumVerts + c.A] |= Bit;
        Used[w * NumVerts + c.B] |= Bit;
        Colour[size_t(i)] = Pick;
        NumColours = std::max(NumColours, Pick + 1);
    }
    // A counting sort. Counts are stored one slot up so that the running sum turns them into block
    // starts: colours 0, 1, 0 give {0, 2, 1}, then {0, 2, 3}. Without constraints only the single
    // 0 remains, which reads as no colours.
    std::vector<int> Start(size_t(NumColours) + 1, 0);
    for (int i = 0; i < C; i++) {
        Start[size_t(Colour[size_t(i)]) + 1]++;
    }
    for (int k = 0; k < NumColours; k++) {
        Start[size_t(k) + 1] += Start[size_t(k)];
    }
    std::vector<ClothConstraint> Sorted(static_cast<size_t>(C));
    std::vector<int> Fill(Start.begin(), Start.end() - 1);
    for (int i = 0; i < C; i++) {
        Sorted[size_t(Fill[size_t(Colour[size_t(i)])]++)] = Sim.Constraints[i];
    }
    for (int i = 0; i < C; i++) {
        Sim.Constraints[i] = Sorted[size_t(i)];
    }
    Sim.ColourStart.Clear();
    for (int s : Start) {
        Sim.ColourStart.Add(s);
    }
}

} // namespace

#define PELM_VOXELCLOTH_ENTRIES(X, T)                                                                \
    X(T, PickRay, NoPickRay, Hook)                                                                   \
    X(T, ViewForward, ForwardZ, Hook)                                                                \
    X(T, ScenePick, LastScenePick, Seam)                                                             \
    X(T, PenRadius, NoRadius, Hook)                                                                  \
    X(T, PenWeight, ShapeWeight, Seam)                                                               \
    X(T, RetopoToMesh, NoRetopo, Hook)                                                               \
    X(T, DropToRetopo, NoDrop, Hook)
PELM_HOOK_TABLE(cVoxelCloth_Services, PELM_VOXELCLOTH_ENTRIES)

int ForEachClothPolygon(const cMeshConatainer &Mesh, const std::function<void(const std::vector<int> &)> &F) {
    const int NP = Mesh.Polys.Count(), NV = Mesh.Positions.Count();
    int Count = 0;
    std::vector<int> Corners;
    for (int H = 0; H < NP;) {
        const int n = Mesh.Polys[H][0];
        // The last corner is at H + n and must lie below NP: with NP = 5 and H = 0, n = 4 fits and
        // n = 5 ends the walk.
        if (n < 0 || n >= NP - H) {
            break;
        }
        Corners.clear();
        bool Valid = true;
        for (int k = 1; k <= n; k++) {
            const int c = Mesh.Polys[H + k][0];
            Valid = Valid && c >= 0 && c < NV;
            Corners.push_back(c);
        }
        if (Valid && n > 2) {
            F(Corners);
            Count++;
        }
        H += n + 1;
    }
    return Count;
}

// Rest lengths are measured from the container's present positions. A null Mesh leaves Sim->Mesh
// null, which makes ApplyGravityToMesh return at once.
void VolumeObject::InitClothSimoulation(ClothSimStruct *Sim, cMeshConatainer *Mesh) {
    if (Sim == nullptr) {
        return;
    }
    Sim->EdgeHash.reset();
    Sim->Constraints.Clear();
    Sim->Mesh = Mesh;
    if (Mesh == nullptr) {
        return;
    }
    const cList<cVec3> &P = Mesh->Positions;
    const int Polygons = ForEachClothPolygon(*Mesh, [&](const std::vector<int> &Corners) {
        const int n = int(Corners.size());
        // p and q trail c by one and two corners, starting from the polygon's end so that the
        // closing side is included. Quad 0 1 2 3 yields four sides and the diagonals 2-0 and 3-1;
        // the repeats 0-2 and 1-3 are caught by the edge hash. In a triangle the corner two back
        // is already joined to c by a side.
        int p = Corners[size_t(n - 1)], q = Corners[size_t(n - 2)];
        for (int k = 0; k < n; k++) {
            const int c = Corners[size_t(k)];
            AddConstraint(*Sim, P, p, c);
            if (n != 3) {
                AddConstraint(*Sim, P, q, c);
            }
            q = p;
            p = c;
        }
    });
    ColourConstraints(*Sim, P.Count());
    // The recorded start shape belongs to one container with its counts; anything else
    // records its own.
    if (Sim->RecordedMesh != Mesh || Sim->InitialPositions.Count() != P.Count() || Sim->NumPolygons != Polygons) {
        Sim->InitialPositions.Clear();
        Sim->InitialPositions.AddRange(P);
        Sim->RecordedMesh = Mesh;
    }
    Sim->NumPolygons = Polygons;
    Sim->VertState.SetCount(P.Count(), char(0));
}

// Samples the field one normal length behind the vertex, so the cloth rests that far off the
// surface. Up to 16384 the vertex falls; above 32768 it is pushed out along its normal; in between
// it stays where it is. State is rewritten on each call, so a hold lasts only for the constraint
// passes up to the next call.
void ApplyClothDynamics(ClothSimStruct *Sim, cList<cVec3> &Positions, cMeshConatainer *Mesh, int First, int End) {
    const float Fall = VoxToolSettings::ClothGravity * 0.05f;
    const float Friction = VoxToolSettings::ClothFriction;
    VolumeObject *Cur = CurVObj;
    const cList<cVec3> &Normals = Mesh->Normals;
    for (int i = First; i < End; i++) {
        char &State = Sim->VertState[i];
        State = 0;
        cVec3 &p = Positions[i];
        // A vertex without a normal gets a zero one and is probed at its own position.
        const cVec3 n = i < Normals.Count() ? Normals[i] : cVec3(0.0f, 0.0f, 0.0f);
        const cVec3 Probe = p - n;
        const float d = VolumeObject::GetInterpValueThrough(Probe, false);
        if (d <= 16384.0f) {
            p.y -= Fall;
            continue;
        }
        // The hold depends on the current object alone, so the probe is taken into that object's
        // space and sampled there a second time.
        if (VoxToolSettings::InfiniteFriction && Cur != nullptr &&
            Cur->GetInterpValue(cVec3::TransformCoordinate(Probe, Cur->InvTransform), false) > 16384.0f) {
            State = 2;
        }
        if (d > 32768.0f && Cur != nullptr) {
            cVec3 q = Probe;
            Cur->ScanCells(q, n, 50.0f);
            p = q + n;
            if (State != 2) {
                // Friction sets how level a surface must be to hold the vertex: at 0.3 it sticks
                // where n.y is above 0.7, and at 0 a unit normal never sticks.
                State = n.y > 1.0f - Friction ? 1 : 0;
            }
        }
    }
}

void ApplyClothConstraints(ClothSimStruct *Sim, cList<cVec3> &Positions, cMeshConatainer *, int First, int End) {
    const char *State = &Sim->VertState[0];
    for (int i = First; i < End; i++) {
        const ClothConstraint &c = Sim->Constraints[i];
        const cVec3 D = Positions[int(c.B)] - Positions[int(c.A)];
        const float L = FastLength(D);
        // Each end takes half of the error. With Rest 1.9 and L 3.9, k is 2 * 0.5 / 4 = 0.25, so
        // both ends move 0.975 and the gap becomes 1.95. The 0.1 keeps the division finite when
        // the ends coincide. A held end's half is not passed to the other end.
        const float k = (L - c.Rest) * 0.5f / (L + 0.1f);
        const cVec3 E = D * k;
        if (State[c.A] == 0) {
            Positions[int(c.A)] += E;
        }
        if (State[c.B] == 0) {
            Positions[int(c.B)] -= E;
        }
    }
}

void ApplyClothDyn(ClothThreadParam *Param) {
    ApplyClothDynamics(Param->Sim, *Param->Positions, Param->Mesh, Param->VertStart, Param->VertEnd);
}

void ApplyClothConst(ClothThreadParam *Param) {
    ApplyClothConstraints(Param->Sim, *Param->Positions, Param->Mesh, Param->ConstrStart, Param->ConstrEnd);
}

// A worker sleeps between passes (after the short spin of the atomic wait) rather than
// yielding in a loop: when other work shares the cores, a yielding waiter keeps the core from
// the thread it waits for, and each of a step's hundreds of passes then costs time slices.
void ClothWorkHorce(void *Arg) {
    ClothThreadParam *Param = static_cast<ClothThreadParam *>(Arg);
    for (;;) {
        // Sleeps while Work is null. The acquire pairs with the release store in RunPass, which
        // makes the ranges written before it visible here.
        Param->Work.wait(nullptr, std::memory_order_acquire);
        if (Param->Stop.load(std::memory_order_acquire) != 0) {
            return;
        }
        ClothWorkFunc Fn = Param->Work.load(std::memory_order_acquire);
        Fn(Param);
        // Work must be cleared before Done is set. Once Done is seen the caller may store the next
        // function, and a later clear would erase it and leave both sides waiting.
        Param->Work.store(nullptr, std::memory_order_relaxed);
        Param->Done.store(1, std::memory_order_release);
        Param->Done.notify_one();
    }
}

namespace {

// What a worker is woken with to stop.
void NoClothWork(ClothThreadParam *) {}

// One pass: every worker runs Fn on its range, worker 0 on the calling thread; returns when
// all have finished.
void RunPass(ClothThreadParam *W, int n, ClothWorkFunc Fn) {
    for (int k = 1; k < n; k++) {
        // Done is reset before the work is handed over; the other way round, a quick worker's 1
        // could be overwritten and the wait below would never end.
        W[k].Done.store(0, std::memory_order_relaxed);
        W[k].Work.store(Fn, std::memory_order_release);
        W[k].Work.notify_one();
    }
    Fn(&W[0]);
    for (int k = 1; k < n; k++) {
        W[k].Done.wait(0, std::memory_order_acquire);
    }
}

} // namespace

void VolumeObject::ApplyGravityToMesh(ClothSimStruct *Sim) {
    if (Sim == nullptr || Sim->Mesh == nullptr) {
        return;
    }
    cMeshConatainer *Mesh = Sim->Mesh;
    cList<cVec3> &P = Mesh->Positions;
    const int V = P.Count();
    if (Sim->VertState.Count() != V) {
        return; // the mesh changed under the simulation: nothing is stepped on stale state
    }
    if (Widgets::lPressed) {
        if (Sim->Dragging) {
            cVec3 O, D;
            if (cVoxelCloth_Services::PickRay(O, D)) {
                const cVec3 F = cVoxelCloth_Services::ViewForward();
                const float Den = cVec3::Dot(D, F);
                if (Den != 0.0f) {
                    // Meets the pick ray with the plane through DragPoint facing the view, so the
                    // drag keeps its depth. From O = (0, 0, 10) with D = F = (0, 0, -1) and
                    // DragPoint (2, 0, 0), t is 10, H is the origin and the delta is (-2, 0, 0); a
                    // weight of 32768 moves its vertex by half of that.
                    const float t = cVec3::Dot(Sim->DragPoint - O, F) / Den;
                    const cVec3 H = O + D * t;
                    Sim->DragDelta = H - Sim->DragPoint;
                    Sim->DragPoint = H;
                }
            }
            for (int i = 0; i < Sim->DraggedVerts.Count(); i++) {
                const int v = Sim->DraggedVerts[i][0];
                if (v >= 0 && v < V) {
                    P[v] += Sim->DragDelta * (float(Sim->DraggedVerts[i][1]) / 65536.0f);
                }
            }
        }
    } else {
        Sim->Dragging = false;
    }
    // Done before the pause test, so a mesh dragged while paused still gets fresh normals. The
    // rounds below all use these normals.
    Mesh->CalcNormals();
    if (Sim->Paused) {
        return;
    }
    // The upper limit is the size of W.
    const int n = std::clamp(cVoxel_Services::NumProcessors(), 1, 32);
    ClothThreadParam W[32];
    for (int k = 0; k < n; k++) {
        W[k].Sim = Sim;
        W[k].Positions = &P;
        W[k].Mesh = Mesh;
        // Neighbouring ranges share their bound, so they cover all vertices without overlap: V =
        // 10 on 4 workers starts at 0, 2, 5 and 7. The product is 64-bit because k * V can exceed
        // an int.
        W[k].VertStart = int(int64_t(k) * V / n);
        W[k].VertEnd = int(int64_t(k + 1) * V / n);
    }
    int Started = 1;
    for (int k = 1; k < n; k++) {
        W[k].Thread = comms::cThread::CreateThread(ClothWorkHorce, &W[k]);
        if (W[k].Thread == 0) {
            break; // fewer workers: the ranges are cut again below
        }
        Started++;
    }
    const int m = Started;
    // The ranges can still be changed, as the started workers sleep until the first pass and read
    // them only inside one.
    if (m != n) {
        for (int k = 0; k < m; k++) {
            W[k].VertStart = int(int64_t(k) * V / m);
            W[k].VertEnd = int(int64_t(k + 1) * V / m);
        }
    }
    const int Colours = Sim->ColourStart.Count() - 1;
    // Each round moves the vertices once and then sweeps all colours five times. With 12 colours
    // that makes 5 * (1 + 5 * 12) = 305 passes.
    for (int Round = 0; Round < 5; Round++) {
        RunPass(W, m, ApplyClothDyn);
        for (int Pass = 0; Pass < 5; Pass++) {
            for (int c = 0; c < Colours; c++) {
                const int S = Sim->ColourStart[c], C = Sim->ColourStart[c + 1] - S;
                for (int k = 0; k < m; k++) {
                    // A colour with fewer constraints than workers leaves some ranges empty: C = 2
                    // on 4 workers gives work to workers 1 and 3 only.
                    W[k].ConstrStart = S + int(int64_t(k) * C / m);
                    W[k].ConstrEnd = S + int(int64_t(k + 1) * C / m);
                }
                RunPass(W, m, ApplyClothConst);
            }
        }
    }
    for (int k = 1; k < m; k++) {
        // Stop is set before Work, so a worker woken by Work is sure to see it. Work needs a
        // non-null value because the sleep ends only when it changes from null.
        W[k].Stop.store(1, std::memory_order_release);
        W[k].Work.store(NoClothWork, std::memory_order_release);
        W[k].Work.notify_one();
    }
    // The workers hold pointers into W on this stack frame, so they must have ended before the
    // return.
    for (int k = 1; k < m; k++) {
        comms::cThread::WaitThread(W[k].Thread);
    }
}
