/*
 * Draws a voxel stamp model into an image in software and saves a reduced picture of it.
 * GenerateModelPreview loads the mesh, frames it with a fixed camera and fills one MPRender, whose
 * fields are the state all drawing shares. DrawPolygons and DrawGround set colour, corners and
 * flags there, project with prjrs and call Rasterize, which reports pixels back through OnPoint.
 * The order is fixed: negative objects, the ground over empty or marked pixels, then the other
 * objects.
 */
#include "app/tools/ModelPreview.h"

#include "app/core/PackedColor.h"
#include "app/core/bitset.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RgbaImage.h"
#include "comms/image/cImage.h"
#include "comms/platform/cLog.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using comms::cVec3;

namespace {

constexpr int RenderSide = 512;

uint32_t Grey(int g) { return 0xFF000000u + uint32_t(g) * 0x010101u; }

int BlackTexture() { return IRS->GetTextureID("Textures/black.dds", false); }

// One pass over the polygons of the negative (carved) or the other objects.
void DrawPolygons(MPRender &R, const comms::cMeshConatainer &M, const UnlimitedBitset &Negative, bool NegativePass,
                  uint32_t Base, const cVec3 &D, const cVec3 &L) {
    const int n = M.Polys.Count();
    // Polys is one flat run of records: a header with the corner count in [0] and the object in
    // [2], then one record per corner with its position index in [0]. After a bad count the next
    // header cannot be found, so the loop stops.
    for (int H = 0; H < n;) {
        const int Corners = M.Polys[H][0];
        if (Corners < 0 || H + 1 + Corners > n) {
            break;
        }
        const int Object = M.Polys[H][2];
        const int First = H + 1;
        H += 1 + Corners;
        if (Corners < 3 || Negative.get(Object) != NegativePass) {
            continue;
        }
        std::vector<cVec3> P(static_cast<size_t>(Corners));
        bool Valid = true;
        for (int k = 0; k < Corners; k++) {
            const int v = M.Polys[First + k][0];
            if (v < 0 || v >= M.Positions.Count()) {
                Valid = false;
                break;
            }
            P[size_t(k)] = M.Positions[v];
        }
        if (!Valid) {
            continue;
        }
        cVec3 c(0, 0, 0);
        for (const cVec3 &p : P) {
            c += p;
        }
        c /= float(Corners);
        // Summing the cross products around the centre gives a usable normal even when the corners
        // are not quite in one plane.
        cVec3 N(0, 0, 0);
        for (int k = 0; k < Corners; k++) {
            N += cVec3::Cross(P[size_t((k + 1) % Corners)] - c, P[size_t(k)] - c);
        }
        N.Normalize();
        bool Flipped = false;
        // Depth grows along D, so after this N points away from the viewer whichever way the
        // polygon is wound; Flipped remembers which way that was.
        if (cVec3::Dot(N, D) < 0.0f) {
            N = -N;
            Flipped = true;
        }
        const float gf = cVec3::Dot(L, N) * 255.0f;
        const uint32_t s = Grey(gf > 0.0f ? int(std::min(gf, 255.0f)) : 0);
        // In the negative pass, polygons whose normal ran against D become the fading cavity
        // walls. The rest get the marker colour, unfaded so that the word stays exact and OnPoint
        // can recognise it in ground mode.
        if (NegativePass) {
            R.ClipAboveGround = true;
            R.NoFade = !Flipped;
            R.Color = Flipped ? ModDWORD2X(s, Base) : PreviewGroundMarker;
        } else {
            R.ClipAboveGround = false;
            R.NoFade = Flipped;
            R.Color = s;
        }
        // A fan from corner 0. R.Corners has to be set before Rasterize, since OnPoint rebuilds
        // the world point from it.
        for (int m = 2; m < Corners; m++) {
            R.Corners[0] = P[0];
            R.Corners[1] = P[size_t(m - 1)];
            R.Corners[2] = P[size_t(m)];
            R.Rasterize(R.prjrs(P[0]), R.prjrs(P[size_t(m - 1)]), R.prjrs(P[size_t(m)]));
        }
    }
}

void DrawGround(MPRender &R, uint32_t Base, const cVec3 &L) {
    R.GroundMode = true;
    R.Light = L;
    R.Color = Base;
    const float s = 2.0f * R.Extent / 30.0f;
    auto At = [&](float x, float z) { return cVec3(x, -R.Bowl * (x * x + z * z), z); };
    auto Positive = [](const cVec3 &a, const cVec3 &b, const cVec3 &c) {
        return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x) > 0.0f;
    };
    for (int i = -29; i <= 30; i++) {
        for (int j = -30; j <= 29; j++) {
            const float z0 = float(j) * s, z1 = float(j + 1) * s;
            const cVec3 w[4] = {At(float(i - 1) * s, z0), At(float(i) * s, z0), At(float(i - 1) * s, z1),
                                At(float(i) * s, z1)};
            cVec3 p[4];
            for (int k = 0; k < 4; k++) {
                p[k] = R.prjrs(w[k]);
            }
            const int Tris[2][3] = {{0, 1, 2}, {2, 1, 3}};
            for (const auto &t : Tris) {
                if (!Positive(p[t[0]], p[t[1]], p[t[2]])) {
                    continue;
                }
                for (int k = 0; k < 3; k++) {
                    R.Corners[k] = w[t[k]];
                }
                R.Rasterize(p[t[0]], p[t[1]], p[t[2]]);
            }
        }
    }
    R.GroundMode = false;
}

} // namespace

