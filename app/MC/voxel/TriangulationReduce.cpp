// The triangulation context's own edge-collapse reducer: edge records, costs, the sampling
// threads with their pause handshake, the flips and the compaction, and the variants.
#include "app/MC/voxel/DecimationParams.h"
#include "app/MC/voxel/HalfEdgeMesh.h"
#include "app/MC/voxel/TriangleMath.h"
#include "app/MC/voxel/TriangulationContext.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxelMeshServices.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/core/LargeBlocks.h"
#include "app/paintmesh/FlatFaces.h"
#include "app/paintmesh/TableFill.h"
#include "app/ui/TextManager.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cMath.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

ReduxThread RTH[MaxReduxThreads];
int ReduxThread::NThreads = 0;
int ReduxThread::Batch = 1;
std::atomic<uint32_t> ReduxThread::Allow{0};
std::atomic<int> ReduxThread::Sleepers{0};

namespace {
constexpr float NoCandidate = 10000;
constexpr float Refused = 1000;
constexpr int SamplesPerChoice = 50;
// Samplings in a row that find nothing below 1000 before the run gives up: by then the
// mesh has (practically) no collapsible edge left.
constexpr int MaxFruitless = 64;
// Stale candidates re-sampled within one collapse step before it gives up.
constexpr int MaxStale = 4096;
constexpr int MaxDraws = 200;
// How long a paused worker looks at the word before it sleeps: longer than the calling thread
// takes from the end of a round's sampling to its chore (a sleeper would miss it), and than a
// round of one collapse.
constexpr auto PausedSpin = std::chrono::microseconds(300);
// Then it yields the processor between looks, for longer than a round's collapses take, before
// it sleeps until woken: waking sleepers cost the calling thread a system call per round and, on
// a busy machine, often its processor (a woken worker takes it over).
constexpr auto PausedYield = std::chrono::milliseconds(20);

using Edge = TriangulationContext::Edge;

Edge EdgeOf(int a, int b) { return a < b ? Edge{uint32_t(a), uint32_t(b)} : Edge{uint32_t(b), uint32_t(a)}; }
int Lo(Edge e) { return int(e.V1); }
int Hi(Edge e) { return int(e.V2); }

// Takes a direction of edge e whose known cost (0: not yet computed) beats Best.
void KeepCheaper(const EdgeForCollapse &r, Edge e, float &Best, int &From, int &To) {
    const float LoHi = float(r.CostLoHi), HiLo = float(r.CostHiLo);
    if (LoHi > 0 && LoHi < Best) {
        Best = LoHi;
        From = Lo(e);
        To = Hi(e);
    }
    if (HiLo > 0 && HiLo < Best) {
        Best = HiLo;
        From = Hi(e);
        To = Lo(e);
    }
}

// The voxel engine's fast unit vector; zero (and what is not a number) gives zero.
comms::cVec3 Unit(const comms::cVec3 &v) {
    const float l2 = v.x * v.x + v.y * v.y + v.z * v.z;
    if (!(l2 > 0)) {
        return {0, 0, 0};
    }
    comms::cVec3 u = v;
    VolumeObject::FastNormalize(u);
    return u;
}

using namespace trimath;
float Len(const comms::cVec3 &a) { return std::sqrt(Dot(a, a)); }

// The first of three corners that is neither a nor b; -1 when there is none.
int ThirdCorner(const int *Corners, int a, int b) {
    for (int c = 0; c < 3; c++) {
        const int v = Corners[c];
        if (v != a && v != b) {
            return v;
        }
    }
    return -1;
}

int ThirdCorner(const DynArray<int, 15> &Tris, int t, int a, int b) {
    const int Corners[3] = {Tris[3 * t], Tris[3 * t + 1], Tris[3 * t + 2]};
    return ThirdCorner(Corners, a, b);
}

// Puts t into the first free slot of the record of e, or adds a record {0, 0, t, -1} at the end
// of the key's chain. False when both slots were taken (t is then left out).
bool AttachTriangle(uni_hash<EdgeForCollapse, DWORDS2, 3517, 512> &Records, Edge e, int t) {
    if (EdgeForCollapse *r = Records.get(e)) {
        if (r->Tri0 == -1) {
            r->Tri0 = t;
        } else if (r->Tri1 == -1) {
            r->Tri1 = t;
        } else {
            return false;
        }
        return true;
    }
    EdgeForCollapse n;
    n.Tri0 = t;
    Records.add(e, n);
    return true;
}

void ListAdd(TCVertexTris &l, int t) {
    if (l.Count < TCVertexTris::Room) {
        l.Tris[l.Count++] = t;
    } else {
        l.Count = TCVertexTris::Room + 1;
    }
}

void ListRemove(TCVertexTris &l, int t) {
    if (l.Count > TCVertexTris::Room) {
        return;
    }
    for (int i = 0; i < l.Count; i++) {
        if (l.Tris[i] == t) {
            l.Tris[i] = l.Tris[--l.Count];
            return;
        }
    }
}

void DetachTriangle(EdgeForCollapse &r, int t) {
    if (r.Tri0 == t) {
        r.Tri0 = -1;
    } else if (r.Tri1 == t) {
        r.Tri1 = -1;
    }
}

// UnlimitedBitset::get without the call: every sampling reads a bit or more.
inline bool BitOf(const UnlimitedBitset &b, int i) {
    return i >= 0 && i / 32 < b.Words.Count() && ((b.Words[i / 32] >> (i % 32)) & 1u) != 0;
}

// A worker's own generator (the shared one's recurrence).
int NextRand(uint32_t &Seed, int Lo, int Hi) {
    Seed = Seed * 1664525u + 1013904223u;
    return Lo + int((uint64_t(Seed >> 8) * uint64_t(Hi - Lo + 1)) >> 24);
}
float NextRand01(uint32_t &Seed) {
    Seed = Seed * 1664525u + 1013904223u;
    return float(Seed & 0x7FFFFF) / float(0x800000);
}

void Progress(int Done, int Total, int From, int To) {
    char Text[256];
    std::snprintf(Text, sizeof(Text), "%dk->%dk, %s", From, To, TextManager::GetText("EscToStop"));
    cVoxelMesh_Services::ShowProgress(Done, Total, Text);
}

constexpr uint32_t Allowed = 1;

uint32_t PauseOf(uint32_t Word) { return Word >> 1; }

// Starts a new pause: the next generation, sampling not allowed; answers the generation.
// Sleeping workers stay asleep: they are not sampling.
uint32_t Pause() {
    const uint32_t Gen = (PauseOf(ReduxThread::Allow.load(std::memory_order_relaxed)) + 1) & 0x7FFFFFFFu;
    ReduxThread::Allow.store(Gen << 1, std::memory_order_seq_cst);
    return Gen;
}

// Wake: also the workers asleep on the word.
void AllowSampling(bool Wake = true) {
    const uint32_t Word = ReduxThread::Allow.load(std::memory_order_relaxed);
    if ((Word & Allowed) == 0) {
        ReduxThread::Allow.store(Word | Allowed, std::memory_order_seq_cst);
        // A worker counts itself before it sleeps: either it is counted here, or its sleep
        // finds the word changed.
        if (Wake && ReduxThread::Sleepers.load(std::memory_order_seq_cst) > 0) {
            ReduxThread::Allow.notify_all();
        }
    }
}

// Waits until no worker is inside a sampling pass. Called after Pause: a pass that begins
// later sees the pause and samples nothing.
void WaitForPasses() {
    for (int i = 1; i < ReduxThread::NThreads; i++) {
        for (int Spin = 0; RTH[i].InPass.load(std::memory_order_seq_cst); Spin++) {
            if (Spin > 64) {
                std::this_thread::yield();
            }
        }
    }
}

// The calling thread's candidates of the latest round, cheapest first, and how many of them
// were tried: sampling stays paused until every one was.
ReduxThread::Candidate Round[ReduxThread::MaxBatch];
int Pending = 0, Tried = 0;

// With workers every slot costs the round's candidates before its first collapse (the mesh
// stands still meanwhile): what CalcCollapseWeights and the fan of From give then. A verdict
// holds while no collapse of the round changed a fan around either end (see Touched).
struct Verdict {
    bool Found;     // the edge has a record
    bool ByList;    // VertexFans then: fans were walked by the vertex lists
    bool Complete;  // the fan of From is complete
    float LoHi, HiLo;
    TCFan Fan;  // the fan of From
};
Verdict Verdicts[ReduxThread::MaxBatch];
int Verdicted = 0;  // candidates of the round with verdicts

// What the passes do while allowed: sample, or share the caller's chore between the pause that
// ends a round's sampling and its first collapse (the verdicts), one task per pass. Like Round
// and Verdicted they are written only while paused; passes read them after they saw the word
// allowed.
enum class Chore { Sample, Judge };
Chore Doing = Chore::Sample;
int Tasks = 0;
std::atomic<int> NextTask{0};

// The vertices whose triangles or edge records a collapse of the round changed: the corners of
// the vanishing vertex's fan. Open addressing of v + 1 (0: free); past half full everything
// counts as changed.
constexpr int TouchedBits = 15;
uint32_t Touched[1 << TouchedBits];
int TouchedCount = 0;
bool TouchedAll = false;

uint32_t TouchedSlot(int v) { return (uint32_t(v) * 2654435761u) >> (32 - TouchedBits); }

void ClearTouched() {
    if (TouchedCount > 0) {
        std::memset(Touched, 0, sizeof(Touched));
    }
    TouchedCount = 0;
    TouchedAll = false;
}

void Touch(int v) {
    constexpr uint32_t Mask = (1u << TouchedBits) - 1;
    for (uint32_t i = TouchedSlot(v);; i = (i + 1) & Mask) {
        if (Touched[i] == uint32_t(v) + 1) {
            return;
        }
        if (Touched[i] == 0) {
            if (2 * TouchedCount >= (1 << TouchedBits)) {
                TouchedAll = true;
                return;
            }
            Touched[i] = uint32_t(v) + 1;
            TouchedCount++;
            return;
        }
    }
}

bool WasTouched(int v) {
    if (TouchedAll) {
        return true;
    }
    constexpr uint32_t Mask = (1u << TouchedBits) - 1;
    for (uint32_t i = TouchedSlot(v);; i = (i + 1) & Mask) {
        if (Touched[i] == 0) {
            return false;
        }
        if (Touched[i] == uint32_t(v) + 1) {
            return true;
        }
    }
}

// The unit normals of triangles as they are, kept while a triangle's three edges are costed: each
// corner's fan is walked by two of them.
struct OldNormals {
    static constexpr int Slots = 64;
    int Tri[Slots];
    comms::cVec3 N[Slots];
    OldNormals() { std::fill(Tri, Tri + Slots, -1); }
};

void EdgeCosts(TriangulationContext &tc, Edge e, float &LoHi, float &HiLo, TCFan *Fans, bool *Complete,
               OldNormals *Kept = nullptr);

bool Dearer(const ReduxThread::Candidate &a, const ReduxThread::Candidate &b) { return a.Cost < b.Cost; }

// The verdict on the round's candidate i.
void Judge(TriangulationContext &tc, int i) {
    const ReduxThread::Candidate &c = Round[i];
    Verdict &v = Verdicts[i];
    const Edge e = EdgeOf(c.From, c.To);
    v.ByList = tc.VertexFans;
    v.Found = tc.EdgeRecords.get(e) != nullptr;
    if (!v.Found) {
        return;
    }
    TCFan Fans[2];
    bool Complete[2];
    EdgeCosts(tc, e, v.LoHi, v.HiLo, Fans, Complete);
    const int End = c.From == Lo(e) ? 0 : 1;
    v.Fan = Fans[End];
    v.Complete = Complete[End];
}

// Does the next task of the chore, if one is left; false when none was.
bool DoTask(TriangulationContext &tc) {
    if (NextTask.load(std::memory_order_relaxed) >= Tasks) {
        return false;
    }
    const int i = NextTask.fetch_add(1, std::memory_order_relaxed);
    if (i >= Tasks) {
        return false;
    }
    Judge(tc, i);
    return true;
}

// Shares a chore of n tasks with the workers that are awake: waking the sleepers would cost the
// calling thread more than the tasks (it does what nobody takes). Returns paused, every task
// done.
void RunChore(TriangulationContext &tc, Chore What, int n) {
    Doing = What;
    Tasks = n;
    NextTask.store(0, std::memory_order_relaxed);
    AllowSampling(false);
    while (DoTask(tc)) {
    }
    Pause();
    WaitForPasses();
    Doing = Chore::Sample;
}

// A triangle's entry in TriChoice: (cost bits << 32) | (1 + 2 x corner + direction), the
// direction 0 for lo into hi; NoChoice when none of its edges has a record; 0 for not known.
constexpr uint64_t NoChoice = 7;

// What sampling t finds in the records: the cheapest direction over its edges in corner order
// (the first of equal costs wins), with missing costs computed.
uint64_t TriangleChoice(TriangulationContext &tc, int t) {
    float Best = std::numeric_limits<float>::infinity();
    uint64_t Code = NoChoice;
    // The three lookups first, so that their reads overlap: costing adds or removes no record.
    // Their bucket heads are fetched together, then their records, then they are looked up.
    Edge Edges[3];
    EdgeForCollapse *Records[3];
    for (int c = 0; c < 3; c++) {
        Edges[c] = EdgeOf(tc.Tris[3 * t + c], tc.Tris[3 * t + (c + 1) % 3]);
        tc.EdgeRecords.prefetch(Edges[c]);
    }
    for (int c = 0; c < 3; c++) {
        tc.EdgeRecords.prefetch(Edges[c], true);
    }
    bool Costing = false;
    for (int c = 0; c < 3; c++) {
        Records[c] = tc.EdgeRecords.get(Edges[c]);
        Costing = Costing || (Records[c] != nullptr && float(Records[c]->CostLoHi) == 0);
    }
    if (Costing) {
        // The costings read the corners' points and triangle lists: all of them at once.
        for (int c = 0; c < 3; c++) {
            const int v = tc.Tris[3 * t + c];
            __builtin_prefetch(&tc.Points[v]);
            if (tc.VertexFans) {
                __builtin_prefetch(&tc.VertTris[v]);
            }
        }
    }
    OldNormals Kept;
    for (int c = 0; c < 3; c++) {
        const Edge e = Edges[c];
        EdgeForCollapse *r = Records[c];
        if (r == nullptr) {
            continue;
        }
        if (float(r->CostLoHi) == 0) {
            TCFan Fans[2];
            bool Complete[2];
            float LH = 0, HL = 0;
            EdgeCosts(tc, e, LH, HL, Fans, Complete, &Kept);
            r->CostLoHi = LH;
            r->CostHiLo = HL;
        }
        const float LH = r->CostLoHi, HL = r->CostHiLo;
        if (LH > 0 && LH < Best) {
            Best = LH;
            Code = 1 + 2 * c;
        }
        if (HL > 0 && HL < Best) {
            Best = HL;
            Code = 2 + 2 * c;
        }
    }
    return Code == NoChoice ? NoChoice : (uint64_t(std::bit_cast<uint32_t>(Best)) << 32) | Code;
}

// A triangle or edge costs changed: the samplers read t's records again.
void Forget(TriangulationContext &tc, int t) {
    if (t >= 0 && t < tc.TriChoiceCount) {
        tc.TriChoice[t].store(0, std::memory_order_relaxed);
    }
}

// The sampling of one pass: a random enabled triangle's edges, with missing costs computed.
void Sample(ReduxThread &s) {
    TriangulationContext &tc = *s.Context;
    const int T = tc.TriCount();
    if (T == 0) {
        return;
    }
    // With workers every slot draws from its own generator (the run varies with their timing
    // anyway); the one-thread run draws from the shared one, which its seed fixes.
    const bool OwnDraws = ReduxThread::NThreads > 1;
    int t = 0;
    if (OwnDraws) {
        // Triangles are drawn a few passes early: the reads of their choices and corners overlap
        // this one's sampling.
        int &Next = s.Ahead[s.AheadAt];
        s.AheadAt = (s.AheadAt + 1) % ReduxThread::AheadDepth;
        t = Next >= 0 && Next < T ? Next : NextRand(s.Seed, 0, T - 1);
        Next = NextRand(s.Seed, 0, T - 1);
        if (Next < tc.TriChoiceCount) {
            __builtin_prefetch(&tc.TriChoice[Next]);
        }
        __builtin_prefetch(&tc.Tris[3 * Next]);
    } else {
        t = comms::cMath::Rand(0, T - 1);
        // Its choice and corners are read below (the corners to cost, or to name the edge):
        // both misses at once, and alongside the bit set's.
        if (t < tc.TriChoiceCount) {
            __builtin_prefetch(&tc.TriChoice[t]);
        }
        __builtin_prefetch(&tc.Tris[3 * t]);
    }
    if (BitOf(tc.DisabledTris, t)) {
        const int d = (OwnDraws ? NextRand01(s.Seed) : comms::cMath::Rand01()) > 0.5f ? 1 : -1;
        while (t > 0 && t < T - 1 && BitOf(tc.DisabledTris, t)) {
            t += d;
        }
        if (BitOf(tc.DisabledTris, t)) {
            return;
        }
    }
    // Samplers on several threads may find the same triangle unknown: they store the same word.
    const bool Cached = t < tc.TriChoiceCount;
    uint64_t Choice = Cached ? tc.TriChoice[t].load(std::memory_order_relaxed) : 0;
    if (Choice == 0) {
        Choice = TriangleChoice(tc, t);
        if (Cached) {
            tc.TriChoice[t].store(Choice, std::memory_order_relaxed);
        }
    }
    const int Code = int(Choice & 7);
    const float Cost = std::bit_cast<float>(uint32_t(Choice >> 32));
    if (Code != int(NoChoice) && Cost < s.BestCost) {
        const int c = (Code - 1) / 2;
        const Edge e = EdgeOf(tc.Tris[3 * t + c], tc.Tris[3 * t + (c + 1) % 3]);
        const bool LoToHi = (Code - 1) % 2 == 0;
        // The dearest drops out of a full heap (with a batch of one: the sampling replaces it).
        if (s.BestCount == ReduxThread::Batch) {
            std::pop_heap(s.Best, s.Best + s.BestCount--, Dearer);
        }
        s.Best[s.BestCount++] = {Cost, LoToHi ? Lo(e) : Hi(e), LoToHi ? Hi(e) : Lo(e)};
        std::push_heap(s.Best, s.Best + s.BestCount, Dearer);
        if (s.BestCount == ReduxThread::Batch) {
            s.BestCost = s.Best[0].Cost;
        }
    }
    s.Samples.fetch_add(1, std::memory_order_relaxed);
}

// One sampling pass of a slot. False when sampling was paused: the pass then sampled nothing;
// Seen is the word it saw.
bool SamplePass(ReduxThread &s, uint32_t &Seen) {
    s.InPass.store(true, std::memory_order_seq_cst);
    Seen = ReduxThread::Allow.load(std::memory_order_seq_cst);
    const bool Open = (Seen & Allowed) != 0;
    s.Idle.store(!Open, std::memory_order_relaxed);
    if (Open && Doing != Chore::Sample) {
        DoTask(*s.Context);
    } else if (Open) {
        Sample(s);
    }
    // Publishes the pass's results to the calling thread, which reads them once it sees this.
    s.InPass.store(false, std::memory_order_release);
    return Open;
}
} // namespace

