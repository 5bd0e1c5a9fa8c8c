// Drawing a voxel curve set: the editing view with its symmetry copies and point spheres, and
// the plain pass with the caller's shader.
#include "app/MC/prims/SplineBox.h"

#include "app/MC/voxel/SymmFrame.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/DrawHelpers.h"
#include "app/render/IRenderSystem.h"
#include "app/render/Mesh.h"
#include "app/render/RenderSystem.h"
#include "app/ui/BaseWidget.h"
#include "comms/render/cRender.h"

#include <cmath>

using comms::cMat4;

namespace splinerender {

// The world matrices of the symmetry copies: into the current object's space, mirrored there,
// and back.
comms::cList<cMat4> SymmWorlds() {
    // Draws the curve meshes once per symmetry matrix, either in two passes for editing or in one
    // pass with a shader given by the caller. Both paths take their world matrices from
    // SymmWorlds, so an empty list draws no curves, and both set the world matrix back to identity
    // after the curves. Render adds the point spheres on top and asks Pick which one is under the
    // cursor.
    comms::cList<cMat4> List;
    CollectSymmTransform(List);
    if (CurVObj != nullptr) {
        for (cMat4 &S : List) {
            S = CurVObj->InvTransform * S * CurVObj->Transform;
        }
    }
    return List;
}

bool Drawable(const SplineCurve &c) { return c.RenderMesh != nullptr && c.RenderMesh->getNVert() > 0; }

void SetColor(int Shader, const comms::cVec4 &C) {
    const int Var = IRS->GetShaderVarID(Shader, "Color");
    if (Var != -1) IRS->SetShaderVar(Shader, Var, C);
}

} // namespace splinerender

void SplineBox::Render(bool ShowPoints) {
    const comms::cList<cMat4> Worlds = splinerender::SymmWorlds();
    rsEnableZ(false);
    comms::cRender::SetCullMode(comms::cCullMode::None);
    // The first pass ignores depth and lays down a faint black shape, so curves hidden behind
    // other geometry still show. The second draws them with depth, the current curve brighter.
    // Shader defaults are set in the first pass only, so the second depends on it.
    for (int Pass = 0; Pass < 2; Pass++) {
        if (Pass == 1) rsEnableZ(true);
        for (const cMat4 &W : Worlds) {
            for (int i = 0; i < Curves.Count(); i++) {
                SplineCurve &c = *Curves[i];
                if (!splinerender::Drawable(c)) continue;
                const int Shader = c.RenderMesh->getShader();
                IRS->SetShader(Shader);
                if (Pass == 0) {
                    SetShaderDefaults(Shader, 1.0f);
                    splinerender::SetColor(Shader, comms::cVec4(0, 0, 0, 0.2f));
                } else {
                    const float k = i == CurCurve ? 1.2f : 0.75f;
                    splinerender::SetColor(Shader, comms::cVec4(k, k, k, 1));
                }
                comms::cRender::SetWorldMatrix(W);
                c.RenderMesh->render();
            }
        }
    }
    // Without this the spheres would be drawn under the matrix of the last symmetry copy.
    comms::cRender::SetWorldMatrix(cMat4::Identity);
    if (!ShowPoints) return;
    rsEnableZ(true);
    CurvPickResult Hit;
    // The return value is not needed: Pick resets Hit.Point to -1, so on a miss or in segment mode
    // no sphere is highlighted.
    Pick(Hit, comms::cVec2(float(Widgets::MouseX), float(Widgets::MouseY)), -1);
    for (int i = 0; i < Points.Count(); i++) {
        const SplineVertex &v = Points[i];
        const float Mean = std::fabs((v.Radius.x + v.Radius.y + v.Radius.z) / 3);
        if (i == Hit.Point) {
            DrawCoolSphere(v.Pos, Mean * 1.3f, 0xB0FF0000u, true);
        } else {
            DrawCoolSphere(v.Pos, Mean * 1.25f, 0x70FF0000u, true);
        }
    }
}

void SplineBox::Render2(int Shader) {
    const comms::cList<cMat4> Worlds = splinerender::SymmWorlds();
    for (const cMat4 &W : Worlds) {
        for (int i = 0; i < Curves.Count(); i++) {
            SplineCurve &c = *Curves[i];
            if (!splinerender::Drawable(c)) continue;
            // Drawn with the caller's shader; the mesh keeps its own for the editing view.
            const int Own = c.RenderMesh->getShader();
            IRS->SetShader(Shader);
            // The mesh carries its own shader index, so it is switched along with the render
            // system's and put back after the draw; Render reads it later.
            c.RenderMesh->setShader(Shader);
            comms::cRender::SetWorldMatrix(W);
            c.RenderMesh->render();
            c.RenderMesh->setShader(Own);
        }
    }
    comms::cRender::SetWorldMatrix(cMat4::Identity);
}
