// Sketch volumes, silhouette distance fields and the iso-line step (Sketch.h).
#include "app/MC/voxel/Sketch.h"

#include "app/MC/voxel/FastInvSqrt.h"
#include "app/MC/voxel/VolumeCell.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxOpParams.h"
#include "app/pens/TexturePattern.h"
#include "app/render/IRenderSystem.h"
#include "comms/core/cBounds.h"
#include "comms/core/cHookRegistry.h"

#include <cfloat>
#include <cmath>
#include <new>
#include <vector>

using comms::cMat4;
using comms::cVec3;

namespace {

bool NoStillImage(int, VoxStillImage &) { return false; }
const char *RenderTextureName(int TextureID) { return IRS != nullptr ? IRS->GetTextureName(TextureID) : ""; }

// Marks a texel that the spread has not reached. It is compared with ==, so it must be a value no
// distance can take; distances grow by one per texel and stay far below it.
constexpr float Unset = FLT_MAX;

inline float Green(uint32_t Texel) { return float((Texel >> 8) & 0xFF); }

// One line of texels (Count of them, Stride apart) into Out: values at the crossings of the
// outline, then spread outward a texel at a time.
void LinePass(const uint32_t *Tex, float *Out, int Count, int Stride, std::vector<int> &Now, std::vector<int> &Next) {
    Now.clear();
    for (int x = 0; x + 1 < Count; x++) {
        const float g0 = Green(Tex[x * Stride]), g1 = Green(Tex[(x + 1) * Stride]);
        if ((g0 >= 127.5f) != (g1 >= 127.5f)) {
            const float d = std::fabs(g1 - g0);
            // The outline is placed by linear interpolation between the two texels. With g0 = 100
            // and g1 = 200, d is 100 and the values are -0.275 and 0.725, one texel apart.
            Out[x * Stride] = (g0 - 127.5f) / d;
            Out[(x + 1) * Stride] = (g1 - 127.5f) / d;
            Now.push_back(x);
            Now.push_back(x + 1);
        }
    }
    // Breadth-first spread: a round moves the front by one texel, so a texel takes its value from
    // the crossing that reaches it first. The magnitude rises by one and the sign stays, as from
    // -0.275 to -1.275. A line without a crossing seeds nothing and stays Unset.
    while (!Now.empty()) {
        Next.clear();
        for (int x : Now) {
            const float v = Out[x * Stride];
            const float w = v < 0.0f ? v - 1.0f : v + 1.0f;
            for (int n : {x - 1, x + 1}) {
                if (n >= 0 && n < Count && Out[n * Stride] == Unset) {
                    Out[n * Stride] = w;
                    Next.push_back(n);
                }
            }
        }
        Now.swap(Next);
    }
}

} // namespace

#define PELM_VOXELSKETCH_ENTRIES(X, T)                                                               \
    X(T, StillImage, NoStillImage, Hook)                                                             \
    X(T, TextureName, RenderTextureName, Seam)
PELM_HOOK_TABLE(cVoxelSketch_Services, PELM_VOXELSKETCH_ENTRIES)

void CreateDistanceField(const TexturePattern *Image, float *Out, float sx, float sy) {
    if (Image == nullptr || Out == nullptr || Image->Texels == nullptr || Image->Width <= 0 || Image->Height <= 0) {
        return;
    }
    const int W = Image->Width, H = Image->Height;
    const size_t N = size_t(W) * size_t(H);
    // The column pass needs its own array, because LinePass takes anything but Unset as already
    // filled and would stop at the row results.
    std::vector<float> Col(N, Unset);
    for (size_t i = 0; i < N; i++) {
        Out[i] = Unset;
    }
    std::vector<int> Now, Next;
    for (int y = 0; y < H; y++) {
        LinePass(Image->Texels + size_t(y) * W, Out + size_t(y) * W, W, 1, Now, Next);
    }
    for (int x = 0; x < W; x++) {
        LinePass(Image->Texels + x, Col.data() + x, H, W, Now, Next);
    }
    for (size_t i = 0; i < N; i++) {
        const float a = Out[i], b = Col[i];
        // The two distances are the legs of a right triangle whose long side stands in for the
        // outline; the height onto that side is the result. Legs 3 and 4 give 4 * 3 / 5 = 2.4.
        // Both legs carry the sign of the texel's own side.
        if (a != Unset && b != Unset) {
            const float as = a * sx, bs = b * sy;
            const float r = std::sqrt(as * as + bs * bs);
            Out[i] = r > 0.0f ? std::fabs(bs) * as / r : 0.0f;
        } else if (a != Unset) {
            Out[i] = a * sx;
        } else if (b != Unset) {
            Out[i] = b * sy;
        } else {
            Out[i] = SketchNoField;
        }
    }
}

