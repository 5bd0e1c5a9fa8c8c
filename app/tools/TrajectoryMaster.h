// TrajectoryMaster: a stroke segment turned into discrete brush dabs before anything is
// changed. Create builds the dabs of the stroke applicator's current segment (spacing carried
// between segments in SurfaceModificator::StartSp); ApplySymm mirrors the query copy for one
// symmetry copy; the queries answer, for a 3D point, what the pen does there: paint weights
// (Get, GetA) and sculpt targets and displacements (GetClay ... GetDispSharpVox).
//
// Threads: Create, ApplySymm and Clear run on the main thread between point-callback passes.
// The queries only read the lists and the pen state and keep every scratch value on the
// caller's stack, so face workers and voxel loops may call them at the same time while nothing
// changes the trajectory. They allocate nothing.
//
// The global TMaster serves every stroke; callers may build private instances.
#pragma once

#include "comms/core/cList.h"
#include "comms/core/cVec3.h"
#include "comms/core/cVec4.h"

struct AABoundBox;
class BasicPenShape;

// One dab, a plain record copied by value.
struct TrElement {
    float RadiusSq;
    float Radius;        // world units; object units after the voxel conversion
    float Pressure;      // never negative
    float AlongStroke;   // distance from the stroke start in mean radii
    float DepthFactor;   // depth jitter, shape modulator and extra pressure
    float OpacityFactor; // opacity jitter and extra pressure
    float RadiusSlope;   // relative radius change per unit length, within [-0.1, 0.1]
    float Order;         // sub-step index / 10000: tie-break of the query order
    comms::cVec4 Color;  // pen colour of the dab, w always 1
    comms::cVec3 Pos;
    comms::cVec3 Normal;   // unit
    comms::cVec3 Tangent;  // shape frame, unit, perpendicular to Normal
    comms::cVec3 Binormal; // shape frame, unit, perpendicular to Normal and Tangent
    comms::cVec3 Dir;      // unit stroke direction; zero when the stroke has none here
    comms::cVec3 Side;     // unit, across the stroke
    BasicPenShape *Shape;  // not owned
    float ShapeMip;
    float StripMip;
};

// The query order: ascending Pressure + Order (qsort style: -1, 0, 1).
int CompareTE(const TrElement *a, const TrElement *b);

class TrajectoryMaster {
public:
    TrajectoryMaster() = default;
    TrajectoryMaster(const TrajectoryMaster &) = delete;
    TrajectoryMaster &operator=(const TrajectoryMaster &) = delete;

    // Builds Elements (and with MakeQueryCopy the query list) for the stroke applicator's
    // current segment. CubicReady: the segment's curve is prepared already (the replay applier);
    // Spacing: dab spacing in mean radii unless the shape sets its own; ForceLast: one dab at
    // the segment end when none would be emitted otherwise. Main thread.
    void Create(bool CubicReady, bool MakeQueryCopy, float Spacing, bool ForceLast);
    // Rebuilds the query list of the last Create mirrored by SurfaceModificator::SymmMul
    // through GeneralPen::SymmCenter. Each copy starts from the unmirrored list, so the copies
    // do not compose. Elements is not touched.
    void ApplySymm();
    // Empties both lists (storage kept) and clears Started.
    void Clear();
    // Whether a dab of the query list may touch the box; false for an empty list.
    bool IntersectsWith(const AABoundBox &Box) const;

    // ---- paint weights. Paint is (colour xyz, opacity w); Channels is (depth, specular, erase,
    // untouched). Both are updated in place; a point no dab covers leaves them as they were.
    // With SelectionActive the answer is (1, 1, 1, 1) and (1, 1, 0, 0).
    // Get blends the dabs like layers (segments in segment mode); GetA adds them up.
    void Get(const comms::cVec3 &P, comms::cVec4 &Paint, comms::cVec4 &Channels) const;
    void GetA(const comms::cVec3 &P, comms::cVec4 &Paint, comms::cVec4 &Channels) const;
    // Get for Count points at once, dab by dab over the points: every Paint[i], Channels[i]
    // ends as Get(P[i], Paint[i], Channels[i]) leaves it, to the bit. Plain radial shapes are
    // resolved once per dab and, without focal shift or strip, worked Lanes points at a time;
    // other shapes are asked as Get asks them.
    void GetRun(const comms::cVec3 *P, int Count, comms::cVec4 *Paint, comms::cVec4 *Channels) const;
    // How many points GetRun's plain radial dabs take at once: 8 where the processor has AVX,
    // else 4 (1 without SSE). Tests lower it to cover the narrower form; set it only while no
    // query runs.
    static int Lanes;

    // While one lives, Get answers its own thread's asks from answers found for a run of
    // points at once: the face workers arm one per run of texels (Arm), then name each texel
    // (At) before its kernel runs. The first ask of an armed run has Gather write the places
    // and starting paint of its points and answers them all (a kernel that never asks costs
    // nothing). An ask whose place or starting paint differs from what was gathered, another
    // trajectory or a changed list are answered as without it. Lives on the stack of the
    // thread that made it.
    class PreparedRun {
    public:
        static constexpr int Most = 256;
        using GatherFn = void (*)(PreparedRun &Run, const void *Context);
        explicit PreparedRun(const TrajectoryMaster &T);
        ~PreparedRun();
        PreparedRun(const PreparedRun &) = delete;
        PreparedRun &operator=(const PreparedRun &) = delete;
        // Gather fills Places, StartPaint and StartChannels of the Count <= Most points.
        comms::cVec3 Places[Most];
        comms::cVec4 StartPaint[Most], StartChannels[Most];
        void Arm(int Count, GatherFn Gather, const void *Context);
        // Answers the Count points whose places and starting paint are written now.
        void Fill(int Count);
        // The point whose kernel runs next; -1: none.
        void At(int i) { m_At = i >= 0 && i < m_Count ? i : -1; }