int CollaptQueue::GetIByCost(float Cost) {
    const double b = std::trunc(std::log(double(Cost)) * 100.0);
    return int(std::clamp(std::isnan(b) ? 0.0 : b, -100000.0, 100000.0));
}

// ---- sampling threads

void ReduxWorkThread(void *Slot) {
    ReduxThread &s = *static_cast<ReduxThread *>(Slot);
    uint32_t Seen = 0;
    if (&s == &RTH[0]) {
        SamplePass(s, Seen);
        return;
    }
    while (!s.Stop.load(std::memory_order_acquire)) {
        if (SamplePass(s, Seen) || s.Stop.load(std::memory_order_acquire)) {
            continue;
        }
        // Paused: look at the word for a while, then sleep until it changes (sampling allowed
        // again, or the end of the run: Stop is set before the pause that ends it, which wakes
        // every sleeper).
        bool Changed = false;
        const auto Begin = std::chrono::steady_clock::now();
        for (int i = 1; !Changed; i++) {
            Changed = ReduxThread::Allow.load(std::memory_order_relaxed) != Seen;
            if (Changed || i % 64 != 0) {
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
                continue;
            }
            const auto Waited = std::chrono::steady_clock::now() - Begin;
            if (Waited > PausedYield) {
                break;
            }
            if (Waited > PausedSpin) {
                std::this_thread::yield();
            }
        }
        if (!Changed) {
            ReduxThread::Sleepers.fetch_add(1, std::memory_order_seq_cst);
            ReduxThread::Allow.wait(Seen, std::memory_order_acquire);
            ReduxThread::Sleepers.fetch_sub(1, std::memory_order_relaxed);
        }
    }
}

