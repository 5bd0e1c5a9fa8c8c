#include "app/utils/FloatPointHash.h"

#include "comms/core/cCoreHooks.h"

#include <cmath>

namespace {

constexpr int DefaultTableSize = 3517;

// Quarter-cell coordinates are kept within +-2^30, so that the neighbour arithmetic never
// overflows. Beyond that the float spacing is far wider than the tolerance, so only equal
// coordinates can weld there, and equal coordinates fall in the same cell.
int QuarterCell(float Coordinate, float Scale) {
    const float f = std::floor(Coordinate * Scale);
    if (!(f > -1073741824.0f)) { // also NaN
        return f > 0.0f ? 1073741824 : -1073741824;
    }
    if (f > 1073741824.0f) {
        return 1073741824;
    }
    return static_cast<int>(f);
}

Vector4DH CellKey(int x, int y, int z, int Group) {
    return Vector4DH{unsigned(x), unsigned(y), unsigned(z), unsigned(Group)};
}

} // namespace

FloatPointHash::FloatPointHash() = default;

bool FloatPointHash::SetHashParam(int CellCount, float Tolerance) {
    bool Valid = true;
    if (CellCount < 1) {
        comms::CoreWarning("Point hash: %d cells asked for, using %d", CellCount, DefaultTableSize);
        CellCount = DefaultTableSize;
        Valid = false;
    }
    if (!(Tolerance > 0.0f)) {
        comms::CoreWarning("Point hash: tolerance %g is not above 0, nothing will weld", static_cast<double>(Tolerance));
        Tolerance = 0.0f;
        Valid = false;
    }
    m_Tolerance = Tolerance;
    m_Scale = Tolerance > 0.0f ? 0.25f / Tolerance : 1.0f;
    if (m_Scale == 0.0f || !std::isfinite(m_Scale)) { // an infinite or a subnormal tolerance
        m_Scale = 1.0f;
    }
    Clear();
    m_Cells.hash_size = CellCount; // taken when the bucket table is next made
    return Valid;
}

void FloatPointHash::Clear() {
    m_Cells.reset();
    m_Points.Free();
    m_Positions.Free();
}

int FloatPointHash::Find(const DynArray<Vec3> &Searched, const Vec3 &Position, int Group, int Cell[3]) {
    const float Coordinates[3] = {Position.x, Position.y, Position.z};
    int Low[3], High[3];
    for (int a = 0; a < 3; a++) {
        const int f = QuarterCell(Coordinates[a], m_Scale);
        Cell[a] = f >> 1;
        // The own cell and the neighbour on the side of the point's half of it.
        Low[a] = (f - 1) >> 1;
        High[a] = (f + 1) >> 1;
    }
    if (m_Points.Count() == 0) {
        return -1; // nothing stored: no bucket table to make
    }
    const float Limit = m_Tolerance * m_Tolerance;
    int Best = -1;
    float BestDistance = 0.0f;
    hash_context Scan;
    for (int x = Low[0]; x <= High[0]; x++) {
        for (int y = Low[1]; y <= High[1]; y++) {
            for (int z = Low[2]; z <= High[2]; z++) {
                m_Cells.start_scan(CellKey(x, y, z, Group), Scan);
                while (const unsigned int *Index = m_Cells.next(Scan)) {
                    const Vec3 &q = Searched[int(*Index)];
                    const float dx = q.x - Position.x, dy = q.y - Position.y, dz = q.z - Position.z;
                    const float Distance = dx * dx + dy * dy + dz * dz;
                    if (Distance < Limit && (Best < 0 || Distance < BestDistance)) {
                        Best = int(*Index);
                        BestDistance = Distance;
                    }
                }
            }
        }
    }
    return Best;
}

int FloatPointHash::Add(const Vec3 *Value, const Vec3 &Position, int Group) {
    const DynArray<Vec3> &Searched = Value ? m_Positions : m_Points;
    int Cell[3];
    const int Found = Find(Searched, Position, Group, Cell);
    if (Found >= 0) {
        return Found;
    }
    const int Index = m_Points.Count();
    if (m_Points.Add(Value ? *Value : Position) != Index) {
        return -1;
    }
    if (Value && m_Positions.Add(Position) != Index) {
        m_Points.pop_back();
        return -1;
    }
    if (m_Cells.add(CellKey(Cell[0], Cell[1], Cell[2], Group), unsigned(Index)) == nullptr) {
        m_Points.pop_back();
        if (Value) {
            m_Positions.pop_back();
        }
        return -1;
    }
    return Index;
}

int FloatPointHash::AddPoint(Vec3 Position, int Group) { return Add(nullptr, Position, Group); }

int FloatPointHash::AddPoint2(Vec3 Value, Vec3 Position, int Group) {
    // After AddPoint the positions list would not match the points.
    if (m_Positions.Count() != m_Points.Count()) {
        comms::CoreError("Point hash: AddPoint2 after AddPoint on one filling");
        return -1;
    }
    return Add(&Value, Position, Group);
}