    private:
        friend class TrajectoryMaster;
        const TrajectoryMaster *m_Master;
        const TrElement *m_List = nullptr;
        int m_ListCount = -1;
        int m_Count = 0;
        int m_At = -1;
        GatherFn m_Gather = nullptr; // armed, not gathered yet
        const void *m_Context = nullptr;
        comms::cVec4 m_Paint[Most], m_Channels[Most];
        PreparedRun *m_Outer;
    };

    // ---- sculpt targets: Target (accumulated position xyz, weight w) is updated in place,
    // Normal is overwritten (zero when no dab counts); k is the signed depth.
    void GetClay(const comms::cVec3 &P, comms::cVec4 &Target, comms::cVec3 &Normal, float k) const;
    void GetClayMud(const comms::cVec3 &P, comms::cVec4 &Target, comms::cVec3 &Normal, float k) const;
    void GetClayClaw(const comms::cVec3 &P, comms::cVec4 &Target, comms::cVec3 &Normal, float k) const;
    void GetClayTube(const comms::cVec3 &P, comms::cVec4 &Target, comms::cVec3 &Normal, float k) const;
    void GetPlane(const comms::cVec3 &P, comms::cVec4 &Target, comms::cVec3 &Normal, float k) const;

    // ---- displacements along the dab normals
    comms::cVec3 GetDispA(const comms::cVec3 &P) const;
    comms::cVec3 GetDispVoxA(const comms::cVec3 &P) const;
    comms::cVec3 GetDisp(const comms::cVec3 &P, comms::cVec3 V) const;
    float GetDispScalar(const comms::cVec3 &P, float s) const;
    // Segment profiles: consecutive query dabs as capsules.
    comms::cVec3 GetDispSharp(const comms::cVec3 &P) const;
    comms::cVec3 GetDispSharp2(const comms::cVec3 &P, comms::cVec3 V) const;
    float GetDispScalarSharp(const comms::cVec3 &P) const;
    comms::cVec3 GetDispSharpVox(const comms::cVec3 &P) const;

    // The dabs that may cover a point, in query order: a view into the query list through the
    // cell index, or every dab when there is no index for the list as it is.
    struct Candidates {
        const TrElement *Dabs;
        const int *Index; // null: every dab
        int Count;
        const TrElement &operator[](int j) const { return Index != nullptr ? Dabs[Index[j]] : Dabs[j]; }
    };
    Candidates Near(const comms::cVec3 &P) const;
    // While one lives, Near answers its own thread's points inside the box [Lo, Hi] from the
    // dabs of the query list whose boxes meet it, found once: the face workers hold one over
    // the texels of a face or chunk. Points outside the box, another trajectory or a changed
    // list are answered as without it. Lives on the stack of the thread that made it.
    class RunHint {
    public:
        RunHint(const TrajectoryMaster &T, const comms::cVec3 &Lo, const comms::cVec3 &Hi);
        ~RunHint();
        RunHint(const RunHint &) = delete;
        RunHint &operator=(const RunHint &) = delete;

    private:
        friend class TrajectoryMaster;
        static constexpr int Most = 64; // more dabs than this near the box: no hint
        const TrajectoryMaster *m_Master;
        const TrElement *m_List;
        int m_ListCount;
        comms::cVec3 m_Lo, m_Hi;
        int m_Count = -1; // -1: not usable
        int m_Items[Most];
        const RunHint *m_Outer;
    };
    // Rebuilds the cell index of QueryElements that the dab-by-dab queries read. Create and
    // ApplySymm call it; a caller that fills QueryElements itself calls it afterwards (a list
    // whose size or storage changed since is read whole). Main thread.
    void Reindex();

    float StripAspect = 1.0f;
    comms::cList<TrElement> Elements;      // the dabs of the last Create, in stroke order
    comms::cList<TrElement> QueryElements; // what the queries read
    unsigned char SelectionActive = 0;     // set by SurfaceModificator::Set
    unsigned char Started = 0;             // the last Create emitted a dab
    unsigned char SegmentMode = 0;         // the active tool supports the sharp shape

private:
    // The sorted, unmirrored query list of the last Create, from which ApplySymm starts.
    comms::cList<TrElement> BaseQuery;
    // Cells of GridCell units from GridOrigin; each lists, ascending, the dabs whose box
    // overlaps it (CellStart holds one more entry than there are cells).
    comms::cVec3 GridOrigin;
    float GridInv = 0.0f;
    int GridN[3] = {0, 0, 0};
    comms::cList<int> CellStart, CellItems;
    const TrElement *IndexedList = nullptr;
    int IndexedCount = -1;
};

extern TrajectoryMaster TMaster;
// The colour kept along the stroke; zero between strokes.
extern comms::cVec4 fcolor0;

// a := a without its n component, normalised; b := b without its n and a components,
// normalised when longer than 0.01, else a x n normalised.
void GrammShmidt3(const comms::cVec3 &n, comms::cVec3 &a, comms::cVec3 &b);
// The clay envelopes over stroke coordinates (a along, b across): ridges across the stroke,
// and a wavy band whose phase c the caller varies per point.
float getctw1(float a, float b);
float getctw3(float a, float b, float c);