namespace {
// The cheapest Batch collapses of all slots' lists, cheapest first, among equal costs the lower
// slot first. An edge reached through both its triangles, or sampled twice, is kept once: a copy
// would only find its edge gone or changed, and take the place of another collapse of the round.
// The lists are not sorted one by one (the workers would have to share that under another pause):
// the cheapest are picked out of all of them, a batch at a time until the round is full.
struct SlotCandidate {
    ReduxThread::Candidate c;
    int Slot;
};
SlotCandidate AllCandidates[MaxReduxThreads * ReduxThread::MaxBatch];
// The edges taken into the round: open addressing of (lo, hi) + 1 (0: free).
constexpr int TakenBits = 12;
static_assert(2 * ReduxThread::MaxBatch <= (1 << TakenBits));
uint64_t Taken[1 << TakenBits];

// False when the edge was taken already.
bool Take(int a, int b) {
    constexpr uint32_t Mask = (1u << TakenBits) - 1;
    const uint64_t Key = ((uint64_t(uint32_t(std::min(a, b))) << 32) | uint32_t(std::max(a, b))) + 1;
    for (uint32_t i = uint32_t((Key * 0x9E3779B97F4A7C15ull) >> (64 - TakenBits));; i = (i + 1) & Mask) {
        if (Taken[i] == Key) {
            return false;
        }
        if (Taken[i] == 0) {
            Taken[i] = Key;
            return true;
        }
    }
}

int Cheapest(ReduxThread::Candidate *Out) {
    int Count = 0;
    for (int i = 0; i < ReduxThread::NThreads; i++) {
        for (int k = 0; k < RTH[i].BestCount; k++) {
            AllCandidates[Count++] = {RTH[i].Best[k], i};
        }
    }
    auto Before = [](const SlotCandidate &a, const SlotCandidate &b) {
        return a.c.Cost < b.c.Cost || (a.c.Cost == b.c.Cost && a.Slot < b.Slot);
    };
    std::memset(Taken, 0, sizeof(Taken));
    int n = 0;
    for (int Start = 0; n < ReduxThread::Batch && Start < Count;) {
        const int End = std::min(Count, Start + (ReduxThread::Batch - n));
        if (Count > End) {
            std::nth_element(AllCandidates + Start, AllCandidates + End, AllCandidates + Count, Before);
        }
        std::sort(AllCandidates + Start, AllCandidates + End, Before);
        for (; Start < End; Start++) {
            const ReduxThread::Candidate &c = AllCandidates[Start].c;
            if (Take(c.From, c.To)) {
                Out[n++] = c;
            }
        }
    }
    return n;
}
} // namespace

int ReduxThread::GetBest(Candidate *Out) {
    AllowSampling();
    uint32_t Seen = 0;
    const int Wanted = SamplesPerChoice * Batch;
    // With every triangle disabled no pass counts a sample: the passes are bounded.
    // The workers' counters sit on lines they write all the time: reading them after every own
    // pass cost the caller more than its sampling. A pass counts at most one sample per slot, so
    // the next look waits for about half the passes the rest needs (never past the count with
    // one thread: that run stops at the same pass).
    int Skip = 0;
    for (int Pass = 0; Pass < Wanted * 20; Pass++) {
        SamplePass(RTH[0], Seen);
        if (--Skip > 0) {
            continue;
        }
        int Sum = 0;
        for (int i = 0; i < NThreads; i++) {
            Sum += RTH[i].Samples.load(std::memory_order_relaxed);
        }
        if (Sum >= Wanted) {
            break;
        }
        Skip = (Wanted - Sum) / (2 * NThreads);
    }
    Pause();
    WaitForPasses();
    if (NThreads > 1) {
        return Cheapest(Out);
    }
    // The slots' lists merged, each cheapest first.
    std::sort_heap(RTH[0].Best, RTH[0].Best + RTH[0].BestCount, Dearer);
    int Head[MaxReduxThreads] = {};
    int n = 0;
    for (; n < Batch; n++) {
        int Slot = -1;
        for (int i = 0; i < NThreads; i++) {
            if (Head[i] < RTH[i].BestCount &&
                (Slot == -1 || RTH[i].Best[Head[i]].Cost < RTH[Slot].Best[Head[Slot]].Cost)) {
                Slot = i;
            }
        }
        if (Slot == -1) {
            break;
        }
        Out[n] = RTH[Slot].Best[Head[Slot]++];
    }
    return n;
}

void ReduxThread::Resume() {
    for (int i = 0; i < NThreads; i++) {
        RTH[i].BestCost = NoCandidate;
        RTH[i].BestCount = 0;
        RTH[i].Samples.store(0, std::memory_order_relaxed);
        RTH[i].Idle.store(false, std::memory_order_relaxed);
    }
    AllowSampling();
}

void TriangulationContext::StartThreads() {
    const int N = std::clamp(cVoxel_Services::NumProcessors(), 1, MaxReduxThreads);
    Pause();
    for (int i = 0; i < N; i++) {
        ReduxThread &s = RTH[i];
        s.Context = this;
        s.Stop.store(false, std::memory_order_relaxed);
        s.Idle.store(true, std::memory_order_relaxed);
        s.BestCost = NoCandidate;
        s.BestCount = 0;
        s.Samples.store(0, std::memory_order_relaxed);
        s.InPass.store(false, std::memory_order_relaxed);
        s.Seed = uint32_t(comms::cMath::Rand(0, 0x7FFFFFFF)) * 2654435761u + uint32_t(i);
        std::fill(s.Ahead, s.Ahead + ReduxThread::AheadDepth, -1);
        s.AheadAt = 0;
        s.Handle = 0;
    }
    ReduxThread::NThreads = 1;
    for (int i = 1; i < N; i++) {
        RTH[i].Handle = comms::cThread::CreateThread(ReduxWorkThread, &RTH[i]);
        if (RTH[i].Handle == 0) {
            break;  // sample with the slots that run; a slot without a worker would never answer
        }
        ReduxThread::NThreads = i + 1;
    }
    ReduxThread::Batch = ReduxThread::NThreads > 1 ? std::clamp(TriCount() / 1024, 1, ReduxThread::MaxBatch) : 1;
    Pending = Tried = 0;
    Verdicted = 0;
}

void TriangulationContext::EndThreads() {
    for (int i = 1; i < ReduxThread::NThreads; i++) {
        RTH[i].Stop.store(true, std::memory_order_release);
    }
    Pause();
    ReduxThread::Allow.notify_all();  // the sleepers wake and see Stop
    for (int i = 1; i < ReduxThread::NThreads; i++) {
        comms::cThread::WaitThread(RTH[i].Handle);
        RTH[i].Handle = 0;
    }
    ReduxThread::NThreads = 0;
}

// ---- edge records and costs

void TCLargeRelease::operator()(void *Block) const {
    ExUnmapLarge(Block, Bytes);
}

namespace {
// Do(Offset, Bytes) for each huge-page slice of a block of Bytes, on the workers: a fresh
// mapping's page faults are then taken side by side.
template <class Fn> void EachHugeSlice(std::size_t Bytes, const Fn &Do) {
    constexpr std::size_t Slice = ExHugePage;
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, (Bytes + Slice - 1) / Slice, 1),
                      [&](const tbb::blocked_range<std::size_t> &r) {
                          for (std::size_t k = r.begin(); k != r.end(); k++) {
                              Do(k * Slice, std::min(Slice, Bytes - k * Slice));
                          }
                      });
}

