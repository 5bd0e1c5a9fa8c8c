// CurveBuffer: a grid of per-pixel values over a screen box, built from a selection outline,
// and ZChecker, the same grid holding screen depths of the paint mesh. Cell (i, j) covers
// screen pixel (X0 + i, Y0 + j); every position outside the grid reads OutsideValue.
//
// The inner buffer holds, inside the outline, the distance to it along the pixel's column
// (with the two-pass flag: the smaller of the column and row distances, relaxed along the
// diagonals), 0 outside. The signed buffer holds the exact distance to the outline, positive
// inside and negative outside, over the outline's box with a 64-pixel margin, smoothed in the
// deep inside.
//
// Grids are refused (left empty, with one log line) beyond MaxCells cells, and outline
// coordinates are clamped to plus or minus MaxCoord pixels first, so that points projected from
// behind the camera cannot ask for billions of cells.
//
// Built on the main thread; the signed build runs its cell loops on worker threads and shares
// static working tables, so one build at a time. Lookups may run on any thread while no build
// runs.
#pragma once

#include "app/core/DynArray.h"
#include "app/layers/raster/RasterOp.h"
#include "app/pens/OneSelPoint.h"
#include "app/render/Rct.h"
#include "comms/core/cVec3.h"

class CurveBuffer : public RasterOp {
public:
    CurveBuffer() = default;
    ~CurveBuffer() override { Clear(); }
    CurveBuffer(const CurveBuffer &) = delete;
    CurveBuffer &operator=(const CurveBuffer &) = delete;

    static constexpr float MaxCoord = 1000000.0f;
    static constexpr long long MaxCells = 1ll << 26;

    float OutsideValue = 0.0f;
    int X0 = 0, Y0 = 0;
    int Lx = 0, Ly = 0;
    float *Buf = nullptr; // Lx * Ly cells, row by row; null while empty

    // Inner distance buffer of the closed outline Points (contours end at LastPoint); empty for
    // two points or fewer.
    void CreateCurveBuffer(const DynArray<OneSelPoint, 15> &Points, bool TwoPass);
    // Signed distance buffer; OutsideValue becomes -100000. The flag is not used.
    void CreateSignedCurveBuffer(const DynArray<OneSelPoint, 15> &Points, bool Unused);
    // The cell at screen pixel (x, y), OutsideValue outside.
    float GetIDist(int x, int y) const;
    // Bilinear between the four cells around (x, y).
    float GetDist(float x, float y) const;
    // Frees the grid; OutsideValue stays.
    void Clear();

protected:
    // A zeroed grid of Width x Height at (OriginX, OriginY); false (grid empty, logged when too
    // large) without positive sides or past MaxCells.
    bool Allocate(int OriginX, int OriginY, long long Width, long long Height);
};

class ZChecker : public CurveBuffer {
public:
    // Depths of the scene's paint mesh over the rectangle r (nearest wins, 100000000 where
    // nothing was drawn).
    void CreateZBuffer(Rct r);
    // 1 while no grid is held (never built, or cleared); else 1 - min(1, |d - z| / 3)^2 for the projected point's depth
    // z against the grid's d, 0 behind the camera.
    float CheckPoint(const comms::cVec3 &p) const;
    void OnPoint(int x, int y, float z, float u, float v) override;
};

// The hexagonal cell of size Size holding (x, y), as column and row; (0, 0) at the origin.
void PointToHex(float x, float y, float Size, int &Column, int &Row);

// Writes a w x h float buffer as an RGBA image at Path: grey (scale v + offset) x 255, negative
// levels blue-tinted. False (logged) when the image cannot be made or saved.
bool SaveFloatBuff(const float *Values, int w, int h, float Scale, float Offset, const char *Path);