cVec3 MPRender::prjrs(const cVec3 &p) const {
    const float h = Extent;
    const float o = cVec3::Dot(p, View);
    // Perspective scale: 1 at depth 0, 0.75 at depth Extent, growing towards depth -3 * Extent,
    // where the divisor reaches 0. An offset of Extent / 2 at scale 1 lands on the picture's edge.
    const float r = 3.0f * h / (o + 3.0f * h);
    return cVec3(float(Width >> 1) + float(Width) * (cVec3::Dot(p, Right) - CenterX) * r / h,
                 float(Height) * (cVec3::Dot(p, Up) - CenterY) * r / h + float(Height >> 1), o);
}

void MPRender::OnPoint(int x, int y, float z, float b, float c) {
    if (x < 0 || y < 0 || x >= Width || y >= Height) {
        return;
    }
    const float e = 1.0f - b - c;
    const cVec3 w = Corners[0] * e + Corners[1] * b + Corners[2] * c;
    uint32_t &Px = Pixels[size_t(y) * size_t(Width) + size_t(x)];
    // The ground neither tests nor writes depth; it fills only pixels that are empty (0) or carry
    // the marker, so cavity walls stay.
    if (GroundMode) {
        if (Px != 0 && Px != PreviewGroundMarker) {
            return;
        }
        cVec3 n(w.x * Bowl, 1.0f, w.z * Bowl);
        n.Normalize();
        const float g = std::fabs(cVec3::Dot(Light, n)) * 255.0f;
        Px = ModDWORD2X(Grey(int(std::min(g, 255.0f))), Color);
        return;
    }
    float &Stored = Depth[size_t(y) * size_t(Width) + size_t(x)];
    // Written this way round, a NaN depth is rejected too, and at equal depth the pixel drawn
    // first stays.
    if (!(z < Stored)) {
        return;
    }
    const float g = -Bowl * (w.x * w.x + w.z * w.z);
    if (ClipAboveGround && w.y > g) {
        return;
    }
    uint32_t Out = Color;
    // Below the bowl the colour darkens with depth: one FadeDistance down leaves about 37 %, and
    // the cap at 10 leaves next to nothing. Alpha is not scaled.
    if (FadeDistance > 0.0f && !NoFade && g > w.y) {
        const float t = std::min((g - w.y) / FadeDistance, 10.0f);
        const float k = std::exp(-t);
        comms::cVec4 v = DW2V4D(Out);
        v.x *= k;
        v.y *= k;
        v.z *= k;
        Out = V4D2DW(v);
    }
    Px = Out;
    Stored = z;
}

