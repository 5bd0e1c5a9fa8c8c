// Cloth simulation of the voxel tool's mesh to merge (Cloth.h).
#include "app/MC/voxel/Cloth.h"

#include "app/MC/voxel/FastInvSqrt.h"
#include "app/MC/voxel/MergeDrivers.h"
#include "app/MC/voxel/StaticFromRawMesh.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxelExport.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/RayQueries.h"
#include "app/render/Mesh.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"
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
// The flat-shaded form: a cloth step moves every vertex, so shared smooth normals buy nothing.
void ToolPreview(bool ResetPlacement) {
    using T = VoxelSculptTool;
    if (T::CurrRawMesh != nullptr) {
        StaticMesh *Rebuilt = CreateStaticFromRawMesh2(T::CurrRawMesh);
        delete T::CurrMesh;
        T::CurrMesh = Rebuilt;
        T::MeshSquare = CalcMeshProjSquare(T::CurrRawMesh);
    }
    if (ResetPlacement) {
        CubPrim &Cube = m_VoxelSculptTool.CHandler;
        CubePlacer &p = Cube.Placer;
        p.SetParams(cVec3(0.0f, 0.0f, 0.0f), p.Axis[0], p.Axis[1], p.Axis[2], p.Size[0], p.Size[1], p.Size[2]);
        Cube.ResetAxis();
    }
}
// The placement cube's centre: where the mesh to merge was put down.
cVec3 ToolPlacement() { return m_VoxelSculptTool.CHandler.Placer.Center; }

// Calls Fn(position index of each corner, corner count) per polygon of Mesh with valid corners;
// stops at a header that runs past the stream.
template <class Fn> int ForEachPolygon(const cMeshConatainer &Mesh, Fn &&F) {
    const int NP = Mesh.Polys.Count(), NV = Mesh.Positions.Count();
    int Count = 0;
    std::vector<int> Corners;
    for (int H = 0; H < NP;) {
        const int n = Mesh.Polys[H][0];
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
                Pick = w * 64 + std::countr_one(Busy);
            }
        }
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
    X(T, DropToRetopo, NoDrop, Hook)                                                                 \
    X(T, RebuildPreview, ToolPreview, Seam)                                                          \
    X(T, PlacementPoint, ToolPlacement, Seam)
