// The per-face point grids of the paint mesh and the free functions around them.
//
// Every quad face carries GridW x GridH surface points, row-major; point (x, y) sits at the face
// parameters u = (x + 0.5) / W, v = (y + 0.5) / H, corner 1 at (0, 0), 2 at (1, 0), 3 at (1, 1),
// 4 at (0, 1). Neighbours[0..3] name the faces across the sides v = 0, v = 1, u = 0 and u = 1;
// a face without a grid has its own index in all four.
//
// The grid builder reads the globals mp_GM, mp_divf, mp_Smooth (PolyMesh.h) and GL_Texture and
// works on CPMS. It runs on several threads at once, one face per call: each call writes only
// its own face, adds to TotalPoints atomically and creates layer blocks under their lock.
#pragma once

#include "comms/core/cVec3.h"

#include <memory>

class PolyMesh;
class TexturePattern;
struct OneLayerPoint;

// The picture that seeds the colour of new grid points when the face's material has none.
extern TexturePattern GL_Texture;

// Builds the grid of one face of CPMS (only a face of material mp_GM; every face, keeping its
// stored size, when mp_GM is -1) and its Neighbours. The size follows the UV lengths over
// mp_divf, clamped to 2..32000 a side (a NaN length counts as 2) and then shrunk in proportion
// to at most 16000 points. A face whose grid cannot be allocated is left without one (logged).
// Neighbours are right once every face has been built.
void CreateOneSubSurf(int Face);
// While one is open, the grids and layer blocks CreateOneSubSurf makes are cut from large
// blocks, one carver per thread: a build makes millions of small arrays, each otherwise a
// separate allocation with its own page faults. The mesh releases them as usual
// (ReleaseFaceArray). Open one around a run of CreateOneSubSurf, from one thread.
class GridArrayScope {
public:
    GridArrayScope();
    GridArrayScope(const GridArrayScope &) = delete;
    GridArrayScope &operator=(const GridArrayScope &) = delete;
    ~GridArrayScope();

    struct Carvers;

private:
    std::unique_ptr<Carvers> m_Carvers;
};
// Maps a coordinate along a shared side from one face's last index (From) to another's (To).
void rescale(int &Value, int From, int To);
// Per-face callbacks: CreateFaceNormals of CPMS, without and with setting N0.
void ApplyNrm(int Face);
void CrFaceNS(int Face);
// The Hermite curve from p0 (normal r0) to p1 (normal r1) at t, with end tangents turned into
// each end's tangent plane and scaled to the edge length times tangentScale; writes the curve's
// normal. Two ends at one place give p0 and the normalised r0.
comms::cVec3 Hermit(comms::cVec3 p0, comms::cVec3 r0, comms::cVec3 p1, comms::cVec3 r1, float t,
                    comms::cVec3 &normalOut, float tangentScale);

// How BakeMeshVertices projects a scene-unit point along a direction onto the scene mesh's
// surface: the surface point, or the point itself when nothing is hit. The default is
// ProjectOntoScene; tests install stand-ins.
extern comms::cVec3 (*BakeSurfaceProjector)(const comms::cVec3 &Point, const comms::cVec3 &Direction);
// PMS.PutPointOnSurface along the direction, both sides counting.
comms::cVec3 ProjectOntoScene(const comms::cVec3 &Point, const comms::cVec3 &Direction);

// The grid plan of a quad whose rows run LengthW and whose columns run LengthH grid cells: each
// side truncated into 2..32000 (not a number: 2), then cut toward the origin until it holds at
// most 16000 points, each side at least 2. True when the cut was needed.
bool PlanGridSize(double LengthW, double LengthH, int &W, int &H);
// Copies up to Max leading entries of the face's corner list into Out; answers how many entries
// the list holds (a quad holds 5: its four corners and the first again).
int FaceCornerEntries(PolyMesh &Mesh, unsigned int Face, unsigned int *Out, int Max);
// The layer points the face had on the active layer when the running stroke first touched it
// (the stroke's face history entry not yet dropped), or null.
OneLayerPoint *FaceStrokeCopy(PolyMesh &Mesh, unsigned int Face);