// Works in two stages: the images become fields and matrices in the vo_sk_ globals, then the
// kernel runs over the cells around their bright texels. The globals are freed at the end, so the
// cell operation must be finished when Perform_MT_Operation returns.
void VolumeObject::CreateSketch(int SmoothPasses, float Softness) {
    vo_sk_Softness = Softness;
    for (int i = 0; i < VoxSketchImages; i++) {
        vo_sk_TP[i] = nullptr;
        vo_sk_Buff[i] = nullptr;
    }
    comms::cBounds Box = comms::cBounds::Empty;
    bool Any = false;
    for (int i = 0; i < VoxSketchImages; i++) {
        VoxStillImage Img;
        if (!cVoxelSketch_Services::StillImage(i, Img) || Img.TextureID == -1 || !Img.Enabled) {
            continue;
        }
        const char *Name = cVoxelSketch_Services::TextureName(Img.TextureID);
        if (Name == nullptr || Name[0] == 0) {
            continue;
        }
        TexturePattern *TP = new (std::nothrow) TexturePattern;
        if (TP == nullptr) {
            continue;
        }
        vo_sk_TP[i] = TP;
        TP->LoadTexture(Name, false);
        const int W = TP->Width, H = TP->Height;
        if (TP->Texels == nullptr || W <= 0 || H <= 0) {
            continue;
        }
        const cVec3 U = Img.U * Img.WidthScale, V = Img.V * Img.HeightScale;
        const cVec3 N = cVec3::Cross(Img.U, Img.V);
        vo_sk_M4[i] = cMat4(U.x, U.y, U.z, 0, V.x, V.y, V.z, 0, N.x, N.y, N.z, 0, Img.Pos.x, Img.Pos.y, Img.Pos.z, 1);
        // Vectors are rows here, so the product applies the placement first and then goes from
        // world to the volume's own space. The inverse takes a voxel back to picture coordinates.
        const cMat4 PlaneToObj = cMat4::Mul(vo_sk_M4[i], InvTransform);
        if (!cMat4::Invert(PlaneToObj, &vo_sk_M4I[i])) {
            vo_sk_M4I[i] = cMat4::Identity;
            continue; // a degenerate placement covers no voxel
        }
        // The kernel samples the field at (0.5 + u, 0.5 - v): row r lies at v = 0.5 - r / H.
        for (int r = 0; r < H; r++) {
            const uint32_t *Row = TP->Texels + size_t(r) * W;
            for (int c = 0; c < W; c++) {
                // Bit 15 is the top bit of green, so this is green >= 128, the same split as the
                // 127.5 threshold of LinePass.
                if ((Row[c] & 0x8000u) != 0) {
                    const cVec3 p(float(c) / float(W) - 0.5f, 0.5f - float(r) / float(H), 0.0f);
                    Box.Add(cVec3::TransformCoordinate(p, PlaneToObj));
                    Any = true;
                }
            }
        }
        float *Buff = new (std::nothrow) float[size_t(W) * size_t(H)];
        if (Buff == nullptr) {
            continue;
        }
        vo_sk_Buff[i] = Buff;
        // Length of one texel step in voxels, times 0.1. SketchValue adds 0.5 to the field, so
        // without softness the density climbs from 0 to 1 between 5 voxels outside the outline and
        // 5 voxels inside.
        const float sx = 0.1f * cVec3::TransformNormal(U / float(W), InvTransform).Length();
        const float sy = 0.1f * cVec3::TransformNormal(V / float(H), InvTransform).Length();
        CreateDistanceField(TP, Buff, sx, sy);
        if (SmoothPasses > 0) {
            SmoothFloatField(Buff, W, H, SmoothPasses);
        }
        TP->clear();
        // The size is put back after clear(), because SketchValue still needs Width and Height to
        // index the float field.
        TP->Width = W;
        TP->Height = H;
    }
    if (Any && Box.Max.x - Box.Min.x > 0.0f) {
        const float cs = float(CellSize);
        const cVec3 Lo = Box.Min - cVec3(8.0f, 8.0f, 8.0f), Hi = Box.Max + cVec3(8.0f, 8.0f, 8.0f);
        static VoxCellList Cells;
        Cells.Clear();
        // floor, not a cast, since negative coordinates are valid: with a cell size above 3, -3
        // belongs to cell -1, and truncation would put it in cell 0.
        const int x0 = int(std::floor(Lo.x / cs)), x1 = int(std::floor(Hi.x / cs));
        const int y0 = int(std::floor(Lo.y / cs)), y1 = int(std::floor(Hi.y / cs));
        const int z0 = int(std::floor(Lo.z / cs)), z1 = int(std::floor(Hi.z / cs));
        for (int z = z0; z <= z1; z++) {
            for (int y = y0; y <= y1; y++) {
                for (int x = x0; x <= x1; x++) {
                    Cells.Add(tri_DWORD{uint32_t(x), uint32_t(y), uint32_t(z)});
                    MarkDirtyCell(x, y, z, false);
                }
            }
        }
        Perform_MT_Operation(Cells, &VolumeObject::ApplySketchToCell);
    }
    for (int i = 0; i < VoxSketchImages; i++) {
        delete vo_sk_TP[i];
        delete[] vo_sk_Buff[i];
        vo_sk_TP[i] = nullptr;
        vo_sk_Buff[i] = nullptr;
    }
}