void ZeroOnWorkers(void *Block, std::size_t Bytes) {
    unsigned char *const Base = static_cast<unsigned char *>(Block);
    EachHugeSlice(Bytes, [&](std::size_t Off, std::size_t n) { std::memset(Base + Off, 0, n); });
}

// The edge records of every triangle in triangle and corner order, each looked up in the table,
// and the vertex lists while VertexFans holds.
void RecordsByLookups(TriangulationContext &tc) {
    const int NT = tc.TriCount(), NV = tc.Points.Count();
    // Each edge's lookup misses the cache (the buckets lie at random): the triangles a few
    // ahead fetch their buckets, then their first records.
    constexpr int BucketsAhead = 16, RecordsAhead = 8;
    for (int t = 0; t < NT; t++) {
        for (const int Ahead : {BucketsAhead, RecordsAhead}) {
            if (t + Ahead < NT) {
                const int *q = &tc.Tris[3 * (t + Ahead)];
                for (int c = 0; c < 3; c++) {
                    tc.EdgeRecords.prefetch(EdgeOf(q[c], q[(c + 1) % 3]), Ahead == RecordsAhead);
                }
            }
        }
        const int *p = &tc.Tris[3 * t];
        if (tc.VertexFans) {
            const bool Plain = p[0] != p[1] && p[1] != p[2] && p[0] != p[2];
            for (int c = 0; c < 3 && Plain; c++) {
                if (unsigned(p[c]) < unsigned(NV)) {
                    ListAdd(tc.VertTris[p[c]], t);
                }
            }
            tc.VertexFans = Plain;
        }
        for (int c = 0; c < 3; c++) {
            const Edge e = EdgeOf(tc.Tris[3 * t + c], tc.Tris[3 * t + (c + 1) % 3]);
            if (EdgeForCollapse *r = tc.EdgeRecords.get(e)) {
                // A third triangle replaces the second: the records no longer hold every one.
                tc.VertexFans = tc.VertexFans && r->Tri1 == -1;
                r->Tri1 = t;
            } else {
                EdgeForCollapse n;
                n.Tri0 = t;
                tc.EdgeRecords.add_quick(e, n);
            }
        }
    }
    hash_context hc;
    while (auto *r = tc.EdgeRecords.next_key(hc)) {
        if (r->value.Tri1 == -1) {
            tc.BorderVerts.set(Lo(r->key), true);
            tc.BorderVerts.set(Hi(r->key), true);
        }
    }
}

// What RecordsByLookups makes, without a lookup per edge, where every triangle has three
// distinct corners among the points, no vertex has more triangles than its list holds and no
// edge more than two: the vertex lists first (each in triangle order), then an edge's triangles
// are those of its first end's list that hold the other end, and its record is added at the
// first of them, in the same order as there. False (the records, lists and border marks then
// half made) where that does not hold, or memory ran out.
bool RecordsByLists(TriangulationContext &tc) {
    const int NT = tc.TriCount(), NV = tc.Points.Count();
    if (!tc.VertexFans) {
        return false;
    }
    for (int t = 0; t < NT; t++) {
        const int *p = &tc.Tris[3 * t];
        if (p[0] == p[1] || p[1] == p[2] || p[0] == p[2]) {
            return false;
        }
        for (int c = 0; c < 3; c++) {
            if (unsigned(p[c]) >= unsigned(NV) || tc.VertTris[p[c]].Count == TCVertexTris::Room) {
                return false;
            }
            ListAdd(tc.VertTris[p[c]], t);
        }
    }
    // Each edge's record is made at the first triangle of its first end's list that holds the
    // other end: which corners make one is found on the workers, block by block of triangles,
    // and the records are entered in triangle and corner order, as one add_quick each would.
    constexpr int BlockTris = 8192;
    const int Blocks = (NT + BlockTris - 1) / BlockTris;
    // Tri1 of corner c's record (-1: none), or NotFirst when another triangle makes it.
    constexpr int NotFirst = -2, TooMany = -3;
    auto RecordAt = [&](int t, int c) {
        const int *p = &tc.Tris[3 * t];
        const int u = p[c], v = p[(c + 1) % 3];
        const TCVertexTris &L = tc.VertTris[u];
        int First = -1, Last = -1, n = 0;
        for (int j = 0; j < L.Count; j++) {
            const int w = L.Tris[j];
            const int *q = &tc.Tris[3 * w];
            if (q[0] == v || q[1] == v || q[2] == v) {
                if (First == -1 && w != t) {
                    return NotFirst;
                }
                First = First == -1 ? w : First;
                Last = w;
                n++;
            }
        }
        if (First != t) {
            return NotFirst;
        }
        return n > 2 ? TooMany : (n == 2 ? Last : -1);
    };
    struct New {
        Edge e;
        int Tri0, Tri1;
    };
    std::vector<int> Start(size_t(Blocks) + 1, 0);
    std::atomic<bool> Fits{true};
    std::atomic<bool> Open{false};
    const tbb::blocked_range<int> AllBlocks(0, Blocks, 1);
    tbb::parallel_for(AllBlocks, [&](const tbb::blocked_range<int> &r) {
        for (int b = r.begin(); b != r.end(); b++) {
            int Count = 0;
            bool AnyOpen = false;
            for (int t = b * BlockTris; t < NT && t < (b + 1) * BlockTris; t++) {
                for (int c = 0; c < 3; c++) {
                    const int Tri1 = RecordAt(t, c);
                    if (Tri1 == TooMany) {
                        Fits.store(false, std::memory_order_relaxed);
                    }
                    Count += Tri1 != NotFirst;
                    AnyOpen = AnyOpen || Tri1 == -1;
                }
            }
            Start[size_t(b) + 1] = Count;
            if (AnyOpen) {
                Open.store(true, std::memory_order_relaxed);
            }
        }
    });
    if (!Fits.load()) {
        return false;
    }
    for (int b = 0; b < Blocks; b++) {
        Start[size_t(b) + 1] += Start[size_t(b)];
    }
    const int Records = Start[size_t(Blocks)];
    std::unique_ptr<New[]> List(new (std::nothrow) New[size_t(std::max(Records, 1))]);
    if (List == nullptr) {
        return false;
    }
    tbb::parallel_for(AllBlocks, [&](const tbb::blocked_range<int> &r) {
        for (int b = r.begin(); b != r.end(); b++) {
            int At = Start[size_t(b)];
            for (int t = b * BlockTris; t < NT && t < (b + 1) * BlockTris; t++) {
                for (int c = 0; c < 3; c++) {
                    const int Tri1 = RecordAt(t, c);
                    if (Tri1 != NotFirst) {
                        List[size_t(At++)] = {EdgeOf(tc.Tris[3 * t + c], tc.Tris[3 * t + (c + 1) % 3]), t, Tri1};
                    }
                }
            }
        }
    });
    if (Records == 0) {
        return true;
    }
    tc.EdgeRecords.reserve(Records, PopulateOnWorkers);
    const bool Filled = FillEmptyTable(
        tc.EdgeRecords, Records, [&](int i) { return List[size_t(i)].e; },
        [&](int i) {
            EdgeForCollapse r;
            r.Tri0 = List[size_t(i)].Tri0;
            r.Tri1 = List[size_t(i)].Tri1;
            return r;
        },
        true);
    if (!Filled) {
        return false;
    }
    if (Open.load()) {
        for (int i = 0; i < Records; i++) {
            if (List[size_t(i)].Tri1 == -1) {
                tc.BorderVerts.set(Lo(List[size_t(i)].e), true);
                tc.BorderVerts.set(Hi(List[size_t(i)].e), true);
            }
        }
    }
    return true;
}
} // namespace

void TriangulationContext::CreateCollaptor() {
    DisabledTris.clear();
    RemovedVerts.clear();
    auto EmptyRecords = [&] {
        BorderVerts.clear();
        EdgeRecords.reset();
        // About two buckets per edge: most lookups then read one record, not a chain (scans go
        // by record number, so the bucket count changes no result).
        EdgeRecords.hash_size = int(std::min<int64_t>(3 * int64_t(TriCount()) + 10, std::numeric_limits<int>::max()));
    };
    EmptyRecords();
    // Kept between compactions of a run: the mesh only shrinks, and zeroing mapped memory is far
    // cheaper than new pages. Without memory the samplers read the records every time.
    if (TriChoiceCount < TriCount()) {
        TriChoice.reset();
        TriChoiceCount = 0;
        const std::size_t Bytes = sizeof(std::atomic<uint64_t>) * size_t(TriCount());
        if (void *Block = ExMapLarge(Bytes)) {
            TriChoice = decltype(TriChoice)(static_cast<std::atomic<uint64_t> *>(Block), TCLargeRelease{Bytes});
            std::atomic<uint64_t> *const Words = TriChoice.get();
            EachHugeSlice(sizeof(uint64_t) * size_t(TriCount()), [&](std::size_t Off, std::size_t n) {
                std::uninitialized_value_construct_n(Words + Off / sizeof(uint64_t), n / sizeof(uint64_t));
            });
            TriChoiceCount = TriCount();
        }
    } else if (TriCount() > 0) {
        ZeroOnWorkers(TriChoice.get(), sizeof(uint64_t) * size_t(TriCount()));
    }
    const int NV = Points.Count();
    if (VertTrisCount < NV) {
        VertTris.reset();
        VertTrisCount = 0;
        const std::size_t Bytes = sizeof(TCVertexTris) * size_t(NV);
        if (void *Block = ExMapLarge(Bytes)) {
            VertTris = decltype(VertTris)(static_cast<TCVertexTris *>(Block), TCLargeRelease{Bytes});
            VertTrisCount = NV;
        }
    }
    auto EmptyLists = [&] {
        VertexFans = VertTrisCount >= NV;
        if (VertexFans && NV > 0) {
            ZeroOnWorkers(VertTris.get(), sizeof(TCVertexTris) * size_t(NV));
        }
    };
    EmptyLists();
    if (!RecordsByLists(*this)) {
        EmptyRecords();
        EmptyLists();
        RecordsByLookups(*this);
    }
}

