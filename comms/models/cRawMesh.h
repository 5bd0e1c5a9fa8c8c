// comms::cRawMesh: the polygon soup the model importers collect a mesh in before it
// becomes the meshes of an engine model, and comms::cRawSplit, one material's share of it
// as a welded vertex list and triangle list.
//
// Separate attribute lists (positions, texture coordinates, normals, tangent pairs, skin
// data) and one polygon stream `Polys` of int triples: per polygon a header {n corners,
// material index, 0} followed by n corners {position index, texture-coordinate index,
// normal index}. Material indices count into `Materials` (0 everywhere without materials).
// Tangents pair with Normals by index; JointIndices and JointWeights with Positions.
//
// Importers fill it from files, so the operations read nothing outside a list: a header
// whose corner count is negative or runs past the stream ends the stream there; a polygon
// with a position or texture-coordinate index outside its list adds nothing to normals or
// tangents; Split drops a triangle with an index outside its list (one log line per mesh).
//
// Single-threaded: Split uses `HashTables` as working storage although it is const, so one
// mesh must not be split from two threads at once. HashTables is empty between calls.
#pragma once

#include "comms/core/cList.h"
#include "comms/core/cStr.h"
#include "comms/core/cVec.h"
#include "comms/core/cVec2.h"
#include "comms/core/cVec3.h"
#include "comms/core/cVec4.h"

namespace comms {

// One material's vertices and triangle list (V = cVertex::Bump or cVertex::Anim).
template <class V> struct cRawSplit {
    cStr Name; // material name
    cList<V> Vertices;
    cList<int> Indices; // three per triangle, into Vertices
};

class cRawMesh {
public:
    struct HashEntry {
        int Index = 0;             // vertex index in the split's vertex list
        HashEntry *Next = nullptr; // next entry of the same bucket
    };

    cList<cVec3> Positions;
    cList<cVec2> TexCoords;
    cList<cVec3> Normals;
    cList<cVec<cVec3, 2>> Tangents; // tangent, bitangent; one pair per normal
    cList<cVec<int, 3>> Polys;
    cList<cStr> Materials;
    cList<cVec4> JointIndices; // four joint indices stored as floats, per position
    cList<cVec4> JointWeights; // the matching weights, per position
    // Split's working storage: per split, buckets indexed by position index.
    mutable cList<cList<HashEntry *>> HashTables;

    cRawMesh() = default;
    cRawMesh(const cRawMesh &) = delete;
    cRawMesh &operator=(const cRawMesh &) = delete;
    ~cRawMesh() { FreeHashTables(); }

    // Empties every list but HashTables, keeping their memory.
    void Clear();
    // Every polygon gets material 0; Materials is emptied.
    void ClearMaterials();
    int GetPolyCount() const;
    // Whether every polygon has three corners.
    bool IsTriangulated() const;
    // Reverses the corner order of every polygon (flips the winding).
    void InvertRaw();

    // Fan triangulation (c0, c[i+1], c[i+2]) of every polygon into Out, headers {3, material,
    // 0}; polygons of fewer than three corners are dropped. Out is emptied first.
    void Triangulate(cList<cVec<int, 3>> *Out) const;
    // Replaces Polys by its fan triangulation unless it is triangulated already.
    void Triangulate();
    // The position indices of each triangle's corners, three per triangle (Out emptied).
    void Triangulate(cList<int> *Out) const;

    // Rebuilds Normals, pointing every corner's normal index at its polygon (PerFace) or at
    // its position: a face normal per polygon, or per position the sum of the faces around
    // it weighted by their squared size. Normals stay empty without polygons (PerFace) or
    // positions; a normal without faces is (0, 0, 1).
    void CalcNormals(bool PerFace);
    // Rebuilds Tangents, one pair per normal, from each polygon's first three corners. Stays
    // empty without normals or texture coordinates. A polygon whose frame is degenerate
    // (flat or without varying texture coordinates) adds nothing; an unused pair is
    // (0, 0, 1).
    void CalcTangents();

    // One split per material ("default" when there are none), each with the triangles of
    // its material and their corners welded where the whole vertex is equal byte for byte
    // and shares a position index. Out is emptied first. A triangle with a material,
    // position, tangent or skin index outside its list is dropped (logged once).
    template <class V> void Split(cList<cRawSplit<V>> *Out) const;
    // The index in Vertices of a vertex equal to Vertex already filed under Key in split
    // SplitIndex, or of Vertex appended (and filed). A key or split outside the tables
    // appends without filing. -1 when memory ran out.
    template <class V> int AddVertexToHashTable(int SplitIndex, cList<V> *Vertices, const V &Vertex, int Key) const;
    void FreeHashTables() const;

private:
    // Polys when triangulated, else its fan triangulation made in Fan.
    const cList<cVec<int, 3>> &Triangles(cList<cVec<int, 3>> *Fan) const;
    // Calls Visit(first triple, corner count, polygon number) per well-formed polygon.
    template <class F> void ForEachPoly(F Visit) const;
};

} // namespace comms