namespace {

// Density of the sketch at a voxel position. Without softness the images combine by minimum, so
// the one in which the point lies farthest outside decides; with softness their ramps are
// multiplied, which rounds the edges where extrusions meet.
float SketchValue(const cVec3 &p) {
    const float s = vo_sk_Softness;
    float F = 1.0f;
    for (int i = 0; i < VoxSketchImages; i++) {
        const TexturePattern *TP = vo_sk_TP[i];
        if (TP == nullptr || TP->Width <= 0 || vo_sk_Buff[i] == nullptr) {
            continue;
        }
        // uv.z is not used: dropping the distance from the picture plane is what extrudes the
        // silhouette along the normal.
        const cVec3 uv = cVec3::TransformCoordinate(p, vo_sk_M4I[i]);
        const float J = GetIFloat(vo_sk_Buff[i], TP->Width, TP->Height, 0.5f + uv.x, 0.5f - uv.y);
        if (s != 0.0f) {
            // The ramp is half a sine wave, flat at both ends, and covers J from about -0.785 * s
            // to 0.785 * s. At J = 0 it gives 0.5.
            const float a = 2.0f * J / s;
            const float K = a < -1.5707964f ? 0.0f : a > 1.5707964f ? 1.0f : (std::sin(a) + 1.0f) * 0.5f;
            F *= K;
        } else {
            F = std::fmin(F, 0.5f + J);
        }
    }
    if (s != 0.0f) {
        // Undoes the 1 / s slope of the ramp. For a single image near the outline K is about 0.5 +
        // J / s, so the result is about 0.5 + J, as in the branch without softness.
        F = s * (F - 0.5f) + 0.5f;
    }
    return F;
}

// Clamps first, because converting an out-of-range float to uint16_t is undefined. 0.5 becomes
// 32767, the fraction being cut off.
inline uint16_t ToSample(float F) {
    const float c = F < 0.0f ? 0.0f : F > 1.0f ? 1.0f : F;
    return uint16_t(c * 65535.0f);
}

} // namespace

