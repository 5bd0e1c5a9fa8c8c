// A voxel scene with the layer tree installed: an empty VTree, an empty RootVTree, the tree's
// hooks and an undo folder of its own, so that tree operations may record undo steps.
#pragma once

#include "tests/app/MC/VoxelSceneUtil.h"
#include "app/MC/voxel/LayerCache.h"
#include "app/MC/voxel/VolumeUndo.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/voxel/VoxelMeshServices.h"
#include "app/MC/voxel/VoxelPickServices.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/core/BinStream.h"
#include "app/render/PlatformShims.h"
#include "app/scene/UndoMaster.h"
#include "comms/core/cCoreHooks.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Keeps the core log's lines while it lives.
struct LogLines {
    static inline std::vector<std::string> Lines;
    void (*Saved)(comms::cLogLevel, const char *) = comms::cCoreHooks::LogLine;
    LogLines() {
        Lines.clear();
        comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *t) { Lines.push_back(t); };
    }
    ~LogLines() { comms::cCoreHooks::LogLine = Saved; }
};

inline void ClearTree() {
    RootVTree.ChildObjects.DeleteAll();
    RootVTree.Tr = RootVTree.InvTr = comms::cMat4::Identity;
    RootVTree.Vob = nullptr;
}

class VoxTreeScene : public ::testing::Test {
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
        Reset();
        VoxTree_InstallHooks();
    }
    void TearDown() override { Reset(); }
    static void Reset() {
        ClearTree();
        ClearScene();
        cVoxelMesh_Services::ResetAll();
        cVoxelPick_Services::ResetAll();
        cVoxelCache_Services::ResetAll();
        cVolumeUndo_Services::ResetAll();
        cVoxelTool_Services::ResetAll();
        cVoxTreePanel_Services::ResetAll();
        UndoMaster::RemoveAllFromDisk();
    }
};