namespace {
// A vertex's triangles with their corners, read at once (their reads overlap).
struct NearTris {
    int Count = 0;
    int T[TCVertexTris::Room];
    int C[TCVertexTris::Room][3];
};

// A walk around V from the spoke {V, E}, leaving triangle From, one step at a time: the fans of
// an edge's two ends walk side by side, so the record and triangle reads of one overlap those
// of the other (most of a cost is waiting for them). With Near (V's triangles) a step looks
// there for the other triangle of the spoke instead of in its record: while the records hold
// every triangle of each edge, both are the one alive triangle on {V, E} besides From.
struct FanWalk {
    enum Result { Going, Closed, Open };
    int E, V, From, Start;
    const NearTris *Near;
    int Steps = 0;
    Result State = Going;

    FanWalk(int e, int v, int from, const NearTris *near = nullptr) : E(e), V(v), From(from), Start(e), Near(near) {}

    void Step(TriangulationContext &tc, TCFan &Fan) {
        int t = -1;
        const int *Corners = nullptr;
        if (Near != nullptr) {
            for (int j = 0; j < Near->Count; j++) {
                const int *c = Near->C[j];
                if (Near->T[j] != From && (c[0] == E || c[1] == E || c[2] == E)) {
                    t = Near->T[j];
                    Corners = c;
                    break;
                }
            }
        } else if (const EdgeForCollapse *r = tc.EdgeRecords.get(EdgeOf(V, E))) {
            t = r->Tri0 != -1 && r->Tri0 != From ? r->Tri0 : (r->Tri1 != -1 && r->Tri1 != From ? r->Tri1 : -1);
            Corners = t != -1 ? &tc.Tris[3 * t] : nullptr;
        }
        if (t == -1) {
            State = Open;
            return;
        }
        Fan.Add(t);
        const int Next = ThirdCorner(Corners, V, E);
        if (Next == -1) {
            State = Open;
            return;
        }
        E = Next;
        From = t;
        if (E == Start) {
            State = Closed;
        } else if (++Steps == 20) {
            State = Open;
        }
    }
};

// GetFacesAroundVertex of e's end Ends[i] into Fans[i] (answer in Complete[i]) for i < n (1 or
// 2), the walks of the ends in step with each other.
void FansAround(TriangulationContext &tc, Edge e, const int *Ends, int n, TCFan *Fans, bool *Complete) {
    for (int i = 0; i < n; i++) {
        Fans[i].Clear();
    }
    const bool ByList = tc.VertexFans;
    if (ByList) {
        for (int i = 0; i < n; i++) {
            __builtin_prefetch(&tc.VertTris[Ends[i]]);
        }
    }
    const EdgeForCollapse *r = tc.EdgeRecords.get(e);
    if (r == nullptr) {
        std::fill(Complete, Complete + n, false);
        return;
    }
    const int t1 = r->Tri0 != -1 ? r->Tri0 : r->Tri1;
    const int t2 = r->Tri0 != -1 ? r->Tri1 : -1;
    if (t1 == -1) {
        std::fill(Complete, Complete + n, true);
        return;
    }
    auto OtherEnd = [&](int v) { return Lo(e) == v ? Hi(e) : Lo(e); };
    NearTris Near[2];
    const NearTris *Use[2] = {nullptr, nullptr};
    if (ByList) {
        // All triangle reads of both ends first, then the walks on the copies.
        const TCVertexTris *L[2];
        for (int i = 0; i < n; i++) {
            L[i] = &tc.VertTris[Ends[i]];
            for (int j = 0; j < L[i]->Count && j < TCVertexTris::Room; j++) {
                __builtin_prefetch(&tc.Tris[3 * L[i]->Tris[j]]);
            }
        }
        for (int i = 0; i < n; i++) {
            if (L[i]->Count > TCVertexTris::Room) {
                continue;  // too many triangles to list: this end walks the records
            }
            Near[i].Count = L[i]->Count;
            for (int j = 0; j < L[i]->Count; j++) {
                const int t = L[i]->Tris[j];
                Near[i].T[j] = t;
                for (int c = 0; c < 3; c++) {
                    Near[i].C[j][c] = tc.Tris[3 * t + c];
                }
            }
            Use[i] = &Near[i];
        }
    }
    FanWalk W[2] = {{OtherEnd(Ends[0]), Ends[0], t2, Use[0]}, {OtherEnd(Ends[n - 1]), Ends[n - 1], t2, Use[n - 1]}};
    for (bool Going = true; Going;) {
        Going = false;
        for (int i = 0; i < n; i++) {
            if (W[i].State == FanWalk::Going) {
                W[i].Step(tc, Fans[i]);
                Going = Going || W[i].State == FanWalk::Going;
            }
        }
    }
    for (int i = 0; i < n; i++) {
        if (W[i].State == FanWalk::Closed) {
            Complete[i] = true;
            continue;
        }
        // Both walks reached an open edge when the fan has room left.
        if (t2 != -1) {
            FanWalk Back(OtherEnd(Ends[i]), Ends[i], t1, Use[i]);
            while (Back.State == FanWalk::Going) {
                Back.Step(tc, Fans[i]);
            }
        }
        Complete[i] = Fans[i].Count() < 20;
    }
}
} // namespace

bool TriangulationContext::RunAroundVertex(int e, int v, int From, TCFan &Fan) {
    FanWalk w(e, v, From);
    while (w.State == FanWalk::Going) {
        w.Step(*this, Fan);
    }
    return w.State == FanWalk::Closed;
}

bool TriangulationContext::GetFacesAroundVertex(Edge e, int v, TCFan &Fan) {
    bool Complete = false;
    FansAround(*this, e, &v, 1, &Fan, &Complete);
    return Complete;
}

bool TriangulationContext::GetFacesAroundVertex2(Edge e, int v, TCFan &Fan) {
    Fan.Clear();
    const EdgeForCollapse *r = EdgeRecords.get(e);
    if (r == nullptr) {
        return false;
    }
    const int Other = Lo(e) == v ? Hi(e) : Lo(e);
    int Seed = -1;
    for (int t : {r->Tri0, r->Tri1}) {
        if (t != -1) {
            Fan.Add(t);
            Seed = Seed == -1 ? t : Seed;
        }
    }
    if (Seed == -1) {
        return true;
    }
    // The seed triangle's other edge at v.
    const int Spoke = ThirdCorner(Tris, Seed, v, Other);
    if (Spoke == -1) {
        return false;
    }
    TCFan Rest;
    const bool Complete = GetFacesAroundVertex(EdgeOf(v, Spoke), v, Rest);
    for (int i = 0; i < Rest.Count(); i++) {
        bool Known = false;
        for (int j = 0; j < Fan.Count(); j++) {
            Known = Known || Fan[j] == Rest[i];
        }
        if (!Known) {
            Fan.Add(Rest[i]);
        }
    }
    return Complete;
}

