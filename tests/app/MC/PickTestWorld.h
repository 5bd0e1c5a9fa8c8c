// Recording stand-ins for the layers above the voxel engine that the casts and the pick read:
// the stroke, pen and tool state, the visible list and the drawing surface.
#pragma once

#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/voxel/VoxToolSettings.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxelPickServices.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/paintmesh/PickServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/reflection/BaseClass.h"
#include "app/tools/SurfaceModificator.h"

#include <set>
#include <utility>
#include <vector>

namespace picktest {
using comms::cVec2;
using comms::cVec3;

// What the layers above would answer; set per case.
struct World {
    cVec3 LastNormal{0, 0, 1};
    cVec3 View{0, 0, -1};
    float Radius = 8, Sampling = 1;
    int PressureType = 0, Rmb = 0, BasePoints = 0;
    bool Active = true, PickCurrent = true, Ctrl = false, Invert = false, DrawOnPlane = false, Drag = false;
    bool RadiusVariation = false, Continue = false, Surface = false;
    cVec3 SurfacePoint, SurfaceNormal;
    std::set<int> Keys;
    std::vector<VORenderQueue> Shown;
    int Tablet = 0;
};
inline World Stub;

// Two layer nodes outside the tree, made on first use and kept for the process; Show points
// them at their objects.
inline VoxTreeBranch *NodeA() {
    static VoxTreeBranch *const Node = new VoxTreeBranch;
    return Node;
}
inline VoxTreeBranch *NodeB() {
    static VoxTreeBranch *const Node = new VoxTreeBranch;
    return Node;
}

inline void Show(std::initializer_list<std::pair<VoxTreeBranch *, VolumeObject *>> List) {
    Stub.Shown.clear();
    for (const auto &[n, o] : List) {
        Stub.Shown.push_back({n, o, o->Transform, o->InvTransform});
        n->Vob = o;
        n->Tr = o->Transform;
        n->Instance = false;
    }
}

inline void InstallWorld() {
    Stub = World();
    // The stroke's pressure and previous normal, which the pick reads from the stroke engine.
    SurfaceModificator::Pressure = 1;
    SurfaceModificator::PrevN = cVec3(0, 0, 0);
    using P = cPick_Services;
    using V = cVoxel_Services;
    using S = cVoxelPick_Services;
    P::GetLastNormal = [] { return Stub.LastNormal; };
    P::SetLastNormal = [](const cVec3 &n) { Stub.LastNormal = n; };
    P::ViewDir = [] { return Stub.View; };
    P::PenRadius = [] { return Stub.Radius; };
    P::PenPressureType = [] { return Stub.PressureType; };
    P::ShiftHeld = [] { return Stub.Keys.count(16) > 0; };
    // An orthographic camera looking down -z from z = 100.
    P::GetPickRay = [](const cVec2 &s, cVec3 &O, cVec3 &D) {
        O = {s.x, s.y, 100};
        D = {0, 0, -1};
    };
    VoxToolSettings::CurrentMode = 0;
    V::ToolActive = [] { return Stub.Active; };
    V::PickCurrentPos = [] { return Stub.PickCurrent; };
    V::KeyDown = [](int k) { return Stub.Keys.count(k) > 0; };
    S::FillVisList = [](DynArray<VORenderQueue> &L) {
        L.Clear();
        for (const VORenderQueue &e : Stub.Shown) {
            L.Add(e);
        }
    };
    S::NormalsSampling = [] { return Stub.Sampling; };
    S::AllowRadiusVariation = [] { return Stub.RadiusVariation; };
    S::CtrlHeld = [] { return Stub.Ctrl; };
    S::InvertAtoolAction = [](int) { return Stub.Invert; };
    S::AllowDrag = [] { return Stub.Drag; };
    S::DrawOnPlane = [] { return Stub.DrawOnPlane; };
    S::WhatToDoWithRMB = [] { return Stub.Rmb; };
    S::ContinueFromFirstPoint = [] { return Stub.Continue; };
    S::PolyBasePoints = [] { return Stub.BasePoints; };
    S::ProcessTablet = [] { Stub.Tablet++; };
    S::PBGPick = [](float, float, cVec3 &p, cVec3 &n) {
        p = Stub.SurfacePoint;
        n = Stub.SurfaceNormal;
        return Stub.Surface;
    };
}

// Puts every hook, the visible list, the current object and the pick record back.
inline void ResetWorld() {
    cPick_Services::ResetAll();
    cVoxel_Services::ResetAll();
    cVoxelPick_Services::ResetAll();
    SurfaceModificator::Pressure = 1;
    SurfaceModificator::PrevN = cVec3(0, 0, 0);
    VORenderQueue::LastVisTree.Clear();
    CurVObj = nullptr;
    PMS.LastPick = {};
    PMS.PickMissed = false;
    BaseClass::InvisibleMode = false;
    VoxToolSettings::CurrentMode = 0;
}
} // namespace picktest
