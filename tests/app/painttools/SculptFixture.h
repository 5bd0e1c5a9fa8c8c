// The sculpt pool's tests on the scene's paint mesh: flat quad grids in z = 0 with one normal
// per position, a projection that puts world (x, y) on screen pixel (x, 16 - y), the real undo
// store in a folder of its own, and the pen's symmetry and stroke state at rest.
#pragma once

#include "app/core/BinStream.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/painttools/SculptPool.h"
#include "app/render/IRenderSystem.h"
#include "app/render/PlatformShims.h"
#include "app/scene/PaintMeshUndo.h"
#include "app/scene/UndoMaster.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ScreenProjection.h"
#include "app/tools/SurfaceModificator.h"
#include "comms/core/cMat4.h"
#include "tests/app/paintmesh/MeshBuild.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace sculpttest {

using comms::cVec3;
using SM = SurfaceModificator;

class SculptFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static pelmtest::TempDir Home;
        cMain_WorkPath = Home.Path().c_str();
        SetTempFileFolder(Home.Path().c_str());
    }
    void SetUp() override {
        SavedVP = InitVP;
        SavedM = *IRS->GetWorldViewProjTM();
        InitVP = Rct{0, 0, 16, 16};
        comms::cMat4 M = comms::cMat4::Identity;
        M.m[0][0] = M.m[1][1] = M.m[2][2] = 1.0f / 8.0f;
        M.m[3][0] = M.m[3][1] = -1.0f;
        IRS->SetWorldViewProjTM(M);
        cPaintMesh_Services::ResetAll();
        cPaintMeshUndo_Services::ResetAll();
        UndoMaster_Services::ResetAll();
        UndoMaster_InstallHooks();
        PaintMeshUndo_InstallHooks();
        UndoMaster::Init();
        Rest();
    }
    void TearDown() override {
        Rest();
        UndoMaster::RemoveAllFromDisk();
        cPaintMeshUndo_Services::ResetAll();
        UndoMaster_Services::ResetAll();
        cPaintMesh_Services::ResetAll();
        InitVP = SavedVP;
        IRS->SetWorldViewProjTM(SavedM);
    }
    void Rest() {
        PMS.Clear(true);
        PMS.ModelScale = 1.0f;
        GeneralPen::SymmetryMask = 0;
        GeneralPen::SymmCenter = cVec3::Zero;
        GeneralPen::PenRadius = 1.0f;
        GeneralPen::SmoothDegree = 0.5f;
        GeneralPen::CurrentShapePtr = nullptr;
        GeneralPen::SelectionMode = 0;
        GeneralPen::EnableFarPlane = false;
        SM::NearVerts.Clear();
        SM::InsideVerts.Clear();
        SM::NearFaces.Clear();
        SM::Backup.reset();
        SM::CurrPos = cVec3::Zero;
        SM::LastNormal = cVec3(0, 0, 1);
        Pool.Clear();
        Pool.PosBackup.reset();
        Pool.WeightBackup.reset();
        Pool.StrokeFaces.reset();
        Pool.FaceEdgeBits.Free();
    }

    // An n x n grid of unit quads from Origin, one normal (0, 0, 1) per position, its faces'
    // neighbours set.
    static void Grid(int n, const cVec3 &Origin = cVec3::Zero) {
        const int First = PMS.Positions.Count(), FirstFace = PMS.Faces.Count();
        meshbuild::QuadGrid(PMS, n, n);
        for (int v = First; v < PMS.Positions.Count(); v++) {
            PMS.Positions[v].Pos += Origin;
            PMS.AddVertexN(cVec3(0, 0, 1));
        }
        for (int f = FirstFace; f < PMS.Faces.Count(); f++) {
            const int g = f - FirstFace, i = g % n, j = g / n;
            int32_t *nb = PMS.Faces[f].Neighbours;
            nb[0] = j > 0 ? f - n : -1;
            nb[1] = j + 1 < n ? f + n : -1;
            nb[2] = i > 0 ? f - 1 : -1;
            nb[3] = i + 1 < n ? f + 1 : -1;
        }
        Carcass();
    }
    // Files every face's corner list as its carcass list too, as a builder does: each face is
    // then its own carcass face.
    static void Carcass() {
        PMS.CarcassCorners.reset();
        for (int f = 0; f < PMS.Faces.Count(); f++) {
            hash_context h;
            PMS.FaceCorners.start_scan(unsigned(f), h);
            while (const unsigned int *e = PMS.FaceCorners.next(h)) {
                PMS.CarcassCorners.add(unsigned(f), *e);
            }
        }
        PMS.PList.Free();
    }
    // Vertex (i, j) of the first grid of n x n quads.
    static int At(int n, int i, int j) { return j * (n + 1) + i; }

    // The magic of the newest undo step; 0 when there is none.
    static uint32_t NewestStep() {
        if (UndoMaster::UndoLevel <= 0) {
            return 0;
        }
        std::ifstream f(UndoMaster::StepPath(UndoMaster::UndoLevel - 1).ToCharPtr(), std::ios::binary);
        unsigned char b[4] = {0, 0, 0, 0};
        f.read(reinterpret_cast<char *>(b), 4);
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }

    static void ExpectNear(const cVec3 &a, const cVec3 &b, float Tol, const std::string &Why) {
        EXPECT_NEAR(a.x, b.x, Tol) << Why;
        EXPECT_NEAR(a.y, b.y, Tol) << Why;
        EXPECT_NEAR(a.z, b.z, Tol) << Why;
    }

    SculptPool Pool;
    Rct SavedVP;
    comms::cMat4 SavedM;
};

} // namespace sculpttest