namespace {
// CheckTopoConstraints with the fans it walks: Fans[0] around a, Fans[1] around b, and whether
// each is complete (as GetFacesAroundVertex answers).
int TopoFlags(TriangulationContext &tc, int a, int b, float &costAB, float &costBA, TCFan *Fans, bool *Complete,
              OldNormals *Kept = nullptr) {
    const Edge ab = EdgeOf(a, b);
    const int Ends[2] = {a, b};
    FansAround(tc, ab, Ends, 2, Fans, Complete);
    // The costing below reads every corner's point: fetch them all at once.
    for (int k = 0; k < 2; k++) {
        const TCFan &F = Fans[k];
        for (int i = 0; i < F.Count(); i++) {
            for (int c = 0; c < 3; c++) {
                __builtin_prefetch(&tc.Points[tc.Tris[3 * F[i] + c]]);
            }
        }
    }
    const bool CompleteA = Complete[0], CompleteB = Complete[1];
    LmArray<int, 20> S;
    auto AddOnce = [](LmArray<int, 20> &Set, int v) {
        for (int i = 0; i < Set.Count(); i++) {
            if (Set[i] == v) {
                return;
            }
        }
        Set.Add(v);
    };
    auto In = [](const LmArray<int, 20> &Set, int v) {
        for (int i = 0; i < Set.Count(); i++) {
            if (Set[i] == v) {
                return true;
            }
        }
        return false;
    };
    int Flags = 0;
    for (int Pass = 0; Pass < 2; Pass++) {
        const int Moving = Pass == 0 ? a : b, Onto = Pass == 0 ? b : a;
        float &Cost = Pass == 0 ? costAB : costBA;
        const TCFan &F = Fans[Pass];
        for (int i = 0; i < F.Count(); i++) {
            const int t = F[i];
            int p[3] = {tc.Tris[3 * t], tc.Tris[3 * t + 1], tc.Tris[3 * t + 2]};
            for (int c = 0; c < 3; c++) {
                const int u = p[c], w = p[(c + 1) % 3];
                if ((u == a && w == b) || (u == b && w == a)) {
                    AddOnce(S, p[(c + 2) % 3]);
                }
            }
            int q[3] = {p[0], p[1], p[2]};
            for (int &v : q) {
                v = v == Moving ? Onto : v;
            }
            if (q[0] == q[1] || q[1] == q[2] || q[0] == q[2]) {
                continue;
            }
            // Exact unit vectors here: the fast estimate's length error (up to 0.2 %) would
            // make every turn below about 5 degrees cost the same.
            const auto &P = tc.Points;
            comms::cVec3 Old;
            if (Kept != nullptr && Kept->Tri[t % OldNormals::Slots] == t) {
                Old = Kept->N[t % OldNormals::Slots];
            } else {
                Old = UnitOrZero(CrossV(Sub(P[p[1]], P[p[0]]), Sub(P[p[2]], P[p[0]])));
                if (Kept != nullptr) {
                    Kept->Tri[t % OldNormals::Slots] = t;
                    Kept->N[t % OldNormals::Slots] = Old;
                }
            }
            const comms::cVec3 New = UnitOrZero(CrossV(Sub(P[q[1]], P[q[0]]), Sub(P[q[2]], P[q[0]])));
            const float c = Dot(Old, New);
            if (c < 0) {
                Flags |= 1 << Pass;
            } else {
                const float Turn = float(std::sqrt(std::max(0.0, 1.000001 - double(c))));
                Cost = std::max(Cost, Turn);
            }
        }
    }
    // A truncated fan would leave triangles at the vanishing vertex that the collapse never
    // rewrites: refuse the direction.
    if (!CompleteA) {
        Flags |= 1;
    }
    if (!CompleteB) {
        Flags |= 2;
    }
    AddOnce(S, b);
    AddOnce(S, a);
    LmArray<int, 20> T;
    for (int i = 0; i < Fans[0].Count(); i++) {
        for (int c = 0; c < 3; c++) {
            const int v = tc.Tris[3 * Fans[0][i] + c];
            if (!In(S, v)) {
                AddOnce(T, v);
            }
        }
    }
    for (int i = 0; i < Fans[1].Count(); i++) {
        for (int c = 0; c < 3; c++) {
            const int v = tc.Tris[3 * Fans[1][i] + c];
            if (!In(S, v) && In(T, v)) {
                Flags |= 3;
            }
        }
    }
    return Flags;
}

// The costs CalcCollapseWeights gives e, and the fans of its ends (lo first) with whether each is
// complete.
void EdgeCosts(TriangulationContext &tc, Edge e, float &LoHi, float &HiLo, TCFan *Fans, bool *Complete,
               OldNormals *Kept) {
    float L = Len(Sub(tc.Points[Hi(e)], tc.Points[Lo(e)]));
    if (L == 0) {
        L = 1e-8f;
    }
    float LH = 1e-10f, HL = 1e-10f;
    const int Flags = TopoFlags(tc, Lo(e), Hi(e), LH, HL, Fans, Complete, Kept);
    if (tc.BorderVerts.get(Lo(e)) != tc.BorderVerts.get(Hi(e))) {
        LH = HL = 10000;
    }
    const float s = std::sqrt(L);
    LH *= s;
    HL *= s;
    if (Flags & 1) {
        LH = Refused;
    }
    if (Flags & 2) {
        HL = Refused;
    }
    LoHi = LH;
    HiLo = HL;
}
} // namespace

int TriangulationContext::CheckTopoConstraints(int a, int b, float &costAB, float &costBA) {
    TCFan Fans[2];
    bool Complete[2];
    return TopoFlags(*this, a, b, costAB, costBA, Fans, Complete);
}

void TriangulationContext::CalcCollapseWeights(EdgeForCollapse &r, Edge e) {
    TCFan Fans[2];
    bool Complete[2];
    float LH = 0, HL = 0;
    EdgeCosts(*this, e, LH, HL, Fans, Complete);
    r.CostLoHi = LH;
    r.CostHiLo = HL;
}

comms::cVec3 TriangulationContext::GetFNormal(int i, int j, int k) const {
    return Unit(CrossV(Sub(Points[j], Points[i]), Sub(Points[k], Points[i])));
}

// ---- collapsing

namespace {
// CollapseEdge with the fan of a that GetFacesAroundVertex finds now (F, and whether it is
// complete). F loses the vanishing triangles.
void CollapseFan(TriangulationContext &tc, const EdgeForCollapse &r, int a, int b, TCFan &F, bool Complete) {
    const Edge ab = EdgeOf(a, b);
    const int Tri[2] = {r.Tri0, r.Tri1};
    if (!Complete) {
        tc.VertexFans = false;  // triangles at a outside F may lose their records below
    }
    // Below, every edge of the fan and each edge it gains at b is looked up one after another:
    // fetch all their buckets, then their first records, so that the misses overlap; and the
    // lists of the vanishing triangles' third corners.
    if (tc.VertexFans) {
        for (int t : Tri) {
            if (t != -1) {
                for (int c = 0; c < 3; c++) {
                    __builtin_prefetch(&tc.VertTris[tc.Tris[3 * t + c]]);
                }
            }
        }
    }
    // Each fan triangle fetches the spoke after a, the rim edge and that corner's edge to b: the
    // spoke before a is the next triangle's (a closed fan names each edge once so).
    for (const bool Record : {false, true}) {
        for (int i = 0; i < F.Count(); i++) {
            const int *p = &tc.Tris[3 * F[i]];
            const int c = p[0] == a ? 0 : (p[1] == a ? 1 : 2);
            const int w = p[(c + 1) % 3];
            tc.EdgeRecords.prefetch(EdgeOf(a, w), Record);
            tc.EdgeRecords.prefetch(EdgeOf(w, p[(c + 2) % 3]), Record);
            if (w != b) {
                tc.EdgeRecords.prefetch(EdgeOf(b, w), Record);
            }
        }
    }
    for (int t : Tri) {
        if (t == -1) {
            continue;
        }
        for (int i = 0; i < F.Count(); i++) {
            if (F[i] == t) {
                F.Del(i, 1);
                break;
            }
        }
        const int x = ThirdCorner(tc.Tris, t, Lo(ab), Hi(ab));
        if (x == -1) {
            continue;
        }
        if (EdgeForCollapse *bx = tc.EdgeRecords.get(EdgeOf(b, x))) {
            DetachTriangle(*bx, t);
        }
        tc.EdgeRecords.del(EdgeOf(a, x), 0);
        if (tc.VertexFans && !tc.DisabledTris.get(t)) {
            for (int c = 0; c < 3; c++) {
                ListRemove(tc.VertTris[tc.Tris[3 * t + c]], t);
            }
        }
        tc.DisabledTris.set(t, true);
    }
    tc.EdgeRecords.del(ab, 0);
    for (int i = 0; i < F.Count(); i++) {
        const int t = F[i];
        for (int c = 0; c < 3; c++) {
            if (tc.Tris[3 * t + c] != a) {
                continue;
            }
            for (int k = 1; k <= 2; k++) {
                const int e = tc.Tris[3 * t + (c + k) % 3];
                const Edge ae = EdgeOf(a, e);
                if (EdgeForCollapse *ra = tc.EdgeRecords.get(ae)) {
                    DetachTriangle(*ra, t);
                    if (ra->Tri0 == -1 && ra->Tri1 == -1) {
                        tc.EdgeRecords.del(ae, 0);
                    }
                }
                if (!AttachTriangle(tc.EdgeRecords, EdgeOf(b, e), t)) {
                    tc.VertexFans = false;
                }
            }
            tc.Tris[3 * t + c] = b;
            if (tc.VertexFans && !tc.DisabledTris.get(t)) {
                ListRemove(tc.VertTris[a], t);
                ListAdd(tc.VertTris[b], t);
            }
        }
    }
    tc.RemovedVerts.set(a, true);
    for (int i = 0; i < F.Count(); i++) {
        const int t = F[i];
        Forget(tc, t);
        for (int c = 0; c < 3; c++) {
            if (EdgeForCollapse *re = tc.EdgeRecords.get(EdgeOf(tc.Tris[3 * t + c], tc.Tris[3 * t + (c + 1) % 3]))) {
                re->CostLoHi = 0.0f;
                re->CostHiLo = 0.0f;
                Forget(tc, re->Tri0);
                Forget(tc, re->Tri1);
            }
        }
    }
}

} // namespace

void TriangulationContext::CollapseEdge(const EdgeForCollapse &r, int a, int b) {
    TCFan F;
    const bool Complete = GetFacesAroundVertex(EdgeOf(a, b), a, F);
    CollapseFan(*this, r, a, b, F, Complete);
}

namespace {
// The reads of the round's next candidates start while this one is costed and collapsed: the
// third one's edge bucket and vertex lists, then (one collapse later, when they have arrived)
// its record and the triangles its lists name. Their lines were mostly last written on the
// workers' processors, so a miss costs more than a collapse's own work; the next one's reads
// are asked for again (the round's first candidates, and those skipped as stale, had no time).
void PrefetchCandidates(const TriangulationContext &tc, const ReduxThread::Candidate *Next, int Left) {
    if (Left > 2) {
        const ReduxThread::Candidate &n = Next[2];
        tc.EdgeRecords.prefetch(EdgeOf(n.From, n.To));
        if (tc.VertexFans) {
            __builtin_prefetch(&tc.VertTris[n.From]);
            __builtin_prefetch(&tc.VertTris[n.To]);
        }
        __builtin_prefetch(&tc.Points[n.From]);
        __builtin_prefetch(&tc.Points[n.To]);
    }
    for (int k = 0; k < 2 && k < Left; k++) {
        const ReduxThread::Candidate &n = Next[k];
        tc.EdgeRecords.prefetch(EdgeOf(n.From, n.To), true);
        if (tc.VertexFans) {
            for (const int v : {n.From, n.To}) {
                const TCVertexTris &L = tc.VertTris[v];
                for (int j = 0; j < L.Count && j < TCVertexTris::Room; j++) {
                    __builtin_prefetch(&tc.Tris[3 * L.Tris[j]]);
                }
            }
        }
    }
}
} // namespace

