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

unsigned Bucket(const int Key[4], int TableSize) {
    const unsigned Hash = static_cast<unsigned>(Key[0]) + 1024u * static_cast<unsigned>(Key[1]) +
                          1048576u * static_cast<unsigned>(Key[2]) + 131072u * static_cast<unsigned>(Key[3]);
    return Hash % static_cast<unsigned>(TableSize);
}

} // namespace

FloatPointHash::FloatPointHash() : m_TableSize(DefaultTableSize) {}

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
    m_TableSize = CellCount;
    return Valid;
}

void FloatPointHash::Clear() {
    m_Heads.Free();
    m_Tails.Free();
    m_Entries.Free();
    m_Points.Free();
    m_Positions.Free();
}

int FloatPointHash::Find(const comms::cList<Vec3> &Searched, const Vec3 &Position, int Group, int Cell[3]) const {
    const float Coordinates[3] = {Position.x, Position.y, Position.z};
    int Low[3], High[3];
    for (int a = 0; a < 3; a++) {
        const int f = QuarterCell(Coordinates[a], m_Scale);
        Cell[a] = f >> 1;
        // The own cell and the neighbour on the side of the point's half of it.
        Low[a] = (f - 1) >> 1;
        High[a] = (f + 1) >> 1;
    }
    if (m_Heads.IsEmpty()) {
        return -1;
    }
    const float Limit = m_Tolerance * m_Tolerance;
    int Best = -1;
    float BestDistance = 0.0f;
    int Key[4] = {0, 0, 0, Group};
    for (Key[0] = Low[0]; Key[0] <= High[0]; Key[0]++) {
        for (Key[1] = Low[1]; Key[1] <= High[1]; Key[1]++) {
            for (Key[2] = Low[2]; Key[2] <= High[2]; Key[2]++) {
                for (int e = m_Heads[static_cast<int>(Bucket(Key, m_TableSize))]; e >= 0; e = m_Entries[e].Next) {
                    const Entry &Stored = m_Entries[e];
                    if (Stored.Key[0] != Key[0] || Stored.Key[1] != Key[1] || Stored.Key[2] != Key[2] ||
                        Stored.Key[3] != Group) {
                        continue;
                    }
                    const Vec3 &q = Searched[Stored.Index];
                    const float dx = q.x - Position.x, dy = q.y - Position.y, dz = q.z - Position.z;
                    const float Distance = dx * dx + dy * dy + dz * dz;
                    if (Distance < Limit && (Best < 0 || Distance < BestDistance)) {
                        Best = Stored.Index;
                        BestDistance = Distance;
                    }
                }
            }
        }
    }
    return Best;
}

bool FloatPointHash::Store(const int Cell[3], int Group, int Index) {
    if (m_Heads.IsEmpty()) {
        m_Heads.SetCount(m_TableSize, -1);
        m_Tails.SetCount(m_TableSize, -1);
        if (m_Heads.Count() != m_TableSize || m_Tails.Count() != m_TableSize) {
            m_Heads.Free();
            m_Tails.Free();
            return false;
        }
    }
    const Entry Added{{Cell[0], Cell[1], Cell[2], Group}, Index, -1};
    const int e = m_Entries.Count();
    if (m_Entries.Add(Added) != e) {
        return false;
    }
    const int b = static_cast<int>(Bucket(Added.Key, m_TableSize));
    if (m_Tails[b] < 0) {
        m_Heads[b] = e;
    } else {
        m_Entries[m_Tails[b]].Next = e;
    }
    m_Tails[b] = e;
    return true;
}

int FloatPointHash::Add(const Vec3 *Value, const Vec3 &Position, int Group) {
    const comms::cList<Vec3> &Searched = Value ? m_Positions : m_Points;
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
        m_Points.RemoveAt(Index);
        return -1;
    }
    if (!Store(Cell, Group, Index)) {
        m_Points.RemoveAt(Index);
        if (Value) {
            m_Positions.RemoveAt(Index);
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
