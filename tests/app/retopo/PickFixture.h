// A view for the picking tests: an orthographic camera on +z looking down -z, one world unit
// per pixel, the depth growing away from the viewer (depth = -z). World (x, y) is the screen
// point (x + 100, y + 100) with y upward, as the pick ray takes it, or (x + 100, 100 - y) with
// y downward, as the screen projections give it. Every global the picks read is put back.
#pragma once

#include "app/options/AppOptions.h"
#include "app/paintmesh/PickServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/retopo/UV_map_Tool.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SurfaceModificator.h"
#include "comms/core/cMat4.h"

#include <gtest/gtest.h>

namespace retopotest {

class PickView : public ::testing::Test {
protected:
    void SetUp() override {
        SavedVP = InitVP;
        SavedM = *IRS->GetWorldViewProjTM();
        InitVP = Rct{0, 0, 200, 200};
        comms::cMat4 M = comms::cMat4::Identity;
        M.m[0][0] = M.m[1][1] = 0.01f;
        M.m[2][2] = -1.0f;
        IRS->SetWorldViewProjTM(M);
        Reset();
    }
    void TearDown() override {
        Reset();
        cPick_Services::ResetAll();
        InitVP = SavedVP;
        IRS->SetWorldViewProjTM(SavedM);
    }
    static void Reset() {
        cPick_Services::ResetAll();
        cPick_Services::GetPickRay = [](const comms::cVec2 &s, comms::cVec3 &O, comms::cVec3 &D) {
            O = comms::cVec3(s.x - 100.0f, s.y - 100.0f, 1000.0f);
            D = comms::cVec3(0, 0, -1);
        };
        PMS.Clear(true);
        PMS.ModelScale = 1;
        PMS.LastPick = SurfacePick{};
        GeneralPen::SymmetryMask = 0;
        GeneralPen::SymmCenter = comms::cVec3(0, 0, 0);
        GeneralPen::PenRadius = 0;
        SurfaceModificator::ViewDir = comms::cVec3(0, 0, -1);
        for (float &m : SurfaceModificator::SymmMul) {
            m = 1.0f;
        }
        UV_map_Tool::ViewBias = 3.0f;
        UV_map_Tool::AutoSnap = true;
        AppOptions::SnappingMethod = 0;
        uvtool()->UV_WorkMode = 1;
    }
    // The screen point (y upward) over world (x, y).
    static int SX(float x) { return int(x + 100.0f); }
    static int SY(float y) { return int(y + 100.0f); }
    static void PenAt(const comms::cVec3 &p, bool Valid) {
        PMS.LastPick.Point = p;
        PMS.LastPick.Hit = Valid;
    }

private:
    Rct SavedVP{};
    comms::cMat4 SavedM;
};

} // namespace retopotest