namespace {
// Verdicts on the round's first n candidates from every slot; returns paused.
void JudgeRound(TriangulationContext &tc, int n) {
    Verdicted = n;
    RunChore(tc, Chore::Judge, n);
    ClearTouched();
}
} // namespace

bool TriangulationContext::CollapseSomeEdgeMT() {
    int Fruitless = 0;
    for (int Attempt = 0; Attempt < MaxStale; Attempt++) {
        if (Tried == Pending) {
            Pending = ReduxThread::GetBest(Round);
            Tried = 0;
            if (Pending == 0 || !(Round[0].Cost < Refused)) {
                Pending = 0;
                ReduxThread::Resume();
                if (++Fruitless >= MaxFruitless) {
                    return false;
                }
                continue;
            }
            Fruitless = 0;
            Verdicted = 0;
            if (ReduxThread::NThreads > 1 && Pending > 1) {
                int n = 0;
                while (n < Pending && Round[n].Cost < Refused) {
                    n++;
                }
                JudgeRound(*this, n);
            }
        }
        // Earlier collapses of the round may have changed the candidate: its fresh cost decides.
        const int i = Tried;
        const ReduxThread::Candidate c = Round[Tried++];
        PrefetchCandidates(*this, Round + Tried, Pending - Tried);
        bool Done = false;
        if (c.Cost < Refused) {
            const Edge e = EdgeOf(c.From, c.To);
            if (EdgeForCollapse *r = EdgeRecords.get(e)) {
                const Verdict *v = i < Verdicted && Verdicts[i].Found && Verdicts[i].ByList == VertexFans &&
                                           !WasTouched(c.From) && !WasTouched(c.To)
                                       ? &Verdicts[i]
                                       : nullptr;
                if (v != nullptr) {
                    r->CostLoHi = v->LoHi;
                    r->CostHiLo = v->HiLo;
                } else {
                    CalcCollapseWeights(*r, e);
                }
                Forget(*this, r->Tri0);
                Forget(*this, r->Tri1);
                // Only the sampled direction's fresh cost confirms it: the other direction's
                // could match while this one now folds a triangle over.
                const float Fresh = c.From == Lo(e) ? float(r->CostLoHi) : float(r->CostHiLo);
                if (c.Cost == Fresh && Verdicted > 0) {
                    // The verdicts of the rest hold only away from the fans this one changes.
                    TCFan F;
                    bool Complete = false;
                    if (v != nullptr) {
                        F = v->Fan;
                        Complete = v->Complete;
                    } else {
                        Complete = GetFacesAroundVertex(e, c.From, F);
                    }
                    for (const int t : {r->Tri0, r->Tri1}) {
                        for (int k = 0; k < 3 && t != -1; k++) {
                            Touch(Tris[3 * t + k]);
                        }
                    }
                    for (int j = 0; j < F.Count(); j++) {
                        for (int k = 0; k < 3; k++) {
                            Touch(Tris[3 * F[j] + k]);
                        }
                    }
                    CollapseFan(*this, *r, c.From, c.To, F, Complete);
                    Done = true;
                } else if (c.Cost == Fresh) {
                    CollapseEdge(*r, c.From, c.To);
                    Done = true;
                }
            }
        } else {
            Tried = Pending;  // the rest are dearer still
        }
        if (Tried == Pending) {
            ReduxThread::Resume();
        }
        if (Done) {
            return true;
        }
    }
    return false;
}

void TriangulationContext::ReMesh() {
    EndThreads();
    RemoveDisabled();
    CreateCollaptor();
    StartThreads();
}

void TriangulationContext::RemoveDisabled() {
    VertexFans = false;  // the numbers change; CreateCollaptor lists them again
    DynArray<int, 15> Map;
    if (!Map.Check(Points.Count())) {
        return;
    }
    int n = 0;
    for (int i = 0; i < Points.Count(); i++) {
        if (RemovedVerts.get(i)) {
            Map.Add(-1);
        } else {
            Points[n] = Points[i];
            Map.Add(n++);
        }
    }
    Points.Del(n, Points.Count() - n);
    int m = 0;
    for (int t = 0; t < TriCount(); t++) {
        if (DisabledTris.get(t)) {
            continue;
        }
        int v[3];
        bool Keep = true;
        for (int c = 0; c < 3; c++) {
            const int i = Tris[3 * t + c];
            v[c] = i >= 0 && i < Map.Count() ? Map[i] : -1;
            Keep = Keep && v[c] >= 0;
        }
        if (Keep) {
            for (int c = 0; c < 3; c++) {
                Tris[3 * m + c] = v[c];
            }
            m++;
        }
    }
    Tris.Del(3 * m, Tris.Count() - 3 * m);
    // The marks named triangles and vertices by their old numbers: kept, they would hide
    // triangles of the result from ToRawMesh and picking.
    DisabledTris.clear();
    RemovedVerts.clear();
    BorderVerts.clear();
}

void TriangulationContext::OptimizeTriangulation() {
    hash_context hc;
    while (auto *rec = EdgeRecords.next_key(hc)) {
        const Edge e = rec->key;
        const int lo = Lo(e), hi = Hi(e);
        const int Tri[2] = {rec->value.Tri0, rec->value.Tri1};
        int p = -1, q = -1;
        for (int t : Tri) {
            if (t == -1 || DisabledTris.get(t)) {
                continue;
            }
            for (int c = 0; c < 3; c++) {
                const int u = Tris[3 * t + c], w = Tris[3 * t + (c + 1) % 3], x = Tris[3 * t + (c + 2) % 3];
                if (u == lo && w == hi) {
                    p = x;
                } else if (u == hi && w == lo) {
                    q = x;
                }
            }
        }
        if (p == -1 || q == -1 || p == q) {
            continue;
        }
        if (!(Len(Sub(Points[lo], Points[hi])) > Len(Sub(Points[p], Points[q]))) ||
            EdgeRecords.get(EdgeOf(p, q)) != nullptr) {
            continue;
        }
        const comms::cVec3 N1 = GetFNormal(q, hi, p), N2 = GetFNormal(p, lo, q);
        const comms::cVec3 N3 = GetFNormal(lo, hi, p), N4 = GetFNormal(hi, lo, q);
        const float Flat = std::min({1.0f, Dot(N1, N3), Dot(N1, N4), Dot(N2, N3), Dot(N2, N4)});
        if (!(Flat > 0.99f)) {
            continue;
        }
        for (int t : Tri) {
            for (int c = 0; c < 3; c++) {
                if (EdgeForCollapse *r = EdgeRecords.get(EdgeOf(Tris[3 * t + c], Tris[3 * t + (c + 1) % 3]))) {
                    DetachTriangle(*r, t);
                    r->CostLoHi = 0.0f;
                    r->CostHiLo = 0.0f;
                    Forget(*this, r->Tri0);
                    Forget(*this, r->Tri1);
                }
            }
            Forget(*this, t);
        }
        EdgeRecords.del(e, 0);
        const int New[2][3] = {{q, hi, p}, {p, lo, q}};
        for (int k = 0; k < 2; k++) {
            const int t = Tri[k];
            for (int c = 0; c < 3; c++) {
                if (VertexFans) {
                    ListRemove(VertTris[Tris[3 * t + c]], t);
                }
                Tris[3 * t + c] = New[k][c];
            }
            for (int c = 0; c < 3; c++) {
                if (VertexFans) {
                    ListAdd(VertTris[New[k][c]], t);
                }
                if (!AttachTriangle(EdgeRecords, EdgeOf(New[k][c], New[k][(c + 1) % 3]), t)) {
                    VertexFans = false;
                }
            }
        }
    }
}

// ---- the runs

namespace {
// The share to remove as a fraction, through the box with Ask; 0 when cancelled or nothing.
double AskedFraction(int NT, float Percent, bool Ask) {
    DecParams.CurrentPolycount = NT;
    DecParams.ReductionPercent = Percent;
    float Fraction = Percent;
    if (Ask && !AskDecPercent(Fraction, NT)) {
        return 0;
    }
    return double(DecParams.ReductionPercent) / 100.0;
}

// Moves a big array into huge pages: the samplers read it at random places, and a TLB miss per
// read costs about as much as the read. Its elements stay; a block already in huge pages (they
// start on a huge page boundary, heap blocks hardly ever do) or no memory leaves it where it is.
template <class T> void OntoHugePages(DynArray<T, 15> &a) {
    const std::uintptr_t At = reinterpret_cast<std::uintptr_t>(a.ToPtr());
    if (sizeof(T) * size_t(a.Count()) < ExHugePage || (At & (ExHugePage - 1)) == 0) {
        return;
    }
    DynArray<T, 15> Large;
    if (!Large.CheckLarge(a.Count())) {
        return;
    }
    // Copied a huge page at a time on the workers: the fresh pages fault side by side.
    unsigned char *const To = reinterpret_cast<unsigned char *>(Large.AddUnset(a.Count()));
    const unsigned char *const From = reinterpret_cast<const unsigned char *>(a.ToPtr());
    const std::size_t Bytes = sizeof(T) * size_t(a.Count());
    EachHugeSlice(Bytes, [&](std::size_t Off, std::size_t n) { std::memcpy(To + Off, From + Off, n); });
    a.Swap(Large);
}
} // namespace

