// Stencil shadows on the real driver: a cube over a plane lit by a point light, drawn with
// both volume types on both two-sided stencil paths. Plane points are checked against where
// the light really is blocked by the cube, away from the shadow's border.
#include "comms/render/cShadowVolume.h"

#include "tests/comms/render/GLWindow.h"

#include <algorithm>
#include <cmath>

using namespace comms;

namespace {

// Above the box top at y = 2.5 and off its centre. Projected past the top's corners onto y = 0,
// the shadow runs in x from 0.6 - 1.6 * 7 / 4.5, about -1.89, to 0.6 + 0.4 * 7 / 4.5, about 1.22.
const cVec3 Light(0.6f, 7.0f, 0.4f);
// The occluder, an axis-aligned box above the plane y = 0.
const cVec3 BoxMin(-1, 1, -1), BoxMax(1, 2.5f, 1);

// Whether the segment a-b passes through the box (slab test).
bool SegmentHitsBox(const cVec3 &a, const cVec3 &b) {
    // t0 to t1 is the part of the segment inside the slabs handled so far; starting from 0 to 1
    // keeps out hits beyond either end. From the origin to Light the y slab gives 1 / 7 to 2.5 /
    // 7, and x and z do not narrow it, so the box is hit.
    float t0 = 0.0f, t1 = 1.0f;
    const float A[3] = {a.x, a.y, a.z}, D[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
    const float Lo[3] = {BoxMin.x, BoxMin.y, BoxMin.z}, Hi[3] = {BoxMax.x, BoxMax.y, BoxMax.z};
    for (int i = 0; i < 3; i++) {
        // A segment parallel to a slab is inside or outside it for its whole length, and the
        // division below would be by nearly zero.
        if (std::fabs(D[i]) < 1e-9f) {
            if (A[i] < Lo[i] || A[i] > Hi[i]) {
                return false;
            }
            continue;
        }
        float u = (Lo[i] - A[i]) / D[i], v = (Hi[i] - A[i]) / D[i];
        // With a negative direction the high face is met first; the swap keeps u the entry and v
        // the exit.
        if (u > v) {
            std::swap(u, v);
        }
        t0 = std::max(t0, u);
        t1 = std::min(t1, v);
        if (t0 > t1) {
            return false;
        }
    }
    return true;
}

bool InShadow(const cVec3 &p) { return SegmentHitsBox(p, Light); }

const char *SceneShader = "// Vertex shader\n"
                          "attribute vec3 Pos;\n"
                          "attribute vec4 Color;\n"
                          "uniform mat4 g_WorldViewProjectionMatrix;\n"
                          "varying vec4 vColor;\n"
                          "void main() { vColor = Color; gl_Position = g_WorldViewProjectionMatrix * vec4(Pos, 1.0); }\n"
                          "// Fragment shader\n"
                          "varying vec4 vColor;\n"
                          "void main() { gl_FragColor = vColor; }\n";
// Pos keeps its own w, so a vertex with w = 0 is drawn as a direction, at infinity. The colour has
// full red, which Check would read as lit if it stayed in the picture.
const char *VolumeShader = "// Vertex shader\n"
                           "attribute vec4 Pos;\n"
                           "uniform mat4 g_WorldViewProjectionMatrix;\n"
                           "void main() { gl_Position = g_WorldViewProjectionMatrix * Pos; }\n"
                           "// Fragment shader\n"
                           "void main() { gl_FragColor = vec4(1.0, 0.0, 1.0, 1.0); }\n";

class ShadowShots : public rendertest::GLWindow {
protected:
    void SetUp() override {
        GLWindow::SetUp();
        // A fatal assertion returns only from the base SetUp, so without this test the shader
        // calls would run after a failed start.
        if (HasFatalFailure()) {
            return;
        }
        rendertest::WriteShader("Test/ShadowScene", SceneShader);
        rendertest::WriteShader("Test/ShadowVolume", VolumeShader);
        cVertex::Format Homogeneous;
        Homogeneous.Add("Pos", cVertexUsage::Position, cVertexType::Float, 4);
        m_SceneShader = cRender::GetShaderID("Test/ShadowScene", cVertex::PositionColored::FormatID, nullptr);
        m_VolumeShader = cRender::GetShaderID("Test/ShadowVolume", cRender::AddVertexFormat(Homogeneous), nullptr);
        ASSERT_GE(m_SceneShader, 0) << cLog::GetLog();
        ASSERT_GE(m_VolumeShader, 0) << cLog::GetLog();

        const cVec3 c[8] = {cVec3(BoxMin.x, BoxMin.y, BoxMin.z), cVec3(BoxMax.x, BoxMin.y, BoxMin.z),
                            cVec3(BoxMax.x, BoxMax.y, BoxMin.z), cVec3(BoxMin.x, BoxMax.y, BoxMin.z),
                            cVec3(BoxMin.x, BoxMin.y, BoxMax.z), cVec3(BoxMax.x, BoxMin.y, BoxMax.z),
                            cVec3(BoxMax.x, BoxMax.y, BoxMax.z), cVec3(BoxMin.x, BoxMax.y, BoxMax.z)};
        const int Faces[] = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                             3, 7, 6, 3, 6, 2, 0, 4, 7, 0, 7, 3, 1, 2, 6, 1, 6, 5};
        for (const cVec3 &p : c) {
            m_Box.Positions.Add(p);
            m_Vertices.Add({p, 0xFF3080E0u});
        }
        for (int i : Faces) {
            m_Box.Indices.Add(i);
            m_Indices.Add(i);
        }
        m_Box.FillEdges();
        m_Box.CalcFaceNormals();
        // The plane, wider than the view.
        const int Base = m_Vertices.Count();
        // The plane goes into the drawn scene alone: it receives the shadow but is not part of the
        // occluder.
        for (const cVec3 &p : {cVec3(-30, 0, -30), cVec3(30, 0, -30), cVec3(30, 0, 30), cVec3(-30, 0, 30)}) {
            m_Vertices.Add({p, 0xFFFFFFFFu});
        }
        for (int i : {0, 2, 1, 0, 3, 2}) {
            m_Indices.Add(Base + i);
        }
    }

    void Look(const cVec3 &Eye, const cVec3 &Target) {
        m_Viewer.SetLookAtViewProjection(Eye, Target, 70.0f, cRect(0, 0, W, H), 0.05f, 100.0f);
        // A finite far plane would cut off volume points at infinity and open the volume; the
        // infinite form puts them at a depth just below 1. The flag is set after the look-at call,
        // so Update has to run again.
        m_Viewer.m_State.InfiniteFarPlane = true;
        m_Viewer.Update();
        cRender::SetViewer(&m_Viewer);
    }

    void DrawScene(uint32_t Scale) {
        cList<cVertex::PositionColored> v;
        v.Copy(m_Vertices);
        for (cVertex::PositionColored &p : v) {
            const uint32_t c = p.Color;
            uint32_t Out = 0xFF000000u;
            for (int s = 0; s < 24; s += 8) {
                // Each channel scales in integers: with Scale 60, 255 becomes 60 and 0x80 becomes
                // 128 * 60 / 255 = 30. Alpha stays 255 from the start value of Out.
                Out |= (((c >> s) & 255) * Scale / 255) << s;
            }
            p.Color = Out;
        }
        cRender::SetShader(m_SceneShader);
        cRender::DrawIndexed(cTopology::TriangleList, v.ToPtr(), v.Count(), m_Indices.ToPtr(), m_Indices.Count(), 4);
    }

    // The picture with the shadow drawn by the volume type; the lit plane is white, its
    // shadowed part dark grey.
    std::vector<unsigned char> Shoot(cShadowVolumeType::Enum Type) {
        cRender::SetBlendState(-1);
        cRender::SetCullMode(cCullMode::None);
        cRender::SetDepthState(cRender::GetDepthStateID(true, true, cDepthFunc::LessEqual));
        cRender::Clear(true, true, cColor(0, 0, 0, 1), 1.0f);
        DrawScene(60);

        // Both calls need the same type, because the volume has its caps only for depth fail and
        // the stencil counting must match it.
        m_Box.Create(Light, Type);
        cRender::ShadowVolumeStart(Type);
        cRender::SetShader(m_VolumeShader);
        m_Box.Draw();

        cRender::ShadowVolumeLighting();
        cRender::SetBlendState(-1);
        // The same triangles come again at the depths already stored, so the comparison has to let
        // equal depths pass. Shadowed pixels keep the dark picture of the first pass.
        cRender::SetDepthState(cRender::GetDepthStateID(true, false, cDepthFunc::LessEqual));
        DrawScene(255);
        cRender::ShadowVolumeEnd();
        return Read();
    }

    // Plane points seen from the eye, on a fine grid, away from the shadow's border:
    // (lit, seen pixel is bright) pairs that disagree, out of those checked.
    void Check(const std::vector<unsigned char> &Pixels, const cVec3 &Eye, int *Wrong, int *Checked) {
        *Wrong = 0, *Checked = 0;
        for (float x = -12; x <= 12; x += 0.1f) {
            for (float z = -12; z <= 12; z += 0.1f) {
                const cVec3 p(x, 0, z);
                const bool Shadow = InShadow(p);
                bool Border = false;
                // A point is skipped if a neighbour 0.3 away along x or z gets the other answer,
                // so rounding at the shadow's edge does not count as an error.
                for (const cVec3 &d : {cVec3(0.3f, 0, 0), cVec3(-0.3f, 0, 0), cVec3(0, 0, 0.3f), cVec3(0, 0, -0.3f)}) {
                    Border = Border || InShadow(p + d) != Shadow;
                }
                // The box hides such a point from the eye, so its pixel does not show the plane.
                if (Border || SegmentHitsBox(Eye, p)) {
                    continue;
                }
                const cVec3 s = cVec3::TransformCoordinate(p, m_Viewer.m_WorldToScreen);
                const cVec3 Cam = cVec3::TransformCoordinate(p, m_Viewer.m_View);
                const int px = (int)std::floor(s.x), py = (int)std::floor(s.y);
                // The camera looks along -Z. A point behind it would still divide out to some
                // window position, so the depth is tested as well as the window's bounds.
                if (Cam.z > -0.1f || px < 1 || py < 1 || px >= W - 1 || py >= H - 1) {
                    continue;
                }
                const unsigned char Red = Pixels[((size_t)py * W + px) * 4];
                ++*Checked;
                // On the plane red is 255 when lit and 60 when shadowed, so 128 tells them apart.
                // Bright and Shadow being equal is the disagreement: bright in shadow, or dark in
                // light.
                if ((Red > 128) == Shadow) {
                    ++*Wrong;
                }
            }
        }
    }

    cShadowVolume m_Box;
    cList<cVertex::PositionColored> m_Vertices;
    cList<int> m_Indices;
    int m_SceneShader = -1, m_VolumeShader = -1;
};

int Differing(const std::vector<unsigned char> &a, const std::vector<unsigned char> &b) {
    int n = 0;
    for (size_t i = 0; i < a.size(); i += 4) {
        // A pixel counts once however many of its channels are off by more than 8; alpha is not
        // compared.
        n += std::abs(a[i] - b[i]) > 8 || std::abs(a[i + 1] - b[i + 1]) > 8 || std::abs(a[i + 2] - b[i + 2]) > 8;
    }
    return n;
}

} // namespace

