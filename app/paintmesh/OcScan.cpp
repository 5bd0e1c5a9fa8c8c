#include "app/paintmesh/OcScan.h"

#include "comms/core/cCoreHooks.h"
#include "comms/core/cMath.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <new>
#include <type_traits>

using comms::cVec3;

namespace {
// Numbers the packings of all grids, so that no two share one.
std::atomic<uint64_t> Packings{0};
} // namespace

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
    for (int a = 0; a < 3; a++) {
        FilledLo[a] = std::numeric_limits<int>::max();
        FilledHi[a] = std::numeric_limits<int>::min();
    }
    if (Cells > 0 && Cells <= 512) {
        SideBlocks = (Cells + 7) / 8;
        Occupied.assign(size_t(SideBlocks) * size_t(SideBlocks) * size_t(SideBlocks), BlockBits{});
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
    if (x0 <= x1 && y0 <= y1 && z0 <= z1) {
        const int Lo[3] = {x0, y0, z0}, Hi[3] = {x1, y1, z1};
        for (int a = 0; a < 3; a++) {
            FilledLo[a] = std::min(FilledLo[a], Lo[a]);
            FilledHi[a] = std::max(FilledHi[a], Hi[a]);
        }
    }
    for (int z = z0; z <= z1; z++) {
        for (int y = y0; y <= y1; y++) {
            for (int x = x0; x <= x1; x++) {
                Hash->add_quick(tri_DWORD{uint32_t(x), uint32_t(y), uint32_t(z)}, Id);
                if (!Occupied.empty()) {
                    const size_t Block = BlockOf(x, y, z);
                    const unsigned Bit = BitInBlock(x, y, z);
                    Occupied[Block].Word[Bit / 64] |= uint64_t(1) << (Bit % 64);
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
        const size_t Side = size_t(SideBlocks);
        for (size_t b = 0; b < Occupied.size(); b++) {
            Rank[b] = uint32_t(Start.size());
            const uint32_t x0 = uint32_t(b % Side * 8), y0 = uint32_t(b / Side % Side * 8);
            const uint32_t z0 = uint32_t(b / Side / Side * 8);
            for (unsigned w = 0; w < 8; w++) {
                for (uint64_t m = Occupied[b].Word[w]; m != 0; m &= m - 1) {
                    const unsigned Bit = w * 64 + unsigned(std::countr_zero(m));
                    const tri_DWORD Key{x0 + (Bit >> 6 & 1) * 4 + (Bit & 3), y0 + (Bit >> 7 & 1) * 4 + (Bit >> 2 & 3),
                                        z0 + (Bit >> 8) * 4 + (Bit >> 4 & 3)};
                    Start.push_back(uint32_t(Ids.size()));
                    for (const CellHash::temp_s *r = Hash->table[uni_hash_of(Key) % uint32_t(Hash->hash_size)];
                         r != nullptr; r = r->link) {
                        if (r->key == Key) {
                            Ids.push_back(r->value);
                        }
                    }
                }
            }
        }
        Start.push_back(uint32_t(Ids.size()));
        BlockRank.swap(Rank);
        CellStart.swap(Start);
        CellIds.swap(Ids);
        Serial = ++Packings;
    } catch (const std::bad_alloc &) {
        DropPack();
        comms::CoreError("Out of memory for the ray-scan grid's cell lists");
    }
}

void OcScan::DropPack() {
    Serial = 0;
    BlockRank = std::vector<uint32_t>();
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

float OcScan::Repeated(float x, float h, int Count) {
    const uint32_t Hb = std::bit_cast<uint32_t>(h);
    const int Eh = int(Hb >> 23 & 0xff);
    const int64_t Mh = int64_t(Hb & 0x7fffff) | 0x800000;
    while (Count > 0) {
        x += h;
        Count--;
        if (h == 0 || !std::isfinite(x)) {
            return x; // no further addition changes it
        }
        const uint32_t Xb = std::bit_cast<uint32_t>(x);
        const int E = int(Xb >> 23 & 0xff);
        // Normal x and h of one sign; h no wider than x's spacing times 2^24.
        if (Count == 0 || ((Xb ^ Hb) >> 31) != 0 || E == 0 || Eh == 0 || Eh > E) {
            continue;
        }
        // In units of x's spacing: x = M, h = Whole + a fraction of Rest / 2^Shift.
        const int Shift = E - Eh;
        if (Shift >= 25) {
            return x; // h is below half the spacing: each sum rounds back to x
        }
        const int64_t M = int64_t(Xb & 0x7fffff) | 0x800000;
        const int64_t Whole = Mh >> Shift, Rest = Mh & ((int64_t(1) << Shift) - 1);
        const int64_t Half = Shift > 0 ? int64_t(1) << (Shift - 1) : 1;
        if (Rest == Half) {
            continue;
        }
        const int64_t Add = Whole + (Rest > Half ? 1 : 0);
        if (Add == 0) {
            return x;
        }
        // From M + j * Add the next sum stays below the binade's top while j * Add < Room.
        const int64_t Room = (int64_t(1) << 24) - M - Whole;
        if (Room <= 0) {
            continue;
        }
        // Both below 2^25 here: the narrower division is the faster one.
        const int64_t k = std::min<int64_t>(uint32_t(Room + Add - 1) / uint32_t(Add), Count);
        x = std::bit_cast<float>((Xb & 0x80000000u) | uint32_t((int64_t(E) << 23) + M + k * Add - 0x800000));
        Count -= int(k);
    }
    return x;
}

void OcScan::Scan(const cVec3 &Start, const cVec3 &Dir, float Back, float Length, DynArray<int, 15> &Out,
                  int MaxCount, DynArray<unsigned int, 15> *Where, const uint32_t *Beside,
                  const CellItems *Ahead) const {
    if (Where != nullptr) {
        Where->Clear();
    }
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
    const float Limit = Back + Length;
    const Reach Far2(Limit);
    // The axes the ray moves along, one bit each.
    const int Moving = (d[0] != 0 ? 1 : 0) | (d[1] != 0 ? 2 : 0) | (d[2] != 0 ? 4 : 0);
    const int Sign[3] = {d[0] > 0 ? 1 : -1, d[1] > 0 ? 1 : -1, d[2] > 0 ? 1 : -1};
    // What a step along each axis adds to the distance travelled: the step times the cell
    // size, on all three axes.
    cVec3 Move[3];
    for (int a = 0; a < 3; a++) {
        cVec3 s(0, 0, 0);
        s[a] = float(Sign[a]);
        Move[a] = s * CellSize;
    }
    cVec3 Travelled(0, 0, 0);
    int Last = -1; // the axis of the step before
    // Per axis the ray moves along, the two offsets of the exit point on the other axes; they
    // change only when the walk steps along that axis. The axes and the set of moving axes are
    // compile-time constants in the stepping below so that its state stays in registers.
    float Q1[3] = {0, 0, 0}, Q2[3] = {0, 0, 0};
    using X = std::integral_constant<int, 0>;
    using Y = std::integral_constant<int, 1>;
    using Z = std::integral_constant<int, 2>;
    auto Exit = [&](auto Set, auto Ax) {
        constexpr int m = decltype(Set)::value, a = decltype(Ax)::value;
        // The two other axes in their order: (y, z), (x, z), (x, y).
        constexpr int o1 = a == 0 ? 1 : 0;
        constexpr int o2 = a == 2 ? 1 : 2;
        const float Run = d[a] > 0 ? 1 - f[a] : -f[a];
        // Along an axis the ray does not move the offset is a zero (of either sign, which no
        // comparison below tells apart).
        Q1[a] = (m >> o1 & 1) == 0 ? 0.0f : Run * d[o1] / d[a];
        Q2[a] = (m >> o2 & 1) == 0 ? 0.0f : Run * d[o2] / d[a];
    };
    // The face of the cell through which the ray leaves: the last axis whose exit point lies
    // within the bound, which the x and y faces tighten.
    auto Try = [&](auto Ax, float &Best, int &Axis) {
        constexpr int a = decltype(Ax)::value;
        constexpr int o1 = a == 0 ? 1 : 0;
        constexpr int o2 = a == 2 ? 1 : 2;
        const float A = f[o1] + Q1[a];
        const float B = f[o2] + Q2[a];
        if (-Best <= A && A < Best + 1 && -Best <= B && B < Best + 1) {
            Axis = a;
            if (a != 2) {
                Best = std::min(Best, std::max(std::max(-A, A - 1), std::max(-B, B - 1)));
            }
        }
    };
    auto Step = [&](auto Set, auto Ax) {
        constexpr int a = decltype(Ax)::value;
        c[a] += Sign[a];
        f[a] -= float(Sign[a]);
        Exit(Set, Ax);
        Travelled += Move[a];
    };
    // Takes Count steps; false when the walk ends on the way.
    auto Walk = [&](auto Set, int Count) {
        constexpr int m = decltype(Set)::value;
        if constexpr (m == 1 || m == 2 || m == 4) {
            // Along one axis every step leaves through the same face (the other offsets stay
            // in [0, 1), their exit offsets are zero) and changes only the cell and the
            // distance, so a stretch is taken at once; the distance only grows, so one check
            // at its end decides as the checks on the way would. f along the axis is read only
            // to make those zero offsets.
            constexpr int a = m == 1 ? 0 : m == 2 ? 1 : 2;
            if (Count <= 0) {
                return true;
            }
            c[a] += Sign[a] * Count;
            if (Count == 1) { // the common step inside the filled range, without the calls
                Travelled += Move[a];
            } else {
                // In pieces: where the sums tie they are made one by one, so a stretch far past
                // the limit stops about where the steps would have.
                for (int Left = Count; Left > 0;) {
                    const int n = std::min(Left, 1 << 16);
                    for (int k = 0; k < 3; k++) {
                        Travelled[k] = Repeated(Travelled[k], Move[a][k], n);
                    }
                    Left -= n;
                    if (Left > 0 && Far2.Beyond(Travelled.LengthSq())) {
                        return false;
                    }
                }
            }
            Last = a;
            return !Far2.Beyond(Travelled.LengthSq());
        }
        for (; Count > 0; Count--) {
            float Best = 1;
            int Axis = -1;
            if constexpr ((m & 1) != 0) {
                Try(X{}, Best, Axis);
            }
            if constexpr ((m & 2) != 0) {
                Try(Y{}, Best, Axis);
            }
            if constexpr ((m & 4) != 0) {
                Try(Z{}, Best, Axis);
            }
            // No face found: the step before is taken again; on the first cell the walk ends.
            if (Axis < 0) {
                if (Last < 0) {
                    return false;
                }
                Axis = Last;
            }
            Last = Axis;
            if (Axis == 0) {
                Step(Set, X{});
            } else if (Axis == 1) {
                Step(Set, Y{});
            } else {
                Step(Set, Z{});
            }
            // The distance travelled never shrinks (each axis only ever adds the same sign), so
            // in a stretch without lookups it is enough to check it every 16 steps and at the
            // end: the walk may run a few steps past the limit but meets no id there.
            if (Count % 16 == 1 && Far2.Beyond(Travelled.LengthSq())) {
                return false;
            }
        }
        return true;
    };
    auto Prime = [&](auto Set) {
        constexpr int m = decltype(Set)::value;
        if constexpr ((m & 1) != 0) {
            Exit(Set, X{});
        }
        if constexpr ((m & 2) != 0) {
            Exit(Set, Y{});
        }
        if constexpr ((m & 4) != 0) {
            Exit(Set, Z{});
        }
    };
    auto ForMoving = [&](auto &&Do) {
        switch (Moving) {
        case 1: return Do(std::integral_constant<int, 1>{});
        case 2: return Do(std::integral_constant<int, 2>{});
        case 3: return Do(std::integral_constant<int, 3>{});
        case 4: return Do(std::integral_constant<int, 4>{});
        case 5: return Do(std::integral_constant<int, 5>{});
        case 6: return Do(std::integral_constant<int, 6>{});
        case 7: return Do(std::integral_constant<int, 7>{});
        default: return Do(std::integral_constant<int, 0>{});
        }
    };
    ForMoving(Prime);
    // Each id once while the list is short, then as met.
    auto Take = [&](int Id, unsigned int From) {
        if (Out.Count() <= 30) {
            // The whole short list is compared, without an early exit, so that it runs in
            // vector lanes.
            const int *Items = Out.ToPtr();
            const int n = Out.Count();
            int Seen = 0;
            for (int i = 0; i < n; i++) {
                Seen |= Items[i] == Id ? 1 : 0;
            }
            if (Seen != 0) {
                return;
            }
        }
        if (Out.Count() < MaxCount) {
            Out.Add(Id);
            if (Where != nullptr) {
                Where->Add(From);
            }
        }
    };
    // Hi - Lo, capped to stay an int: any smaller count of steps is still safe to skip.
    auto Gap = [](int Hi, int Lo) { return int(std::min(int64_t(Hi) - int64_t(Lo), int64_t(1) << 30)); };
    // On a packed grid the cells met are looked up a batch at a time, in the walk's order, each
    // level of the lookup (occupancy word and rank, where the ids start, the ids) for the whole
    // batch before the next, so that the cache misses of the cells overlap instead of following
    // one another. The walk never depends on what the cells hold, so the ids come in the same
    // order.
    const bool Batched = !Occupied.empty() && !CellStart.empty();
    constexpr int BatchSize = 32;
    uint32_t Pending[BatchSize];
    int NPending = 0;
    auto Flush = [&] {
        uint32_t Rank[BatchSize];
        int n = 0;
        for (int i = 0; i < NPending; i++) {
            const uint32_t Bit = Pending[i];
            const BlockBits &Line = Occupied[Bit / 512];
            const unsigned w = Bit / 64 % 8;
            const uint64_t Word = Line.Word[w];
            if (((Word >> (Bit % 64)) & 1) != 0) {
                uint32_t r = BlockRank[Bit / 512] + uint32_t(std::popcount(Word & ((uint64_t(1) << (Bit % 64)) - 1)));
                for (unsigned j = 0; j < w; j++) {
                    r += uint32_t(std::popcount(Line.Word[j]));
                }
                Rank[n++] = r;
                __builtin_prefetch(&CellStart[r]);
                __builtin_prefetch(&CellStart[r + 1]);
                if (Ahead != nullptr) {
                    __builtin_prefetch(&Ahead->First[r]);
                    __builtin_prefetch(&Ahead->First[r + 1]);
                }
            }
        }
        NPending = 0;
        uint32_t Lo[BatchSize], Hi[BatchSize];
        for (int i = 0; i < n; i++) {
            Lo[i] = CellStart[Rank[i]];
            Hi[i] = CellStart[Rank[i] + 1];
            if (Lo[i] < Hi[i]) {
                __builtin_prefetch(&CellIds[Lo[i]]);
                __builtin_prefetch(&CellIds[Hi[i] - 1]);
                if (Beside != nullptr) {
                    // Its misses then overlap with those of the ids.
                    const char *From = reinterpret_cast<const char *>(Beside + Lo[i]);
                    const char *To = reinterpret_cast<const char *>(Beside + Hi[i] - 1);
                    for (; From <= To; From += 64) {
                        __builtin_prefetch(From);
                    }
                    __builtin_prefetch(To);
                }
            }
            if (Ahead != nullptr) {
                const uint32_t b = Ahead->First[Rank[i]], e = Ahead->First[Rank[i] + 1];
                if (b < e) {
                    const char *Base = static_cast<const char *>(Ahead->Items);
                    const char *From = Base + size_t(b / Ahead->PerGroup) * Ahead->GroupBytes;
                    const char *To = Base + (size_t((e - 1) / Ahead->PerGroup) + 1) * Ahead->GroupBytes;
                    for (; From < To; From += 64) {
                        __builtin_prefetch(From);
                    }
                }
            }
        }
        for (int i = 0; i < n; i++) {
            for (uint32_t k = Lo[i]; k < Hi[i]; k++) {
                Take(CellIds[k], k);
            }
        }
    };
    auto Cells = [&] {
        for (;;) {
            // Ids sit only in the filled range; once outside it and moving away the walk meets
            // none again. Outside it the walk takes at least as many steps as the farthest axis
            // is cells away before it can meet an id; in an empty block, at least as many as the
            // nearest block face is away: those steps are taken without lookups.
            int Skip = 0;
            for (int a = 0; a < 3; a++) {
                if (c[a] < FilledLo[a]) {
                    if (d[a] <= 0) {
                        return;
                    }
                    Skip = std::max(Skip, Gap(FilledLo[a], c[a]));
                } else if (c[a] > FilledHi[a]) {
                    if (d[a] >= 0) {
                        return;
                    }
                    Skip = std::max(Skip, Gap(c[a], FilledHi[a]));
                }
            }
            if (Skip == 0 && !Occupied.empty()) {
                const size_t Block = BlockOf(c[0], c[1], c[2]);
                if (((Blocks[Block / 64] >> (Block % 64)) & 1) == 0) {
                    Skip = 8;
                    for (int a = 0; a < 3; a++) {
                        if ((Moving >> a & 1) != 0) {
                            Skip = std::min(Skip, Sign[a] > 0 ? 8 - c[a] % 8 : c[a] % 8 + 1);
                        }
                    }
                }
            }
            if (Skip == 0 && Batched) {
                Skip = 1;
                const size_t Block = BlockOf(c[0], c[1], c[2]);
                __builtin_prefetch(&Occupied[Block]);
                __builtin_prefetch(&BlockRank[Block]);
                Pending[NPending++] = uint32_t(Block * 512 + BitInBlock(c[0], c[1], c[2]));
                if (NPending == BatchSize) {
                    Flush();
                }
            } else if (Skip == 0) {
                Skip = 1;
                bool Chains = true;
                if (!Occupied.empty()) {
                    const unsigned Bit = BitInBlock(c[0], c[1], c[2]);
                    Chains = ((Occupied[BlockOf(c[0], c[1], c[2])].Word[Bit / 64] >> (Bit % 64)) & 1) != 0;
                }
                // The walk reads the chain directly: start_scan would make a missing table,
                // which is not a read.
                const tri_DWORD Key{uint32_t(c[0]), uint32_t(c[1]), uint32_t(c[2])};
                for (const CellHash::temp_s *r =
                         Chains ? Hash->table[uni_hash_of(Key) % uint32_t(Hash->hash_size)] : nullptr;
                     r != nullptr; r = r->link) {
                    if (r->key == Key) {
                        Take(r->value, ~0u);
                    }
                }
            }
            if (!ForMoving([&](auto Set) { return Walk(Set, Skip); })) {
                return;
            }
        }
    };
    Cells();
    Flush();
}

bool OcScan::Valid() const {
    return Hash != nullptr && CellSize >= -comms::cMath::FloatMaxValue && CellSize <= comms::cMath::FloatMaxValue;
}

void OcScan::Clear() {
    delete Hash;
    Hash = nullptr;
    Occupied = std::vector<BlockBits>();
    Blocks = std::vector<uint64_t>();
    DropPack();
}
