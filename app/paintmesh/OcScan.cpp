#include "app/paintmesh/OcScan.h"

#include "comms/core/cCoreHooks.h"
#include "comms/core/cMath.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <new>

using comms::cVec3;

bool OcScan::Create(const AABoundBox &B, int Cells) {
    Clear();
    Hash = new (std::nothrow) CellHash;
    if (Hash == nullptr) {
        comms::CoreError("Out of memory for the ray-scan grid");
        return false;
    }
    const cVec3 Ext = B.Max - B.Min;
    const float Side = float(double(std::max(Ext.x, std::max(Ext.y, Ext.z))) * 1.05);
    const cVec3 Mid = (B.Min + B.Max) * 0.5f;
    const cVec3 Half(Side * 0.5f, Side * 0.5f, Side * 0.5f);
    Box.Min = Mid - Half;
    Box.Max = Mid + Half;
    CellsPerSide = float(Cells);
    CellSize = Side / CellsPerSide;
    SideCells = Cells > 0 ? Cells : 0;
    if (Cells > 0 && Cells <= 512) {
        Occupied.assign((size_t(Cells) * size_t(Cells) * size_t(Cells) + 63) / 64, 0);
        SideBlocks = (Cells + 7) / 8;
        Blocks.assign((size_t(SideBlocks) * size_t(SideBlocks) * size_t(SideBlocks) + 63) / 64, 0);
    }
    return true;
}

void OcScan::AddAABB(const AABoundBox &B, int Id) {
    if (Hash == nullptr) {
        return;
    }
    DropPack();
    const float Inv = 1.0f / CellSize;
    const int Top = int(CellsPerSide) - 1;
    auto CellOf = [&](float v, float m) {
        const float c = std::floor((v - m) * Inv);
        // Compared as floats so that huge or NaN bounds clamp instead of overflowing the cast.
        if (!(c > 0)) {
            return 0;
        }
        return c >= CellsPerSide ? Top : int(c);
    };
    const int x0 = CellOf(B.Min.x, Box.Min.x), x1 = CellOf(B.Max.x, Box.Min.x);
    const int y0 = CellOf(B.Min.y, Box.Min.y), y1 = CellOf(B.Max.y, Box.Min.y);
    const int z0 = CellOf(B.Min.z, Box.Min.z), z1 = CellOf(B.Max.z, Box.Min.z);
    for (int z = z0; z <= z1; z++) {
        for (int y = y0; y <= y1; y++) {
            for (int x = x0; x <= x1; x++) {
                Hash->add_quick(tri_DWORD{uint32_t(x), uint32_t(y), uint32_t(z)}, Id);
                if (!Occupied.empty()) {
                    const size_t Bit = (size_t(z) * size_t(SideCells) + size_t(y)) * size_t(SideCells) + size_t(x);
                    Occupied[Bit / 64] |= uint64_t(1) << (Bit % 64);
                    const size_t Block =
                        (size_t(z / 8) * size_t(SideBlocks) + size_t(y / 8)) * size_t(SideBlocks) + size_t(x / 8);
                    Blocks[Block / 64] |= uint64_t(1) << (Block % 64);
                }
            }
        }
    }
}

void OcScan::Pack() {
    DropPack();
    if (Hash == nullptr || Hash->table == nullptr || Occupied.empty()) {
        return;
    }
    try {
        std::vector<uint32_t> Rank(Occupied.size()), Start;
        std::vector<int> Ids;
        Ids.reserve(size_t(Hash->elem_count()));
        const size_t Side = size_t(SideCells);
        for (size_t w = 0; w < Occupied.size(); w++) {
            Rank[w] = uint32_t(Start.size());
            for (uint64_t m = Occupied[w]; m != 0; m &= m - 1) {
                const size_t Bit = w * 64 + size_t(std::countr_zero(m));
                const tri_DWORD Key{uint32_t(Bit % Side), uint32_t(Bit / Side % Side), uint32_t(Bit / Side / Side)};
                Start.push_back(uint32_t(Ids.size()));
                for (const CellHash::temp_s *r = Hash->table[uni_hash_of(Key) % uint32_t(Hash->hash_size)];
                     r != nullptr; r = r->link) {
                    if (r->key == Key) {
                        Ids.push_back(r->value);
                    }
                }
            }
        }
        Start.push_back(uint32_t(Ids.size()));
        WordRank.swap(Rank);
        CellStart.swap(Start);
        CellIds.swap(Ids);
    } catch (const std::bad_alloc &) {
        DropPack();
        comms::CoreError("Out of memory for the ray-scan grid's cell lists");
    }
}