TEST_F(ShadowShots, SameShadowOnBothPathsWithBothMethods) {
    ASSERT_FALSE(cRenderGL::GetStencilTwoSideATI()) << "the driver offers the two-sided stencil extension";
    const cVec3 Eye(0, 9, 11);
    Look(Eye, cVec3(0, 0, 0));
    std::vector<unsigned char> Shots[2][2];
    for (bool ATI : {false, true}) {
        cRenderGL::SetStencilTwoSideATI(ATI);
        for (cShadowVolumeType::Enum Type : {cShadowVolumeType::ZPass, cShadowVolumeType::ZFail}) {
            // The enum's value is the second index, so both volume types have to be 0 or 1.
            std::vector<unsigned char> &p = Shots[ATI][Type];
            p = Shoot(Type);
            int Wrong = 0, Checked = 0;
            Check(p, Eye, &Wrong, &Checked);
            // Without a minimum, a view in which every point is skipped would pass with nothing
            // wrong.
            EXPECT_GT(Checked, 1000);
            EXPECT_LE(Wrong, Checked / 100) << (ATI ? "ATI" : "EXT") << " type " << Type;
        }
    }
    EXPECT_LE(Differing(Shots[0][0], Shots[0][1]), 4) << "depth pass and depth fail differ";
    EXPECT_LE(Differing(Shots[0][0], Shots[1][0]), 0) << "the two stencil paths differ";
    EXPECT_LE(Differing(Shots[0][1], Shots[1][1]), 0) << "the two stencil paths differ";
}