int GenerateModelPreview(const char *Model, const char *Picture) {
    std::unique_ptr<comms::cMeshConatainer> M(comms::cMeshIO::LoadMesh(Model));
    if (M == nullptr) {
        comms::cLog::Warning("GenerateModelPreview: can't load %s", Model != nullptr ? Model : "");
        return BlackTexture();
    }
    UnlimitedBitset Negative;
    bool AnyNegative = false;
    for (int i = 0; i < M->Objects.Count(); i++) {
        if (std::strstr(M->Objects[i].Name.ToCharPtr(), "_negative") != nullptr) {
            Negative.set(i, true);
            AnyNegative = true;
        }
    }
    cVec3 D(-2.0f, -2.0f, 2.5f);
    D.Normalize();
    cVec3 R = cVec3::Cross(cVec3(0, 1, 0), D);
    R.Normalize();
    const cVec3 U = cVec3::Cross(D, R);
    cVec3 L(-6.0f, -4.0f, 3.0f);
    L.Normalize();

    // The largest values start at 0, so a model on the negative side is framed from 0.
    float MinX = FLT_MAX, MinY = FLT_MAX, MaxX = 0.0f, MaxY = 0.0f;
    for (int i = 0; i < M->Positions.Count(); i++) {
        const float x = cVec3::Dot(M->Positions[i], R), y = cVec3::Dot(M->Positions[i], U);
        MinX = std::min(MinX, x);
        MinY = std::min(MinY, y);
        MaxX = std::max(MaxX, x);
        MaxY = std::max(MaxY, y);
    }
    // A mesh without positions leaves MinX at FLT_MAX and is turned away here, before anything is
    // divided by Extent.
    if (!(MaxX > MinX)) {
        comms::cLog::Warning("GenerateModelPreview: %s covers nothing", Model);
        return BlackTexture();
    }

    MPRender Rn;
    // The larger side plus a tenth: a model 4 by 2 units gets Extent 4.4, so its long side takes
    // about 465 of the 512 pixels at scale 1.
    Rn.Extent = float(1.1 * std::max(double(MaxX) - double(MinX), double(MaxY) - double(MinY)));
    Rn.CenterX = (MinX + MaxX) * 0.5f;
    Rn.CenterY = (MinY + MaxY) * 0.5f;
    Rn.Right = R;
    Rn.Up = U;
    Rn.View = D;
    Rn.Width = Rn.Height = RenderSide;
    comms::cImage Image;
    if (!CreateRgbaImage(Image, RenderSide, RenderSide)) {
        return BlackTexture();
    }
    Rn.Pixels = reinterpret_cast<uint32_t *>(Image.GetPixels(0));
    std::fill(Rn.Pixels, Rn.Pixels + RenderSide * RenderSide, 0u);
    std::vector<float> Depth(size_t(RenderSide) * RenderSide, FLT_MAX);
    Rn.Depth = Depth.data();

    if (AnyNegative) {
        Rn.FadeDistance = Rn.Extent / 10.0f;
        Rn.Bowl = 0.4f / Rn.Extent;
        const uint32_t Base = MulDWORD(0xffa6a89cu, 200);
        DrawPolygons(Rn, *M, Negative, true, Base, D, L);
        DrawGround(Rn, Base, L);
    }
    // These objects are tested only against the depth left by the negative pass, as the ground
    // stored none.
    DrawPolygons(Rn, *M, Negative, false, 0, D, L);
    // Rn.Depth points into this buffer, so nothing may be drawn from here on.
    Depth.clear();
    Depth.shrink_to_fit();

    if (!Image.CreateMipMaps(3)) {
        return BlackTexture();
    }
    const int Side = RenderSide / 4;
    comms::cImage Small;
    if (!CreateRgbaImage(Small, Side, Side)) {
        return BlackTexture();
    }
    std::memcpy(Small.GetPixels(0), Image.GetPixels(2), size_t(Side) * Side * 4);
    // Row 0 was the lowest on screen, since prjrs lets y grow along Up.
    Small.Flip();
    ARGB2RGBA(Small);
    if (!SaveRgbaImage(Small, Picture)) {
        return BlackTexture();
    }
    return IRS->GetTextureID(Picture, false);
}