void OcScan::DropPack() {
    WordRank = std::vector<uint32_t>();
    CellStart = std::vector<uint32_t>();
    CellIds = std::vector<int>();
}

namespace {
// Whether the root of a squared length exceeds a limit, told from the square alone: the float
// square root is monotonic and correctly rounded, so one threshold square decides it.
class Reach {
public:
    explicit Reach(float Limit) {
        if (std::isnan(Limit) || Limit == std::numeric_limits<float>::infinity()) {
            Never = true;
            return;
        }
        if (Limit < 0) {
            Least = 0;
            return;
        }
        const float Big = std::numeric_limits<float>::max();
        Least = Limit <= std::sqrt(Big) ? Limit * Limit : Big;
        while (Least > 0 && std::sqrt(Least) > Limit) {
            Least = std::nextafter(Least, 0.0f);
        }
        while (!(std::sqrt(Least) > Limit)) {
            if (Least == std::numeric_limits<float>::infinity()) {
                Never = true;
                return;
            }
            Least = std::nextafter(Least, std::numeric_limits<float>::infinity());
        }
    }
    // As sqrtf(Square) > Limit.
    bool Beyond(float Square) const { return !Never && Square >= Least; }

private:
    float Least = 0;
    bool Never = false;
};
} // namespace

void OcScan::Scan(const cVec3 &Start, const cVec3 &Dir, float Back, float Length, DynArray<int, 15> &Out,
                  int MaxCount) const {
    if (Hash == nullptr || Hash->elem_count() == 0 || Hash->table == nullptr) {
        return;
    }
    const cVec3 P0 = Start - Dir * Back;
    const cVec3 Rel = (P0 - Box.Min) / CellSize;
    // Cell coordinates of a point far outside the cube would not fit an int: such a walk meets
    // no stored cell, so it ends before it starts.
    constexpr float Far = 1.0e9f;
    if (!(std::fabs(Rel.x) < Far && std::fabs(Rel.y) < Far && std::fabs(Rel.z) < Far)) {
        Out.Clear();
        return;
    }
    int c[3] = {int(std::floor(Rel.x)), int(std::floor(Rel.y)), int(std::floor(Rel.z))};
    float f[3] = {Rel.x - float(c[0]), Rel.y - float(c[1]), Rel.z - float(c[2])};
    const float d[3] = {Dir.x, Dir.y, Dir.z};
    Out.Clear();
    int Step[3] = {0, 0, 0};
    cVec3 Travelled(0, 0, 0);
    const float Limit = Back + Length;
    const Reach Far2(Limit);
    // Per axis, the two offsets of the exit point on the other axes; they change only when
    // the walk steps along that axis.
    float Q1[3] = {0, 0, 0}, Q2[3] = {0, 0, 0};
    bool Stale[3] = {true, true, true};
    for (;;) {
        // The walk reads the chain directly: start_scan would make a missing table, which is
        // not a read.
        // Ids sit only in cells inside the cube; once outside and moving away the walk meets
        // none again.
        const int Top = int(CellsPerSide) - 1;
        bool Inside = true;
        for (int a = 0; a < 3 && SideCells > 0; a++) {
            if (c[a] < 0 || c[a] > Top) {
                Inside = false;
                if ((c[a] < 0 && d[a] <= 0) || (c[a] > Top && d[a] >= 0)) {
                    return;
                }
            }
        }
        const tri_DWORD Key{uint32_t(c[0]), uint32_t(c[1]), uint32_t(c[2])};
        // Each id once while the list is short, then as met.
        auto Take = [&](int Id) {
            if (Out.Count() <= 30) {
                for (int i = 0; i < Out.Count(); i++) {
                    if (Out[i] == Id) {
                        return;
                    }
                }
            }
            if (Out.Count() < MaxCount) {
                Out.Add(Id);
            }
        };
        if (Inside && !Occupied.empty()) {
            const size_t Block = (size_t(c[2] / 8) * size_t(SideBlocks) + size_t(c[1] / 8)) * size_t(SideBlocks) +
                                 size_t(c[0] / 8);
            const size_t Bit = (size_t(c[2]) * size_t(SideCells) + size_t(c[1])) * size_t(SideCells) + size_t(c[0]);
            Inside = ((Blocks[Block / 64] >> (Block % 64)) & 1) != 0 && ((Occupied[Bit / 64] >> (Bit % 64)) & 1) != 0;
            if (Inside && !CellStart.empty()) {
                const uint64_t Word = Occupied[Bit / 64];
                const size_t Rank =
                    WordRank[Bit / 64] + size_t(std::popcount(Word & ((uint64_t(1) << (Bit % 64)) - 1)));
                for (uint32_t k = CellStart[Rank], e = CellStart[Rank + 1]; k < e; k++) {
                    Take(CellIds[k]);
                }
                Inside = false; // read from the copy
            }
        }
        for (const CellHash::temp_s *r = Inside ? Hash->table[uni_hash_of(Key) % uint32_t(Hash->hash_size)] : nullptr;
             r != nullptr; r = r->link) {
            if (r->key == Key) {
                Take(r->value);
            }
        }
        // The face of the cell through which the ray leaves.
        float Best = 1;
        int Axis = -1;
        for (int a = 0; a < 3; a++) {
            if (d[a] == 0) {
                continue;
            }
            // The two other axes in their order: (y, z), (x, z), (x, y).
            const int o1 = a == 0 ? 1 : 0;
            const int o2 = a == 2 ? 1 : 2;
            if (Stale[a]) {
                const float Run = d[a] > 0 ? 1 - f[a] : -f[a];
                // Along an axis the ray does not move the offset is a zero (of either sign,
                // which no comparison below tells apart).
                Q1[a] = d[o1] == 0 ? 0.0f : Run * d[o1] / d[a];
                Q2[a] = d[o2] == 0 ? 0.0f : Run * d[o2] / d[a];
                Stale[a] = false;
            }
            const float A = f[o1] + Q1[a];
            const float B = f[o2] + Q2[a];
            if (-Best <= A && A < Best + 1 && -Best <= B && B < Best + 1) {
                Axis = a;
                if (a != 2) {
                    Best = std::min(Best, std::max(std::max(-A, A - 1), std::max(-B, B - 1)));
                }
            }
        }
        if (Axis >= 0) {
            Step[0] = Step[1] = Step[2] = 0;
            Step[Axis] = d[Axis] > 0 ? 1 : -1;
        } else if (Step[0] == 0 && Step[1] == 0 && Step[2] == 0) {
            return;
        }
        for (int a = 0; a < 3; a++) {
            c[a] += Step[a];
            if (Step[a] != 0) {
                f[a] -= float(Step[a]);
                Stale[a] = true;
            }
        }
        Travelled += cVec3(float(Step[0]), float(Step[1]), float(Step[2])) * CellSize;
        if (Far2.Beyond(Travelled.LengthSq())) {
            return;
        }
    }
}

bool OcScan::Valid() const {
    return Hash != nullptr && CellSize >= -comms::cMath::FloatMaxValue && CellSize <= comms::cMath::FloatMaxValue;
}

void OcScan::Clear() {
    delete Hash;
    Hash = nullptr;
    Occupied = std::vector<uint64_t>();
    Blocks = std::vector<uint64_t>();
    DropPack();
}