TEST_F(ShadowShots, DepthFailStaysRightWithTheEyeInsideTheVolume) {
    // Under the box, looking out across the plane.
    const cVec3 Eye(0.1f, 0.5f, 0.2f);
    // From y = 0.5 to the light at 7 the segment is between the box's bottom and top for t from
    // 0.5 / 6.5 to 2 / 6.5, and within its x and z all along.
    ASSERT_TRUE(InShadow(Eye));
    Look(Eye, cVec3(6, 0, 5));
    for (bool ATI : {false, true}) {
        cRenderGL::SetStencilTwoSideATI(ATI);
        int Wrong = 0, Checked = 0;
        Check(Shoot(cShadowVolumeType::ZFail), Eye, &Wrong, &Checked);
        EXPECT_GT(Checked, 300);
        EXPECT_LE(Wrong, Checked / 100) << (ATI ? "ATI" : "EXT");
        // The eye really is inside: counting in front of the scene gets the picture wrong.
        Check(Shoot(cShadowVolumeType::ZPass), Eye, &Wrong, &Checked);
        // Counting from the eye misses the side that was entered before the eye, so a lit point
        // seen through one exit side ends up off by one.
        EXPECT_GT(Wrong, Checked / 10) << (ATI ? "ATI" : "EXT");
    }
}
