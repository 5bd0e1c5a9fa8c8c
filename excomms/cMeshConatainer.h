// comms::cMeshConatainer: the in-memory mesh every mesh file passes through.
//
// Positions, texture coordinates, normals and tangents live in separate indexed lists; the
// polygons are one flat stream of integer triples: per polygon a header {corner count n,
// surface word, object index} followed by n corners {position, texture coordinate, normal}.
// The surface word is surface index (low 16 bits, unsigned) + UV set index x 65536 (high 16
// bits, signed; -1 = no UV set). A texture-coordinate or normal index of -1 means none.
//
// Many subsystems fill and read the fields directly, so the fields are public and their order
// is fixed. The container owns every list and element (morphs by pointer). Not locked: one
// thread at a time. Operations that walk the stream stop at a header whose corner count is
// negative or runs past the end, so a damaged stream is never read outside the list.
#pragma once

#include "comms/core/cList.h"
#include "comms/core/cMat4.h"
#include "comms/core/cStr.h"
#include "comms/core/cVec.h"
#include "comms/core/cVec2.h"
#include "comms/core/cVec3.h"
#include "excomms/cSurface.h"

namespace comms {

struct cUVSet {
    cStr Name;
};

// A named group of polygons with its transform.
struct cObject {
    cStr Name;
    cMat4 Transform = cMat4::Identity;
};

// A morph target: one offset per position (position + offset = the morphed position).
struct OneMorph {
    cStr Name;
    cList<cVec3> Offsets;
};

struct cVMapType {
    cStr Name;
    unsigned int Type = 0; // 4-character tag, first character in the high byte
};

// One vertex-map value; the first Dimension values are used, the others are 0.
struct cVMapElm {
    int Vertex = 0;    // position index
    int Map = 0;       // index into VMapTypes
    int Dimension = 0; // 1 to 4
    float Values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};
static_assert(sizeof(cVMapElm) == 28, "a vertex-map value is seven 32-bit fields");

// A per-face texel block of Width x Height values.
struct PtexQuad {
    int Width = 0;
    int Height = 0;
    cList<unsigned int> Texels;
};

// A node of the container's bucket table.
struct cMeshHashNode {
    unsigned int Value = 0;
    cMeshHashNode *Next = nullptr;
};

class cMeshConatainer {
public:
    // Parameters of GenPlane.
    struct PlaneArgs {
        float Width = 1.0f;  // extent along the first in-plane axis
        float Height = 1.0f; // extent along the second in-plane axis
        int SegmentsX = 10;  // cells along the width
        int SegmentsY = 10;  // cells along the height
        cVec3 Normal = cVec3(0.0f, 1.0f, 0.0f);
        bool TwoSided = false; // also back faces with their own normals

        void SetDefaults();
        // Replaces unusable values: sizes below 0.1 (or not numbers) by 1, segment counts <= 0
        // by 10, a normal that cannot be made unit length by (0, 1, 0).
        void Validate();
    };

    cMeshConatainer() = default;
    ~cMeshConatainer();
    cMeshConatainer(const cMeshConatainer &) = delete;
    cMeshConatainer &operator=(const cMeshConatainer &) = delete;

    // Empties the geometry (positions, texture coordinates, normals, tangents, polygons; storage
    // kept) and the name; materials, UV sets, objects, morphs, vertex maps and texel blocks stay.
    void Clear();

    int GetPolyCount() const;
    // True when every polygon has three corners (also for an empty stream).
    bool IsTriangulated() const;
    // Fans every polygon of n >= 3 corners into n - 2 triangles in place; polygons of fewer
    // corners are dropped. A stream of triangles is left untouched.
    void Triangulate();
    // The triangulated stream into Out (emptied first); the container is unchanged.
    void Triangulate(cList<cVec<int, 3>> &Out) const;
    // Reverses the corner order of every polygon.
    void InvertRaw();
    // One smooth normal per position, every corner pointing at its position's normal.
    // Corners with a position index outside Positions are left alone.
    void CalcNormals();
    // Appends Other's positions, normals, texture coordinates, objects, surfaces, UV sets and
    // polygons, shifting the appended indices. Null does nothing; Other may be this container.
    void ConcateWith(const cMeshConatainer *Other);
    // Releases every node of the bucket table and the bucket array; both counts become 0.
    void FreeHashTable() const;

    // True when every coordinate is a finite number within +-1e30 and every polygon refers to
    // existing data. Stops at the first fault, which is logged as a warning when Verbose is
    // set. Changes nothing.
    bool IsValid(bool Verbose) const;
    // A new flat grid of quads named "Plane" (arguments repaired by Validate), owned by the
    // caller; null with a warning when the grid would exceed 16,777,216 vertices.
    static cMeshConatainer *GenPlane(PlaneArgs Args);
    // A new plane of triangles around cell centres named "HexagonalPlane", owned by the
    // caller; with Jitter every position is moved by up to 0.18 x Step on each axis. Null with
    // a warning when Step is not a positive number or the grid would exceed 16,777,216 vertices.
    static cMeshConatainer *GenPlaneHexagonal(float Width, float Height, float Step, bool Jitter);

    cList<OneMorph *> Morphs; // owned
    cStr Name;
    cList<cVec3> Positions;
    cList<cVec2> TexCoords;
    cList<cVec3> Normals;
    cList<cUVSet> UVSets;
    cList<cVec<cVec3, 2>> Tangents; // tangent, bitangent; indexed like Normals
    cList<cVec<int, 3>> Polys;
    cList<cSurface> Surfaces;
    cList<cObject> Objects;
    cList<cVMapElm> VMapElms;
    cList<cVMapType> VMapTypes;
    cList<PtexQuad> PtexQuads;
    mutable int HashBucketCount = 0;
    mutable int HashEntryCount = 0;
    mutable cMeshHashNode **HashBuckets = nullptr; // HashBucketCount chain heads, new[]

private:
    // The element after the polygon whose header is at H, or -1 when that header is damaged.
    int NextPoly(int H) const;
};

} // namespace comms
