// The per-texel callbacks of the map rasterisers. A face walker of the paint mesh
// (PolyMesh::RasterizeQuad and its kin, app/export/MapFaceWalkers.cpp) sets the corner values
// of each small texel-space triangle and calls Rasterize; OnPoint interpolates them as
// V0 + (V1 - V0) a + (V2 - V0) b and writes the caller's buffers.
//
// - A rasteriser lives for one map: its owner sets the outputs it wants (all null at first),
//   runs the walkers over the faces it chooses and then calls FreePriority (or lets the
//   destructor do it). The walkers overwrite the priority, the size and the corner values.
// - Texel (x, y) wraps modulo width and height. Float outputs keep row 0 at v = 0; colour words
//   are stored with row 0 at the top (v = 1), at (height - 1 - y) * width + x.
// - Each texel keeps the largest priority that reached it; a triangle of lower priority leaves
//   it alone, one of equal priority overwrites it (the later face wins).
// - Every output buffer must hold width x height elements (three floats each for positions
//   and normals) and is owned by the caller. The priority buffer is owned here: width x height
//   floats, zeroed, made on the first texel. When it cannot be made nothing is written and
//   Failed() answers true. With EveryTexel set there is no priority and no buffer: every texel
//   reached is written, so a later triangle overwrites an earlier one.
//
// Main thread only (the walkers keep static tables); one map per object.
#pragma once

#include "app/layers/raster/RasterOp.h"
#include "app/paintmesh/FaceStamp.h"
#include "comms/core/cVec2.h"
#include "comms/core/cVec3.h"
#include "comms/core/cVec4.h"

#include <cstdint>
#include <memory>
#include <vector>

class PolyMesh;

class RastPN : public RasterOp {
public:
    RastPN() = default;
    ~RastPN() override = default;
    RastPN(const RastPN &) = delete;
    RastPN &operator=(const RastPN &) = delete;

    // z is ignored; a and b are the weights of the second and third corner.
    void OnPoint(int x, int y, float z, float a, float b) override;
    // Releases the priority buffer; the next texel starts a new one.
    void FreePriority();
    // The priority buffer could not be made: some texels were not written.
    bool Failed() const { return PriorityFailed; }

    int32_t width = 0, height = 0;
    comms::cVec3 P0{}, P1{}, P2{}; // corner positions
    comms::cVec3 N0{}, N1{}, N2{}; // corner normals (or corner vectors)
    float D0 = 0, D1 = 0, D2 = 0;  // corner scalars
    comms::cVec3 *PosOut = nullptr;
    comms::cVec3 *NormalOut = nullptr;
    float *ScalarOut = nullptr;
    comms::cVec4 C0{}, C1{}, C2{}; // corner colours, channels 0..255
    uint32_t *ColorOut = nullptr;
    uint32_t *NormalMapOut = nullptr;
    uint32_t *SpecularOut = nullptr;
    std::unique_ptr<float[]> PriorityBuffer;
    // The three components of the interpolated N, one buffer each.
    float *VectorX = nullptr, *VectorY = nullptr, *VectorZ = nullptr;
    float Priority = 0;            // the current face's
    bool EveryTexel = false;       // ignore Priority and keep no buffer

protected:
    // The wrapped texel index y * width + x when this triangle's priority takes the texel
    // (recorded there); -1 otherwise. Wx, Wy receive the wrapped column and row.
    int64_t TakeTexel(int x, int y, int &Wx, int &Wy);

private:
    void WrapTexel(int x, int y, int &Wx, int &Wy) const;
    int64_t PrioritySize = 0;
    bool PriorityFailed = false;
};

// The texture coordinates (U, V) of every grid point (x, y) of a quad with a point grid, row by
// row: face parameter ((x + 0.5) / gw, (y + 0.5) / gh) through the bilinear UV of its first four
// corners (UV0 with PolyMesh::UseOriginalUVforExport). False (Out untouched) for any other face.
bool GridPointUVs(PolyMesh &Mesh, int Face, std::vector<comms::cVec2> &Out);

// The texel positions of one quad face's cell centres (i, j), i = -1 .. gw, j = -1 .. gh, for a
// gw x gh point grid: face parameter ((i + 0.5) / gw, (j + 0.5) / gh) through the bilinear UV
// of the face's first four corners (UV0 with PolyMesh::UseOriginalUVforExport), times (W, H).
// The outer ring lies half a cell outside the face. Storage is kept between faces and only grows.
class FaceUVTable {
public:
    // False (the table unchanged) unless the face has a point grid and four corners in the lists.
    bool Fill(PolyMesh &Mesh, int Face, int W, int H);
    const comms::cVec3 &Entry(int i, int j) const {
        return At[size_t(j + 1) * size_t(gw + 2) + size_t(i + 1)];
    }
    int gw = 0, gh = 0;

private:
    std::vector<comms::cVec3> At;
};

// Vector displacement sampled exactly on the surface of one quad face, drawn as its two corner
// triangles (PolyMesh::RasterizeLayerQuadVD2). Writes only the vector outputs.
class RastPN2 : public RastPN {
public:
    void OnPoint(int x, int y, float z, float a, float b) override;

    uint8_t Flip = 0;   // face parameters are (1 - a, 1 - b): the second corner triangle
    int32_t Mode = 0;   // 0 world space, 1 tangent space, 2 absolute position
    int32_t Face = 0;
    comms::cVec3 FrameT[3]{}, FrameN[3]{}, FrameB[3]{}; // the corners' tangents, normals, binormals
    // The mesh the face belongs to; the walker sets it.
    PolyMesh *Mesh = nullptr;
};