float TriangulationContext::CollapsePercent2(float Percent, bool Ask) {
    const int NT = TriCount();
    const double f = AskedFraction(NT, Percent, Ask);
    if (f == 0) {
        return 0;
    }
    OntoHugePages(Tris);
    OntoHugePages(Points);
    CreateCollaptor();
    comms::cMath::Randomize(171);
    int n = NT / 2;
    const int Target = int(double(n) * f);
    const int nStart = n;
    int d = n;
    StartThreads();
    const auto Start = std::chrono::steady_clock::now();
    for (int k = 0; k < Target; k++) {
        if (!CollapseSomeEdgeMT()) {
            break;  // nothing collapsible is left
        }
        if (k % 8192 == 1) {
            Progress(k, Target, nStart / 500, n / 500);
        }
        if (k % 1024 == 1 && cVoxelMesh_Services::EscapeDown()) {
            break;
        }
        if (n > 0 && d / n > 3) {
            ReMesh();
            d = n;
        }
        n--;
    }
    EndThreads();
    comms::CoreLog("Simp: %d ms",
                   int(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count()));
    OptimizeTriangulation();
    OptimizeTriangulation();
    RemoveDisabled();
    return DecParams.ReductionPercent;
}

float TriangulationContext::CollapsePercent(float Percent, bool Ask) {
    const int NT = TriCount();
    const double f = AskedFraction(NT, Percent, Ask);
    if (f == 0) {
        return 0;
    }
    const auto Start = std::chrono::steady_clock::now();
    HalfEdgeMesh *m = new (std::nothrow) HalfEdgeMesh;
    if (m == nullptr || !m->CreateFromTC(*this)) {
        comms::CoreError("Out of memory for the reduction of %d triangles", NT);
        delete m;
        return 0;
    }
    comms::cMath::Randomize(171);
    const int n = NT / 2;
    const int Target = int(double(n) * f);
    Clear();
    for (int k = 0; k < Target; k++) {
        m->CollapseSomething();
        if (k % 8192 == 1) {
            Progress(k, Target, n / 500, (n - k) / 500);
        }
        if (k % 1024 == 1 && cVoxelMesh_Services::EscapeDown()) {
            break;
        }
    }
    comms::CoreLog("Simp: %d ms",
                   int(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count()));
    m->ExtractMesh(this, true);
    delete m;
    return DecParams.ReductionPercent;
}

// ---- variants without a caller

bool TriangulationContext::FindEdgeToCollapse(int &From, int &To, int Samples) {
    From = To = -1;
    const int T = TriCount();
    float Best = Refused;
    if (T == 0) {
        return false;
    }
    for (int s = 0; s < Samples; s++) {
        int t = comms::cMath::Rand(0, T - 1);
        int Draws = 0;
        while (DisabledTris.get(t) && ++Draws < MaxDraws) {
            t = comms::cMath::Rand(0, T - 1);
        }
        if (DisabledTris.get(t)) {
            return false;  // (almost) every triangle is disabled
        }
        for (int c = 0; c < 3; c++) {
            const Edge e = EdgeOf(Tris[3 * t + c], Tris[3 * t + (c + 1) % 3]);
            EdgeForCollapse *r = EdgeRecords.get(e);
            if (r == nullptr) {
                continue;
            }
            if (float(r->CostLoHi) == 0) {
                CalcCollapseWeights(*r, e);
            }
            KeepCheaper(*r, e, Best, From, To);
        }
    }
    return From != -1;
}

bool TriangulationContext::CollapseSomeEdge() {
    const int T = TriCount();
    if (T == 0) {
        return false;
    }
    for (int Attempt = 0; Attempt < MaxStale; Attempt++) {
        int Sampled = 0, Computed = 0, Draws = 0;
        float Best = Refused;
        int From = -1, To = -1;
        while (Sampled < 30 && Computed < 10) {
            const int t = comms::cMath::Rand(0, T - 1);
            if (DisabledTris.get(t)) {
                if (++Draws >= MaxDraws * 30) {
                    break;  // every triangle may be disabled
                }
                continue;
            }
            Sampled++;
            for (int c = 0; c < 3; c++) {
                const Edge e = EdgeOf(Tris[3 * t + c], Tris[3 * t + (c + 1) % 3]);
                EdgeForCollapse *r = EdgeRecords.get(e);
                if (r == nullptr) {
                    continue;
                }
                if (float(r->CostLoHi) == 0) {
                    CalcCollapseWeights(*r, e);
                    Computed++;
                }
                KeepCheaper(*r, e, Best, From, To);
            }
        }
        if (From == -1) {
            return false;
        }
        const Edge e = EdgeOf(From, To);
        EdgeForCollapse *r = EdgeRecords.get(e);
        if (r == nullptr) {
            continue;
        }
        const float OldLH = r->CostLoHi, OldHL = r->CostHiLo;
        CalcCollapseWeights(*r, e);
        if (float(r->CostLoHi) == OldLH && float(r->CostHiLo) == OldHL) {
            CollapseEdge(*r, From, To);
            return true;
        }
    }
    return false;
}

void TriangulationContext::InitialEstimation() {
    hash_context hc;
    while (auto *r = EdgeRecords.next_key(hc)) {
        if (float(r->value.CostLoHi) == 0) {
            CalcCollapseWeights(r->value, r->key);
            AddToQueue(r->value, r->key);
        }
    }
}

void TriangulationContext::AddToQueue() {
    const int T = TriCount();
    if (T == 0) {
        return;
    }
    int t = -1;
    for (int Draw = 0; Draw < MaxDraws; Draw++) {
        t = comms::cMath::Rand(0, T - 1);
        if (!DisabledTris.get(t)) {
            break;
        }
    }
    if (DisabledTris.get(t)) {
        return;
    }
    for (int c = 0; c < 3; c++) {
        const Edge e = EdgeOf(Tris[3 * t + c], Tris[3 * t + (c + 1) % 3]);
        if (EdgeForCollapse *r = EdgeRecords.get(e)) {
            if (float(r->CostLoHi) == 0) {
                CalcCollapseWeights(*r, e);
                AddToQueue(*r, e);
            }
        }
    }
}

void TriangulationContext::AddToQueue(EdgeForCollapse &r, Edge e) {
    if (r.CostLoHi > 0 && r.CostHiLo > 0) {
        AddToQueue(Lo(e), Hi(e), r.CostLoHi);
    }
}

void TriangulationContext::AddToQueue(int From, int To, float Cost) {
    const int b = CollaptQueue::GetIByCost(Cost);
    QueueMin = std::min(QueueMin, b);
    CostQueue.add_quick(b, CollaptQueue{From, To, Cost});
}

bool TriangulationContext::GetFromQueue() {
    if (CostQueue.elem_count() == 0) {
        return false;
    }
    CollaptQueue *q = nullptr;
    while ((q = CostQueue.get(QueueMin)) == nullptr) {
        QueueMin++;
    }
    const CollaptQueue Entry = *q;
    CostQueue.del(QueueMin, 0);
    const Edge e = EdgeOf(Entry.From, Entry.To);
    EdgeForCollapse *r = EdgeRecords.get(e);
    if (r == nullptr) {
        return false;
    }
    CalcCollapseWeights(*r, e);
    if (Entry.Cost != float(r->CostLoHi) && Entry.Cost != float(r->CostHiLo)) {
        AddToQueue(*r, e);
        return false;
    }
    // A refused direction is never collapsed, whatever the queue held.
    const float Fresh = Entry.From == Lo(e) ? float(r->CostLoHi) : float(r->CostHiLo);
    if (!(Fresh < Refused)) {
        return false;
    }
    CollapseEdge(*r, Entry.From, Entry.To);
    return true;
}

bool TriangulationContext::CheckEFC(Edge e) {
    const EdgeForCollapse *r = EdgeRecords.get(e);
    if (r == nullptr) {
        return true;
    }
    for (int t : {r->Tri0, r->Tri1}) {
        if (t == -1) {
            continue;
        }
        bool Has = false;
        for (int c = 0; c < 3; c++) {
            Has = Has || Tris[3 * t + c] == Lo(e) || Tris[3 * t + c] == Hi(e);
        }
        if (!Has) {
            return false;
        }
    }
    return true;
}

float TriangulationContext::GetTriQuality(int t, int Replace, int By) {
    int v[3];
    for (int c = 0; c < 3; c++) {
        v[c] = Tris[3 * t + c] == Replace && Replace != -1 ? By : Tris[3 * t + c];
    }
    if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2]) {
        return 1;
    }
    float Q = 1;
    for (int c = 0; c < 3; c++) {
        const comms::cVec3 a = Sub(Points[v[(c + 1) % 3]], Points[v[c]]), b = Sub(Points[v[(c + 2) % 3]], Points[v[c]]);
        const float la = Len(a), lb = Len(b);
        if (!(la > 0 && lb > 0)) {
            return 1;
        }
        Q = std::min(Q, 1 - Dot(a, b) / (la * lb));
    }
    return Q;
}

std::pair<float, float> TriangulationContext::GetMinQualityChangeNearEdge(Edge e, int v, int Replace, int By) {
    TCFan F;
    GetFacesAroundVertex(e, v, F);
    float Now = 1, After = 1;
    for (int i = 0; i < F.Count(); i++) {
        Now = std::min(Now, GetTriQuality(F[i], -1, -1));
        After = std::min(After, GetTriQuality(F[i], Replace, By));
    }
    return {Now + 0.05f, After + 0.05f};
}