PELM_HOOK_TABLE(cVoxelCloth_Services, PELM_VOXELCLOTH_ENTRIES)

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
    const int Polygons = ForEachPolygon(*Mesh, [&](const std::vector<int> &Corners) {
        const int n = int(Corners.size());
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

void ApplyClothDynamics(ClothSimStruct *Sim, cList<cVec3> &Positions, cMeshConatainer *Mesh, int First, int End) {
    const float Fall = VoxelSculptTool::ClothGravity * 0.05f;
    const float Friction = VoxelSculptTool::ClothFriction;
    VolumeObject *Cur = CurVObj;
    const cList<cVec3> &Normals = Mesh->Normals;
    for (int i = First; i < End; i++) {
        char &State = Sim->VertState[i];
        State = 0;
        cVec3 &p = Positions[i];
        const cVec3 n = i < Normals.Count() ? Normals[i] : cVec3(0.0f, 0.0f, 0.0f);
        const cVec3 Probe = p - n;
        const float d = VolumeObject::GetInterpValueThrough(Probe, false);
        if (d <= 16384.0f) {
            p.y -= Fall;
            continue;
        }
        if (VoxelSculptTool::InfiniteFriction && Cur != nullptr &&
            Cur->GetInterpValue(cVec3::TransformCoordinate(Probe, Cur->InvTransform), false) > 16384.0f) {
            State = 2;
        }
        if (d > 32768.0f && Cur != nullptr) {
            cVec3 q = Probe;
            Cur->ScanCells(q, n, 50.0f);
            p = q + n;
            if (State != 2) {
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
        Param->Work.wait(nullptr, std::memory_order_acquire);
        if (Param->Stop.load(std::memory_order_acquire) != 0) {
            return;
        }
        ClothWorkFunc Fn = Param->Work.load(std::memory_order_acquire);
        Fn(Param);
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
    if (cVoxel_Services::LeftPressed()) {
        if (Sim->Dragging) {
            cVec3 O, D;
            if (cVoxelCloth_Services::PickRay(O, D)) {
                const cVec3 F = cVoxelCloth_Services::ViewForward();
                const float Den = cVec3::Dot(D, F);
                if (Den != 0.0f) {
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
    Mesh->CalcNormals();
    if (Sim->Paused) {
        return;
    }
    const int n = std::clamp(cVoxel_Services::NumProcessors(), 1, 32);
    ClothThreadParam W[32];
    for (int k = 0; k < n; k++) {
        W[k].Sim = Sim;
        W[k].Positions = &P;
        W[k].Mesh = Mesh;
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
    if (m != n) {
        for (int k = 0; k < m; k++) {
            W[k].VertStart = int(int64_t(k) * V / m);
            W[k].VertEnd = int(int64_t(k + 1) * V / m);
        }
    }
    const int Colours = Sim->ColourStart.Count() - 1;
    for (int Round = 0; Round < 5; Round++) {
        RunPass(W, m, ApplyClothDyn);
        for (int Pass = 0; Pass < 5; Pass++) {
            for (int c = 0; c < Colours; c++) {
                const int S = Sim->ColourStart[c], C = Sim->ColourStart[c + 1] - S;
                for (int k = 0; k < m; k++) {
                    W[k].ConstrStart = S + int(int64_t(k) * C / m);
                    W[k].ConstrEnd = S + int(int64_t(k + 1) * C / m);
                }
                RunPass(W, m, ApplyClothConst);
            }
        }
    }
    for (int k = 1; k < m; k++) {
        W[k].Stop.store(1, std::memory_order_release);
        W[k].Work.store(NoClothWork, std::memory_order_release);
        W[k].Work.notify_one();
    }
    for (int k = 1; k < m; k++) {
        comms::cThread::WaitThread(W[k].Thread);
    }
}

// ---- the voxel tool's commands

void VoxelSculptTool::StartClothSimulation(cMeshConatainer *Mesh, cMat4 m) {
    if (Mesh == nullptr) {
        return;
    }
    cVec3::TransformCoordinate(Mesh->Positions, m);
    if (CurVObj != nullptr) {
        CurVObj->InitClothSimoulation(&mccs, Mesh);
    }
    mccs.Paused = false;
}

void VoxelSculptTool::StopClothSimulation() {
    if (mccs.Mesh == nullptr) {
        return;
    }
    mccs.Mesh = nullptr;
    mccs.Dragging = false;
    cVoxelCloth_Services::RebuildPreview(true);
    m_VoxelSculptTool.ResetHandlers();
}

void VoxelSculptTool::StepClothSimulation() {
    if (mccs.Mesh != nullptr && CurVObj != nullptr) {
        LastDrawTM = cMat4::Identity;
        CurVObj->ApplyGravityToMesh(&mccs);
        cVoxelCloth_Services::RebuildPreview(false);
    }
}

void VoxelSculptTool::ResetClothSimulation() {
    cMeshConatainer *Mesh = mccs.Mesh;
    if (Mesh == nullptr) {
        return;
    }
    const cVec3 Place = cVoxelCloth_Services::PlacementPoint();
    const int N = std::min(Mesh->Positions.Count(), mccs.InitialPositions.Count());
    for (int i = 0; i < N; i++) {
        Mesh->Positions[i] = mccs.InitialPositions[i] - Place;
    }
    mccs.Mesh = nullptr;
    mccs.Dragging = false;
    cVoxelCloth_Services::RebuildPreview(true);
    m_VoxelSculptTool.ResetHandlers();
}

bool VoxelSculptTool::IsClothSimulationStarted() { return mccs.Mesh != nullptr; }

void VoxelSculptTool::ToggleClothPause() { mccs.Paused = !mccs.Paused; }

bool VoxelSculptTool::PickCloth(cVec3 &Point, cVec3 &Normal, cMeshConatainer *Mesh) {
    cVec3 O, D;
    if (Mesh == nullptr || !cVoxelCloth_Services::PickRay(O, D)) {
        return false;
    }
    const cList<cVec3> &P = Mesh->Positions;
    float Best = 3.4028235e38f;
    bool Hit = false;
    ForEachPolygon(*Mesh, [&](const std::vector<int> &Corners) {
        const cVec3 &A = P[Corners[0]];
        for (size_t k = 2; k < Corners.size(); k++) {
            const cVec3 &B = P[Corners[k - 1]], &C = P[Corners[k]];
            float u = 0, v = 0;
            if (RayTri(O, D, A, B, C, u, v) >= 3.4028235e38f) {
                continue;
            }
            if (!(u > 0.0f && v > 0.0f && u + v < 1.0f)) {
                continue;
            }
            const cVec3 H = A + (B - A) * u + (C - A) * v;
            const float Depth = cVec3::Dot(H, D);
            if (Depth < Best) {
                Best = Depth;
                Point = H;
                Normal = cVec3::Normalize(cVec3::Cross(B - A, C - A));
                Hit = true;
            }
        }
    });
    return Hit;
}

void VoxelSculptTool::CollectClothVerts(cVec3 Centre, float Radius, cList<comms::cVec<int, 2>> &List,
                                        cMeshConatainer *Mesh) {
    if (Mesh == nullptr || !(Radius > 0.0f)) {
        return;
    }
    for (int i = 0; i < Mesh->Positions.Count(); i++) {
        const float e = (Mesh->Positions[i] - Centre).Length();
        if (e < Radius) {
            const float w = std::clamp(cVoxelCloth_Services::PenWeight(e / Radius), 0.0f, 1.0f);
            List.Add(comms::cVec<int, 2>{{i, int(w * 65535.0f)}});
        }
    }
}

void VoxelSculptTool::OnStartDragCloth() {
    cVec3 Pick;
    if (mccs.Mesh == nullptr || !cVoxelCloth_Services::ScenePick(Pick)) {
        return;
    }
    mccs.DragPoint = Pick;
    mccs.DragDelta = cVec3(0.0f, 0.0f, 0.0f);
    mccs.Dragging = true;
    mccs.DraggedVerts.Clear();
    CollectClothVerts(Pick, cVoxelCloth_Services::PenRadius(), mccs.DraggedVerts, mccs.Mesh);
}

void VoxelSculptTool::PickClothFromRetopo() {
    cMeshConatainer *Mesh = cVoxelCloth_Services::RetopoToMesh();
    if (Mesh == nullptr) {
        return;
    }
    if (mccs.Mesh == CurrRawMesh) {
        mccs.Mesh = nullptr; // the simulated mesh goes away with it
    }
    delete CurrRawMesh;
    CurrRawMesh = Mesh;
    // A new mesh records its own start shape, even where the old one's address comes back.
    mccs.InitialPositions.Clear();
    mccs.RecordedMesh = nullptr;
    cVoxelCloth_Services::RebuildPreview(true);
    m_VoxelSculptTool.ResetHandlers();
}

void VoxelSculptTool::DropClothToRetopo() {
    if (CurrRawMesh != nullptr) {
        cVoxelCloth_Services::DropToRetopo(CurrRawMesh);
    }
}

void VoxelSculptTool::START_CLOTH() { StartClothSimulation(CurrRawMesh, LastDrawTM); }
void VoxelSculptTool::END_CLOTH() { StopClothSimulation(); }
void VoxelSculptTool::RESET_CLOTH() { ResetClothSimulation(); }
void VoxelSculptTool::PAUSE_CLOTH() { ToggleClothPause(); }
void VoxelSculptTool::PICK_RETOPO() { PickClothFromRetopo(); }

void InstallClothCommands() {
    cVoxelExport_Services::ClothRunning = VoxelSculptTool::IsClothSimulationStarted;
    cVoxel_Services::StopClothSimulation = VoxelSculptTool::StopClothSimulation;
}
