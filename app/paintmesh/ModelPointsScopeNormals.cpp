// Per-texel tangent frames and world normals, made on demand for the brushes.
#include "app/core/Utils.h"
#include "app/layers/ModelPointsScope.h"
#include "app/layers/TexelQueries.h"
#include "app/layers/raster/RasterOp.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"

#include <cmath>
#include <cstring>

namespace {

using comms::cVec3;

float Dot(cVec3 a, cVec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
cVec3 Scale(cVec3 a, float s) { return cVec3(a.x * s, a.y * s, a.z * s); }
// A zero vector comes back unchanged, which avoids a division by zero.
cVec3 Unit(cVec3 v) {
    const float l = std::sqrt(Dot(v, v));
    return l > 0.0f ? Scale(v, 1.0f / l) : v;
}
// v without its component along the unit u.
cVec3 Reject(cVec3 v, cVec3 u) { return v - Scale(u, Dot(v, u)); }
bool IsZero(cVec3 v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

// Maps -1 to 1, 0 to 128 and 1 to 255, clamping anything outside the byte range.
uint8_t Pack(float c) {
    const float v = std::nearbyint(128.0f + 127.0f * c);
    return uint8_t(v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v));
}

// Fills texel frames while a triangle is rasterized. Mode 0 writes LayerNrm from the current
// layer's own block; any other mode writes SumNrm from the tile's summed normals.
class RasterTBN : public RasterOp {
public:
    ModelPointsScope *Store = nullptr;
    int LayerID = 0, Face = 0, Mode = 0;
    MapQuadRef Ref;
    cVec3 TA[3], TB[3], N[3];

    // a and b weigh corners 1 and 2, and corner 0 gets the rest: 0.25 and 0.25 leave it 0.5.
    cVec3 Mix(const cVec3 *c, float a, float b) const {
        const float w0 = 1.0f - a - b;
        return Scale(c[0], w0) + Scale(c[1], a) + Scale(c[2], b);
    }

    // T and B made orthogonal to each other as the option asks.
    static void Normalise(cVec3 &T, cVec3 &B) {
        // A nonzero option keeps B and bends T; zero keeps T and bends B.
        if (cPaintMesh_Services::TBNNormalisation() != 0) {
            T = Unit(Reject(T, B));
        } else {
            B = Unit(Reject(B, T));
        }
    }

    void OnPoint(int x, int y, float, float a, float b) override {
        // Creates the tile but neither dirties it nor takes backups, because deriving normals is
        // not an edit.
        if (!Store->GetQuadRef(Ref, x, y, true, false, false)) {
            return;
        }
        MapQuad *t = Ref.Tile;
        // Arr is a reference to the tile's own pointer, so the array allocated below stays with
        // the tile.
        WorldNormalsInQuad *&Arr = Mode == 0 ? t->LayerNrm : t->SumNrm;
        if (Arr == nullptr) {
            Arr = static_cast<WorldNormalsInQuad *>(_ExMalloc(256 * sizeof(WorldNormalsInQuad)));
            if (Arr == nullptr) {
                return;
            }
            // Zeroed memory matters: a zero WorldN is what marks a texel as not yet computed.
            std::memset(static_cast<void *>(Arr), 0, 256 * sizeof(WorldNormalsInQuad));
        }
        WorldNormalsInQuad &w = Arr[Ref.Index];
        // The top bit of Stamp is carried through each restamp and masked out of the comparisons.
        const int32_t Bit31 = int32_t(uint32_t(w.Stamp) & 0x80000000u);
        if (Mode == 0) {
            if (!IsZero(w.WorldN) && (w.Stamp & 0x7FFFFFFF) == LayerID && w.FaceStamp == Face) {
                return;
            }
            cVec3 Nn = Unit(Mix(N, a, b));
            cVec3 T = Unit(Reject(Mix(TA, a, b), Nn)), B = Unit(Reject(Mix(TB, a, b), Nn));
            Normalise(T, B);
            w.T = T;
            w.B = B;
            w.N = Nn;
            w.Stamp = Bit31 | (LayerID & 0x7FFFFFFF);
            w.FaceStamp = Face;
            if (Ref.LQ != nullptr) {
                w.WorldN = w.DW2V3(Ref.LQ->Points[Ref.Index].Color);
            }
            return;
        }
        // One stamp per session means that changing SessionID makes every entry stale without
        // clearing arrays. The face is not compared, so the first face to reach a texel supplies
        // its frame.
        if (!IsZero(w.WorldN) && (w.Stamp & 0x7FFFFFFF) == (WorldNormalsInQuad::SessionID & 0x7FFFFFFF)) {
            return;
        }
        w.Stamp = Bit31 | (WorldNormalsInQuad::SessionID & 0x7FFFFFFF);
        cVec3 T = Unit(Mix(TA, a, b)), B = Unit(Mix(TB, a, b));
        w.N = Unit(Mix(N, a, b));
        Normalise(T, B);
        w.T = Scale(T, -1.0f);
        w.B = B;
        const LayersSumm &s = t->Summ[Ref.Index];
        // Both values are centred on 128, so one offset is taken off: 138 and 120 give 130, that
        // is +10 and -8 making +2.
        int X = int(s.NrmX) + int(s.LNrmX) - 128, Y = int(s.NrmY) + int(s.LNrmY) - 128;
        clampnm(X, Y);
        const float fx = float(X - 128) / 127.0f, fy = float(Y - 128) / 127.0f;
        // Z follows from unit length; fmax keeps the root valid when X and Y alone exceed it.
        const float fz = std::sqrt(std::fmax(0.0f, 1.0f - fx * fx - fy * fy));
        // T2W reads its argument in reverse order and negates y, so this yields fx along T, fy
        // along B and fz along N.
        w.WorldN = w.T2W(cVec3(fz, -fy, fx));
    }
};

} // namespace

// Projects a world vector onto the frame and packs it as a colour. A vector equal to N, with T and
// B at right angles to it, gives 0xFF8080FF.
uint32_t WorldNormalsInQuad::V32DW(comms::cVec3 w) const {
    const cVec3 l = Unit(cVec3(Dot(w, T), -Dot(w, B), Dot(w, N)));
    return 0xFF000000u | (uint32_t(Pack(l.x)) << 16) | (uint32_t(Pack(l.y)) << 8) | uint32_t(Pack(l.z));
}

// Reverse of V32DW up to rounding, given an orthonormal frame; B is subtracted because V32DW
// negated that component.
comms::cVec3 WorldNormalsInQuad::DW2V3(uint32_t Color) const {
    const cVec3 c = Unit(cVec3(float(int((Color >> 16) & 255) - 128), float(int((Color >> 8) & 255) - 128),
                               float(int(Color & 255) - 128)));
    return Unit(Scale(T, c.x) - Scale(B, c.y) + Scale(N, c.z));
}

comms::cVec3 WorldNormalsInQuad::T2W(comms::cVec3 t) const {
    return Unit(Scale(T, t.z) - Scale(B, t.y) + Scale(N, t.x));
}

void ModelPointsScope::AddFaceToWorldNrm(int Face, int Mode) {
    if (Mesh == nullptr || Face < 0 || Face >= Mesh->Faces.Count() || SizeX < 1 || SizeY < 1) {
        return;
    }
    DynArray<unsigned int> Vs;
    const int n = Mesh->GetFaceVerts(unsigned(Face), Vs);
    // One corner index out of range drops the whole face before anything is written.
    for (int i = 0; i < n; i++) {
        if (Vs[i] >= unsigned(Mesh->Corners.Count())) {
            return;
        }
    }
    RasterTBN R;
    R.Store = this;
    R.LayerID = Mesh->CurrLayer;
    R.Face = Face;
    R.Mode = Mode;
    R.Ref.LayerID = Mesh->CurrLayer;
    // Splits the polygon into a fan around its first corner: a quad gives 0, 1, 2 and 0, 2, 3, and
    // fewer than three corners give nothing.
    for (int i = 2; i < n; i++) {
        const VertexUV *c[3] = {&Mesh->Corners[int(Vs[0])], &Mesh->Corners[int(Vs[i - 1])], &Mesh->Corners[int(Vs[i])]};
        cVec3 P[3];
        for (int k = 0; k < 3; k++) {
            R.TA[k] = Unit(c[k]->TangentA);
            R.TB[k] = Unit(c[k]->TangentB);
            R.N[k] = c[k]->NormalIndex < unsigned(Mesh->Normals.Count()) ? Mesh->Normals[int(c[k]->NormalIndex)]
                                                                          : cVec3(0.0f, 0.0f, 0.0f);
            // UVs become texel coordinates: 0.5 on a 1024-wide store is 512.
            P[k] = cVec3(c[k]->UV.x * float(SizeX), c[k]->UV.y * float(SizeY), 0.0f);
        }
        R.Rasterize(P[0], P[1], P[2]);
    }
}
