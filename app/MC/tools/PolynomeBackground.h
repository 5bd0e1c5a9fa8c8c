// The background drawing surface of the voxel brushes: a picking plane (a point and a unit
// direction) or a smooth patch through up to four base points, n = c0 + c1·u + c2·w + c3·u·w
// in the frame (Origin; AxisU, AxisW, Normal). One global object, PBG. The volume operations
// refit it with the matrix into the space they work in and read the signed distance of voxels
// from it (GetSSDist, also on worker threads while nothing refits it); picking slides the pen
// on it. Main thread except the distance queries.
#pragma once

#include "comms/core/cList.h"
#include "comms/core/cMat4.h"
#include "comms/core/cVec3.h"

class PolynomeBackground;
extern PolynomeBackground PBG;

class PolynomeBackground {
public:
    float DistScale = 1.0f;       // factor of GetSSDist; 1 again after every rebuild
    bool UsePolynome = false;     // the patch is the drawing surface, else the plane
    bool EditMode = false;        // the base-point dialog is open
    bool Refresh = false;         // a base point was moved in the view
    comms::cVec3 PlanePoint{0, 0, 0};
    comms::cVec3 PlaneDir{0, 0, 0};
    int DragIndex = -1;           // the base point being moved, -1 for none
    comms::cVec3 Origin{0, 0, 0}; // the mean of the base points
    comms::cVec3 Normal{0, 0, 0};
    comms::cVec3 AxisU{0, 0, 0};
    comms::cVec3 AxisW{0, 0, 0};
    comms::cList<comms::cVec3> BasePoints; // world space
    comms::cList<float> Coefs;

    // Rebuilds the plane and the patch with the base points, the first pick and the view
    // carried by M. Fewer than three usable points (or three on one line) give the plane
    // through their mean facing along the view, with zero coefficients.
    void CreatePolynome(const comms::cMat4 &M);
    void CreatePolynome();
    // The patch's signed distance h(u, w) - n, positive opposite to Normal.
    float CalcDistanceToSurface(const comms::cVec3 &p) const;
    // The same divided by the slope term, a first-order estimate of the true distance.
    float CalcDistanceToSurface2(const comms::cVec3 &p) const;
    // The unit normal of the patch at p.
    comms::cVec3 CalcGradToSurface(const comms::cVec3 &p) const;
    // The pick ray through the window point (x, y) against the drawing surface: a march along
    // the ray on the patch (not with exactly three base points), else the plane.
    bool Pick(float x, float y, comms::cVec3 &Pos, comms::cVec3 &N) const;
    // The base point whose screen distance from the cursor's ray is smallest and below 8
    // pixels; -1 for none.
    int GetHighlightIndex() const;
    // The patch as an (n + 1)-line grid in both directions, size times the base points' spread.
    void DrawSurf(float Size, int n, unsigned Colour) const;

private:
    // h and its two derivatives at (u, w).
    void Height(float u, float w, float &h, float &hu, float &hw) const;
};

inline float PolynomeBackground::CalcDistanceToSurface(const comms::cVec3 &p) const {
    const comms::cVec3 d = p - Origin;
    const int n = Coefs.Count();
    float h = 0;
    if (n >= 3) {
        const float u = comms::cVec3::Dot(AxisU, d), w = comms::cVec3::Dot(AxisW, d);
        h = Coefs[0] + Coefs[1] * u + Coefs[2] * w;
        if (n >= 4) {
            h += Coefs[3] * u * w;
        }
    }
    return h - comms::cVec3::Dot(Normal, d);
}

// The current drawing surface (PBG's patch or plane), for the volume operations. The distance
// is inline: the volume operations ask it for every voxel they visit.
inline float GetSSDist(const comms::cVec3 &p) {
    const float d = PBG.UsePolynome ? PBG.CalcDistanceToSurface(p)
                                    : comms::cVec3::Dot(PBG.PlanePoint - p, PBG.PlaneDir);
    return d * PBG.DistScale;
}
// The same for n points at once (PBG read once, before the first point).
void GetSSDist(const comms::cVec3 *p, float *Out, int n);
comms::cVec3 GetSSDir();
comms::cVec3 GetSSCenter();
// Pick at the cursor.
bool PickSS(comms::cVec3 &Pos, comms::cVec3 &N);

// PBG's answers in the voxel engine's hook tables (refit, distance, pick, dragged point,
// point count).
void InstallPolynomeBackground();
