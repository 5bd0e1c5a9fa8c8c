// A scene for the surface pick pools: the surface-edit scene with the layer tree's hooks, the
// stroke state the pools read saved and given back, balls and a large shell written and meshed
// as after an operation (copies dropped, box octree up to date), and small kernels.
#pragma once

#include "app/MC/voxel/CellPickPool.h"
#include "app/MC/voxel/PickedPool.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/voxel/VoxelMeshServices.h"
#include "app/MC/voxel/VoxelPickServices.h"
#include "app/tools/SurfaceModificator.h"
#include "tests/app/MC/RayTestScene.h"
#include "tests/app/MC/SurfaceEditScene.h"

#include <cmath>
#include <functional>
#include <map>
#include <vector>

class SurfacePickScene : public SurfaceEditScene {
protected:
    using SM = SurfaceModificator;
    void SetUp() override {
        SurfaceEditScene::SetUp();
        m_LastNormal = SM::LastNormal;
        m_Ignore = SM::IgnoreBackFaces;
        m_SmoothBack = SM::SmoothBackFaces;
        m_Radius = SM::Radius;
        SM::LastNormal = comms::cVec3(0, 0, 1);
        SM::IgnoreBackFaces = false;
        SM::SmoothBackFaces = false;
        cVoxel_Services::PickCurrentPos = [] { return false; };
    }
    void TearDown() override {
        SM::LastNormal = m_LastNormal;
        SM::IgnoreBackFaces = m_Ignore;
        SM::SmoothBackFaces = m_SmoothBack;
        SM::Radius = m_Radius;
        RootVTree.ChildObjects.DeleteAll();
        RootVTree.Vob = nullptr;
        cVoxelMesh_Services::ResetAll();
        cVoxelPick_Services::ResetAll();
        cVolumeUndo_Services::ResetAll();
        SurfaceEditScene::TearDown();
    }

    // A ball meshed and finished; the current object.
    static VolumeObject &Ball(const comms::cVec3 &c, float R) {
        VolumeObject &o = *AddVolume("Ball");
        WriteBall(o, c, R);
        FinishShape(o);
        return o;
    }

    // Every cell vertex by the cell's key, for brute-force checks.
    template <class F> static void ForEachCell(VolumeObject &o, F &&f) {
        hash_context c;
        while (auto *r = o.Cells.next_key(c)) {
            if (r->value != nullptr && r->value->Attrib != nullptr) {
                f(int32_t(r->key.V1), int32_t(r->key.V2), int32_t(r->key.V3), *r->value->Attrib);
            }
        }
    }

    // The copies of every shared surface point, grouped by edge key.
    static std::map<std::array<int, 4>, std::vector<MCVertex *>> SharedGroups(VolumeObject &o) {
        std::map<std::array<int, 4>, std::vector<MCVertex *>> g;
        ForEachCell(o, [&](int x, int y, int z, VolumeCellAttrib &a) {
            for (int i = 0; i < a.Verts.Count(); i++) {
                if (a.Verts[i].EdgeCode != 0xFFFF) {
                    const cube_EDGE k = EdgeKey(x, y, z, a.Verts[i].EdgeCode);
                    g[{k.x, k.y, k.z, k.w}].push_back(&a.Verts[i]);
                }
            }
        });
        return g;
    }

    comms::cVec3 m_LastNormal;
    bool m_Ignore = false, m_SmoothBack = false;
    float m_Radius = 0;
};
