// FloatPointHash: welds 3D points. Given a point it answers the index of the nearest stored
// point of the same group closer than the tolerance, or stores the point and answers its
// new index (indices run from 0 in order of storage).
//
// Points are kept in cells of 8 tolerances per side, hashed with their group into a table
// of the caller's size (SetHashParam); a query looks at the 8 cells that can hold a point
// within the tolerance, so welding n points costs about O(n). Nothing is allocated except
// when a point is stored.
//
// Use either AddPoint or AddPoint2 on one filling, not both. Not safe for concurrent use.
#pragma once

#include "app/core/DynArray.h"
#include "app/core/uni_hash.h"
#include "app/core/uni_hash_keys.h"
#include "comms/core/cVec3.h"

class FloatPointHash {
public:
    using Vec3 = comms::cVec3;

    // A table of 3517 cells and a tolerance of 0 (nothing welds) until SetHashParam.
    FloatPointHash();
    FloatPointHash(const FloatPointHash &) = delete;
    FloatPointHash &operator=(const FloatPointHash &) = delete;

    // Sets the table size and the tolerance and empties everything. Below 1 cell or with a
    // tolerance that is not above 0 (or not a number) it logs a warning, uses 3517 cells or
    // a tolerance of 0 (nothing welds) instead and answers false.
    bool SetHashParam(int CellCount, float Tolerance);
    // Empties the table and both point lists; table size and tolerance stay.
    void Clear();

    // The index of the nearest stored point of Group closer than the tolerance, else the
    // index under which Position was stored. -1 only when memory ran out (nothing stored).
    int AddPoint(Vec3 Position, int Group);
    // The same search over the positions list; a new point appends Value to the points list
    // and Position to the positions list. -1 (and an error line) after AddPoint calls.
    int AddPoint2(Vec3 Value, Vec3 Position, int Group);

    // The stored points (AddPoint: the positions; AddPoint2: the values).
    const DynArray<Vec3> &Points() const { return m_Points; }
    // The positions stored by AddPoint2; empty with AddPoint.
    const DynArray<Vec3> &Positions() const { return m_Positions; }
    int TableSize() const { return m_Cells.hash_size; }
    float Tolerance() const { return m_Tolerance; }

private:
    int Find(const DynArray<Vec3> &Searched, const Vec3 &Position, int Group, int Cell[3]);
    int Add(const Vec3 *Value, const Vec3 &Position, int Group);

    float m_Scale = 1.0f;
    float m_Tolerance = 0.0f;
    // (cell x, cell y, cell z, group) to the indices stored in that cell, in order of
    // storage; the bucket table is made when the first point is stored.
    uni_hash<unsigned int, Vector4DH, 3517, 512> m_Cells;
    DynArray<Vec3> m_Points;
    DynArray<Vec3> m_Positions;
};
