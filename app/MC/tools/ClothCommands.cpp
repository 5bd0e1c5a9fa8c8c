// The voxel tool's cloth commands: starting, stepping, dragging and ending the simulation of the
// mesh to merge (the simulation itself is app/MC/voxel/Cloth.cpp).
#include "app/MC/voxel/Cloth.h"

#include "app/MC/prims/CubPrim.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/voxel/MergeDrivers.h"
#include "app/MC/voxel/StaticFromRawMesh.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxelExport.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/paintmesh/RayQueries.h"
#include "app/render/Mesh.h"
#include "excomms/cMeshConatainer.h"

#include <algorithm>
#include <vector>

using comms::cList;
using comms::cMat4;
using comms::cMeshConatainer;
using comms::cVec3;

namespace {

// The flat-shaded form: a cloth step moves every vertex, so shared smooth normals buy nothing.
void ToolPreview(bool ResetPlacement) {
    using T = VoxelSculptTool;
    // The new static mesh is built before the old one is deleted. With no raw mesh, CurrMesh and
    // MeshSquare keep their values, and just the placement may be reset.
    if (T::CurrRawMesh != nullptr) {
        StaticMesh *Rebuilt = CreateStaticFromRawMesh2(T::CurrRawMesh);
        delete T::CurrMesh;
        T::CurrMesh = Rebuilt;
        T::MeshSquare = CalcMeshProjSquare(T::CurrRawMesh);
    }
    if (ResetPlacement) {
        CubPrim &Cube = m_VoxelSculptTool.CHandler;
        CubePlacer &p = Cube.Placer;
        // Moves the cube's centre to the origin and hands its present axes and sizes back in.
        p.SetParams(cVec3(0.0f, 0.0f, 0.0f), p.Axis[0], p.Axis[1], p.Axis[2], p.Size[0], p.Size[1], p.Size[2]);
        Cube.ResetAxis();
    }
}
// The placement cube's centre: where the mesh to merge was put down.
cVec3 ToolPlacement() { return m_VoxelSculptTool.CHandler.Placer.Center; }

} // namespace

// ---- the voxel tool's commands

void VoxelSculptTool::StartClothSimulation(cMeshConatainer *Mesh, cMat4 m) {
    if (Mesh == nullptr) {
        return;
    }
    // Bakes the placement into the vertices. START_CLOTH passes LastDrawTM here, and
    // StepClothSimulation later sets LastDrawTM to identity, so the placement is not applied a
    // second time.
    cVec3::TransformCoordinate(Mesh->Positions, m);
    if (CurVObj != nullptr) {
        CurVObj->InitClothSimoulation(&mccs, Mesh);
    }
    // A pause left over from an earlier run must not hold the new one.
    mccs.Paused = false;
}

// Ends the run but keeps the vertices where the simulation left them; ResetClothSimulation is the
// way back to the start shape. A non-null mccs.Mesh marks a running simulation, so a second call
// returns at once.
void VoxelSculptTool::StopClothSimulation() {
    if (mccs.Mesh == nullptr) {
        return;
    }
    // Just the reference is dropped. The mesh itself is not deleted here, and ToolPreview still
    // reads CurrRawMesh.
    mccs.Mesh = nullptr;
    mccs.Dragging = false;
    ToolPreview(true);
    m_VoxelSculptTool.ResetHandlers();
}

void VoxelSculptTool::StepClothSimulation() {
    if (mccs.Mesh != nullptr && CurVObj != nullptr) {
        LastDrawTM = cMat4::Identity;
        CurVObj->ApplyGravityToMesh(&mccs);
        // False leaves the placement cube alone while the simulation runs.
        ToolPreview(false);
    }
}