void VolumeObject::ApplySketchToCell(int x, int y, int z) {
    VolumeCell *Cell = GetCell(x, y, z, true, true, true);
    if (Cell == nullptr) {
        return;
    }
    Cell->Explicit(3, true);
    uint16_t *Vox = Cell->Vox;
    if (Vox == nullptr) {
        return; // no memory for its array: the cell stays as it was
    }
    constexpr int S = VolumeCell::SideN;
    const int bx = CellSize * x, by = CellSize * y, bz = CellSize * z;
    bool Uniform = true;
    int Computed = 0;
    uint16_t Value = 0;
    // 64 interleaved classes: the coarse one (0, 4, 8 on every axis) decides whether the
    // others need evaluating at all.
    for (int oz = 0; oz < 4; oz++) {
        for (int oy = 0; oy < 4; oy++) {
            for (int ox = 0; ox < 4; ox++) {
                const bool Coarse = (oz | oy | ox) == 0;
                for (int k = oz; k < S; k += 4) {
                    for (int j = oy; j < S; j += 4) {
                        for (int i = ox; i < S; i += 4) {
                            uint16_t &v = Vox[(k * S + j) * S + i];
                            uint16_t H = Value;
                            // The loop order matters: class 0, 0, 0 comes first and is computed in
                            // full. If its samples agree, Value stands for the rest of the cell
                            // and SketchValue is not called again; one differing sample turns
                            // evaluation on for the other classes.
                            if (Coarse || !Uniform) {
                                H = ToSample(SketchValue(cVec3(float(bx + i), float(by + j), float(bz + k))));
                                if (Computed++ == 0) {
                                    Value = H;
                                } else if (H != Value) {
                                    Uniform = false;
                                }
                            }
                            if (H > v) {
                                v = H;
                            }
                        }
                    }
                }
            }
        }
    }
    Cell->Compact(true, true);
}

// Tries points on a circle of radius 3 around p, in the plane across the normal, and takes the one
// whose density is closest to that at p.
cVec3 GetGradientDir(cVec3 p, cVec3 dir) {
    VolumeObject *O = CurVObj;
    if (O == nullptr) {
        return cVec3(0.0f, 0.0f, 0.0f);
    }
    const float d0 = O->GetInterpValue(p, false);
    const cVec3 n = O->GetInterpPreciseNormal(p, 2.0f);
    if (n.LengthSq() == 0.0f) {
        return cVec3(0.0f, 0.0f, 0.0f);
    }
    cVec3 a = FastNormalized(cVec3::Cross(n, cVec3::AxisX)) * 3.0f;
    const cMat4 R = cMat4::Rotation(n, 11.25f);
    float Best = 1000000.0f;
    cVec3 Off(0.0f, 0.0f, 0.0f);
    // 32 steps of 11.25 degrees make the full circle. The dot product drops the half facing away
    // from dir, and on a tie the later point wins.
    for (int s = 0; s < 32; s++) {
        if (cVec3::Dot(a, dir) >= 0.0f) {
            const float v = O->GetInterpValue(p + a, false);
            if (std::fabs(v - d0) <= Best) {
                Best = std::fabs(v - d0);
                Off = a;
            }
        }
        a = cVec3::TransformNormal(a, R);
    }
    cVec3 q = p + Off;
    O->ScanRay(q, n, 8.0f);
    return q - p;
}

cVec3 RefImagesMeshSquare() {
    cVec3 Lo(FLT_MAX, FLT_MAX, FLT_MAX), Hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    bool Any = false;
    for (int i = 0; i < VoxSketchImages; i++) {
        VoxStillImage Img;
        if (!cVoxelSketch_Services::StillImage(i, Img) || !Img.Enabled || Img.TextureID == -1 ||
            Img.WidthScale == 0 || Img.HeightScale == 0 || cVec3::Cross(Img.U, Img.V).Length() == 0) {
            continue;
        }
        // The picture spans -0.5 .. 0.5 along both scaled axes around Pos.
        const cVec3 U = Img.U * (0.5f * Img.WidthScale), V = Img.V * (0.5f * Img.HeightScale);
        for (const cVec3 &c : {Img.Pos - U - V, Img.Pos + U - V, Img.Pos - U + V, Img.Pos + U + V}) {
            for (int a = 0; a < 3; a++) {
                Lo[a] = std::fmin(Lo[a], c[a]);
                Hi[a] = std::fmax(Hi[a], c[a]);
            }
        }
        Any = true;
    }
    if (!Any) {
        return cVec3(0, 0, 0);
    }
    const cVec3 e = Hi - Lo;
    for (int a = 0; a < 3; a++) {
        // Written as a negated range so that NaN fails too. A single picture lying in an axis
        // plane has a zero extent and gives a zero result.
        if (!(e[a] > 0 && e[a] < 10000)) {
            return cVec3(0, 0, 0);
        }
    }
    return cVec3(2 * e.y * e.z, 2 * e.x * e.z, 2 * e.x * e.y);
}

void DrawPressStroke(cVec3, cVec3, cVec3, cVec3, float, float, float, bool) {}

void SyncPenTextures() {}
