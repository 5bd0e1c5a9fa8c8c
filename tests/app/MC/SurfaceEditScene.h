// A voxel scene for surface-mode edits: an undo folder and cache folder of its own, objects in
// the scene list, and helpers that start a surface edit (RefVerts from Verts) and move vertices
// the way a surface stroke does.
#pragma once

#include "app/MC/voxel/LayerCache.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VolumeUndo.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/core/BinStream.h"
#include "app/render/PlatformShims.h"
#include "app/scene/UndoMaster.h"
#include "comms/core/cCoreHooks.h"
#include "tests/app/MC/MCTestField.h"
#include "tests/app/MC/VoxelSceneUtil.h"
#include "tests/comms/render/RecordingStub.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class SurfaceEditScene : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static pelmtest::TempDir Home;
        cMain_WorkPath = Home.Path().c_str();
        SetTempFileFolder(Home.Path().c_str());
        UndoMaster::ResetFolder();
        VolumeUndo_InstallHooks();
        UndoMaster::Init();
    }
    void SetUp() override {
        s_Log().clear();
        m_PrevLog = comms::cCoreHooks::LogLine;
        comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *Line) { s_Log().push_back(Line); };
        comms::cRender::SetInstance(&m_Stub);
        ASSERT_TRUE(comms::cRender::Init(nullptr, 0));
        ClearScene();
        cVoxelCache_Services::ResetAll();
        m_Cache = std::make_unique<pelmtest::TempDir>();
        s_CacheDir() = m_Cache->Path() + "/Cache";
        cVoxelCache_Services::CacheFolder = [] { return s_CacheDir().c_str(); };
        cVoxelCache_Services::Remesh = [](VolumeObject *o) { MeshAll(*o); };
        s_Messages().clear();
        cVoxelCache_Services::ShowMessage = [](const char *t) { s_Messages().push_back(t); };
        UndoMaster::RemoveAllFromDisk();
    }
    void TearDown() override {
        ClearScene();
        cVoxelCache_Services::ResetAll();
        VolProc::Clear();
        comms::cRender::Free(false);
        comms::cRender::SetInstance(nullptr);
        // Restored, not cleared: later suites of the same process still log.
        comms::cCoreHooks::LogLine = m_PrevLog;
    }

    static std::vector<std::string> &s_Log() {
        static std::vector<std::string> Log;
        return Log;
    }
    // What the cache told the user.
    static std::vector<std::string> &s_Messages() {
        static std::vector<std::string> Messages;
        return Messages;
    }
    static std::string &s_CacheDir() {
        static std::string Dir;
        return Dir;
    }

    static VolumeObject *AddVolume(const char *Name) {
        VolumeObject *v = new VolumeObject;
        v->LayerName.Assign(Name);
        VTree.Add(v);
        CurVObj = v;
        return v;
    }

    // Meshes every cell and keeps its vertices as the reference of a surface edit.
    static void BeginSurfaceEdit(VolumeObject &o) {
        MeshAll(o);
        hash_context c;
        while (VolumeCell **p = o.Cells.next(c)) {
            VolumeCellAttrib *a = (*p)->Attrib;
            if (a != nullptr) {
                a->RefVerts.Free();
                a->RefVerts.AddValues(a->Verts.ToPtr(), a->Verts.Count());
            }
        }
        o.SurfaceMode = true;
        o.SurfaceChangesPending = true;
    }

    // Moves every vertex by Offset(position); shared edge vertices move alike.
    static int MoveVertices(VolumeObject &o, const std::function<comms::cVec3(const comms::cVec3 &)> &Offset) {
        int Moved = 0;
        hash_context c;
        while (VolumeCell **p = o.Cells.next(c)) {
            VolumeCellAttrib *a = (*p)->Attrib;
            if (a == nullptr) {
                continue;
            }
            for (int i = 0; i < a->Verts.Count(); i++) {
                const comms::cVec3 d = Offset(a->Verts[i].Pos);
                Moved += d.LengthSq() > 0 ? 1 : 0;
                a->Verts[i].Pos += d;
            }
        }
        return Moved;
    }

    // The samples of every cell, local 0..7 (the cell's own voxels), by voxel position.
    static std::vector<std::pair<std::array<int, 3>, uint16_t>> Samples(VolumeObject &o) {
        std::vector<std::pair<std::array<int, 3>, uint16_t>> Out;
        hash_context c;
        while (auto *r = o.Cells.next_key(c)) {
            const VolumeCell &Cell = *r->value;
            const int cx = int32_t(r->key.V1), cy = int32_t(r->key.V2), cz = int32_t(r->key.V3);
            for (int z = 0; z < 8; z++) {
                for (int y = 0; y < 8; y++) {
                    for (int x = 0; x < 8; x++) {
                        const uint16_t v = Cell.Vox != nullptr ? Cell.Vox[VolumeCell::Index(x, y, z)] : Cell.Uniform;
                        if (v != 0) {
                            Out.push_back({{8 * cx + x, 8 * cy + y, 8 * cz + z}, v});
                        }
                    }
                }
            }
        }
        std::sort(Out.begin(), Out.end());
        return Out;
    }

    RecordingStub m_Stub;
    std::unique_ptr<pelmtest::TempDir> m_Cache;
    void (*m_PrevLog)(comms::cLogLevel, const char *) = nullptr;
};