void VoxelSculptTool::ResetClothSimulation() {
    cMeshConatainer *Mesh = mccs.Mesh;
    if (Mesh == nullptr) {
        return;
    }
    // Must be read before ToolPreview(true), which moves the cube's centre to the origin.
    const cVec3 Place = ToolPlacement();
    // The two lists may differ in length. The shorter one bounds the copy, and vertices beyond it
    // keep their simulated position.
    const int N = std::min(Mesh->Positions.Count(), mccs.InitialPositions.Count());
    for (int i = 0; i < N; i++) {
        // The start shape comes back relative to the placement centre: a recorded x of 12 with the
        // centre at x 10 becomes 2.
        Mesh->Positions[i] = mccs.InitialPositions[i] - Place;
    }
    mccs.Mesh = nullptr;
    mccs.Dragging = false;
    ToolPreview(true);
    m_VoxelSculptTool.ResetHandlers();
}

bool VoxelSculptTool::IsClothSimulationStarted() { return mccs.Mesh != nullptr; }

void VoxelSculptTool::ToggleClothPause() { mccs.Paused = !mccs.Paused; }

// Finds the front-most triangle under the pick ray. Point and Normal are written on a hit and
// otherwise keep what the caller had in them.
bool VoxelSculptTool::PickCloth(cVec3 &Point, cVec3 &Normal, cMeshConatainer *Mesh) {
    cVec3 O, D;
    if (Mesh == nullptr || !cVoxelCloth_Services::PickRay(O, D)) {
        return false;
    }
    const cList<cVec3> &P = Mesh->Positions;
    // The largest float serves twice: as the depth that the first hit beats, and below as the
    // value by which RayTri reports a miss.
    float Best = 3.4028235e38f;
    bool Hit = false;
    ForEachClothPolygon(*Mesh, [&](const std::vector<int> &Corners) {
        const cVec3 &A = P[Corners[0]];
        // Splits the polygon into a fan around its first corner: a quad 0 1 2 3 is tested as 0 1 2
        // and 0 2 3.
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
            // Depth is measured along D from the world origin, not from O. The difference is the
            // same for all hits of one ray, so the nearest still wins.
            const float Depth = cVec3::Dot(H, D);
            if (Depth < Best) {
                Best = Depth;
                Point = H;
                // The normal follows the corner order; it is not turned towards the viewer.
                Normal = cVec3::Normalize(cVec3::Cross(B - A, C - A));
                Hit = true;
            }
        }
    });
    return Hit;
}

// Appends to List without clearing it. The negated radius test also turns away NaN.
void VoxelSculptTool::CollectClothVerts(cVec3 Centre, float Radius, cList<comms::cVec<int, 2>> &List,
                                        cMeshConatainer *Mesh) {
    if (Mesh == nullptr || !(Radius > 0.0f)) {
        return;
    }
    for (int i = 0; i < Mesh->Positions.Count(); i++) {
        const float e = (Mesh->Positions[i] - Centre).Length();
        if (e < Radius) {
            // The weight is stored as a fixed-point integer from 0 to 65535, so 0.5 becomes 32767.
            // The clamp keeps a pen curve that leaves 0 to 1 inside that range.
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
    // CollectClothVerts appends, so vertices of the previous drag have to go first.
    mccs.DraggedVerts.Clear();
    CollectClothVerts(Pick, cVoxelCloth_Services::PenRadius(), mccs.DraggedVerts, mccs.Mesh);
}

void VoxelSculptTool::PickClothFromRetopo() {
    cMeshConatainer *Mesh = cVoxelCloth_Services::RetopoToMesh();
    if (Mesh == nullptr) {
        return;
    }
    // Compared before the delete, while CurrRawMesh still holds the old address.
    if (mccs.Mesh == CurrRawMesh) {
        mccs.Mesh = nullptr; // the simulated mesh goes away with it
    }
    // The tool owns CurrRawMesh: the old mesh is freed here and the one from RetopoToMesh takes
    // its place.
    delete CurrRawMesh;
    CurrRawMesh = Mesh;
    // A new mesh records its own start shape, even where the old one's address comes back.
    mccs.InitialPositions.Clear();
    mccs.RecordedMesh = nullptr;
    ToolPreview(true);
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
    // Hands over the function, not its present result, so the export code gets the state at the
    // time it asks.
    cVoxelExport_Services::ClothRunning = VoxelSculptTool::IsClothSimulationStarted;
}
