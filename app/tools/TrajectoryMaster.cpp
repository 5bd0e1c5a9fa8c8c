// The stroke trajectory: dabs from the stroke applicator's segment, the snap pass onto the paint
// mesh, the voxel conversion and the symmetry copies of the query list.
#include "app/tools/TrajectoryMaster.h"

#include "app/core/AABoundBox.h"
#include "app/core/PackedColor.h"
#include "app/layers/TexelQueries.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/ToolServices.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"
#include "comms/core/cMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using comms::cVec3;
using comms::cVec4;
using SM = SurfaceModificator;

// Turns the applicator's current segment into a list of dabs and indexes a second list of them for
// the point queries. Create walks the segment's curve in small sub-steps, keeps the unspent
// spacing in SM::StartSp for the next call, then snaps the dabs, converts them to object space and
// squares up their frames. ApplySymm starts again from the base list that Create leaves, so Create
// has to run first. Clear, Create and ApplySymm each end with Reindex, because the grid it builds
// describes one exact state of QueryElements. Near reads that grid, unless a RunHint on the
// calling thread already knows the answer.
TrajectoryMaster TMaster;
// Create reads a w of 0 as "no colour kept yet" and then takes the colour of the next dab it
// emits.
cVec4 fcolor0(0.0f, 0.0f, 0.0f, 0.0f);

// The sum is compared, so Order can outweigh a tiny pressure difference: 0.5000 at step 3 gives
// 0.5003 and sorts after 0.5001 at step 1, which gives 0.5002.
int CompareTE(const TrElement *a, const TrElement *b) {
    const float ka = a->Pressure + a->Order, kb = b->Pressure + b->Order;
    return ka > kb ? 1 : (ka < kb ? -1 : 0);
}

// The order matters: a must be finished before b is projected against it. With n = (0,0,1), a =
// (1,0,0.5) becomes (1,0,0); b = (2,0,1) then has nothing left, so it is replaced by a x n =
// (0,-1,0).
void GrammShmidt3(const cVec3 &n, cVec3 &a, cVec3 &b) {
    GrammShmidt(a, n);
    a.Normalize();
    GrammShmidt(b, n);
    GrammShmidt(b, a);
    if (b.Length() > 0.01f) {
        b.Normalize();
    } else {
        b = cVec3::Normalize(cVec3::Cross(a, n));
    }
}

namespace {

// Callers scale the result by 16384 or 32767, so changing this range means changing their divisors
// too.
int Draw() { return comms::cMath::Rand(0, 32768); }

// A not-a-number v fails both comparisons and comes back unchanged.
float Clamp(float v, float Lo, float Hi) { return v < Lo ? Lo : (v > Hi ? Hi : v); }

// The dab's colour from the pen colours, as ColorUsage says; w is 1.
cVec4 DabColor() {
    // White is neutral in the paint queries, which multiply the shape's colour by the dab's. No
    // random draw is spent here.
    if (GeneralPen::EnableColor == 0) {
        return cVec4(1, 1, 1, 1);
    }
    cVec4 c = GeneralPen::Color;
    // Mode 1 picks one of the two colours whole: a draw of 0 to 16383 takes Color2, a higher one
    // keeps Color.
    if (GeneralPen::ColorUsage == 1) {
        if (Draw() <= 16383) {
            c = GeneralPen::Color2;
        }
    } else if (GeneralPen::ColorUsage == 2) {
        // Mode 2 mixes with a single draw, so the channels stay in step: 8192 gives a = 0.25, a
        // quarter of Color and three quarters of Color2.
        const float a = float(Draw()) / 32767.0f;
        c = GeneralPen::Color * a + GeneralPen::Color2 * (1.0f - a);
    }
    // Get multiplies the shape weight by this w, so a pen alpha left here would thin the paint.
    c.w = 1.0f;
    return c;
}

// Hue, brightness and saturation jitter, one draw per jitter that is not 0, in that order.
void JitterColor(const BasicPenShape &Shape, cVec4 &c) {
    // Leaving early keeps an unjittered colour out of the HSV round trip and its rounding.
    if (Shape.HueJitter == 0.0f && Shape.BrightJitter == 0.0f && Shape.SaturationJitter == 0.0f) {
        return;
    }
    toHSV(c); // x hue, y saturation, z value
    if (Shape.HueJitter != 0.0f) {
        // The hue shift is in the units of x and is not clamped: a draw of 24576 adds half of
        // HueJitter.
        c.x += float(Draw() - 16384) * Shape.HueJitter / 16384.0f;
    }
    if (Shape.BrightJitter != 0.0f) {
        // BrightJitter is a percentage: 20 with a draw of 0 takes 0.2 off the value.
        c.z = Clamp(c.z + float(Draw() - 16384) * Shape.BrightJitter / 16384.0f / 100.0f, 0.0f, 1.0f);
    }
    if (Shape.SaturationJitter != 0.0f) {
        c.y = Clamp(c.y + float(Draw() - 16384) * Shape.SaturationJitter / 16384.0f / 100.0f, 0.0f, 1.0f);
    }
    toRGB(c);
}

float MipFor(BasicPenShape *Shape, float MipBase, float Radius) {
    if (Shape == nullptr) {
        return 0.0f;
    }
    const float S = Shape->GetPictureSize().x;
    if (!(S > 0.0f)) {
        return 0.0f;
    }
    const float m = std::log2(S * MipBase / (2.0f * Radius)) - 0.25f;
    return m > 0.0f ? m : 0.0f;
}

// The cast of dab q onto the paint mesh along the view; false when it misses.
bool Cast(const TrElement &E, cVec3 &Hit) {
    // Face starts with a value used here as "no face"; finding it unchanged after the cast is the
    // miss test.
    unsigned int Face = unsigned(-100);
    Hit = PMS.PutPointOnSurface(E.Pos, SM::ViewDir, Face, nullptr, false, false, false);
    return Face != unsigned(-100);
}

// Radius 0 is only a mark. The dab stays in the list until the end of SnapToSurface, since the
// recorded indices count on unchanged positions.
void Drop(TrElement &E) { E.Radius = E.RadiusSq = 0.0f; }

// Moves the dabs onto the surface; a dab the walk skipped moves by the blend of its neighbours'
// offsets, a dab that cannot be placed gets radius 0.
void SnapToSurface(comms::cList<TrElement> &E) {
    const int Count = E.Count();
    // m is the number of dabs passed over after a hit: 20 dabs give 5, 56 give 7, 200 give 8.
    // Fewer casts are made that way, and the gaps are filled by blending.
    int m = Count / 8;
    if (m <= 4) {
        m = 5;
    } else if (m > 8) {
        m = 8;
    }
    // Index and Offset run in parallel: the dab that was hit and how far the hit moved it.
    comms::cList<int> Index;
    comms::cList<cVec3> Offset;
    bool Any = false;
    auto Record = [&](int q, const cVec3 &Hit) {
        Index.Add(q);
        Offset.Add(Hit - E[q].Pos);
        E[q].Pos = Hit;
        Any = true;
    };
    int Last = -1;
    for (int j = 0; j < Count; j++) {
        cVec3 Hit;
        if (Cast(E[j], Hit)) {
            Record(j, Hit);
            Last = j;
            if (j != Count - 1) {
                // The loop's own increment adds one more, so with 20 dabs the casts go to 0, 6, 12
                // and 18. From 18 the step would pass the end, so j stays put and dab 19 is cast
                // next.
                j = j + m < Count - 1 ? j + m : Count - 2;
            }
        } else if (Last < 0) {
            // There is no earlier hit to search back to, so this dab is given up alone and the
            // next one is tried.
            Drop(E[j]);
        } else {
            // The surface ended somewhere between the last hit and j. Walking backwards finds the
            // last dab still on it and drops the ones that miss on the way.
            bool Found = false;
            for (int q = j - 1; q > Last; q--) {
                if (Cast(E[q], Hit)) {
                    Record(q, Hit);
                    // The loop resumes right behind the dab just found.
                    j = q;
                    Found = true;
                    break;
                }
                Drop(E[q]);
            }
            if (!Found) {
                Drop(E[j]);
            }
            // After a miss the walk goes dab by dab until something is hit again.
            Last = -1;
        }
    }
    for (int k = 0; k + 1 < Index.Count(); k++) {
        const int a = Index[k], b = Index[k + 1];
        for (int c = 1; a < b && c < b - a; c++) {
            // Linear blend by distance in the list: between hits 0 and 6, dab 2 moves by 4/6 of
            // the first offset and 2/6 of the second. Dropped dabs in between move too, and the
            // direction pass below reads their places.
            E[a + c].Pos += (Offset[k] * float(b - a - c) + Offset[k + 1] * float(c)) / float(b - a);
        }
    }
    // Snapping bent the path, so directions are taken anew from the previous dab's place; the
    // first dab borrows the second's. Here the normal is made square to the direction, not the
    // other way round as in Create.
    if (Any && Count > 1) {
        for (int q = 0; q < Count; q++) {
            const int p = q == 0 ? 1 : q;
            E[q].Dir = cVec3::Normalize(E[p].Pos - E[p - 1].Pos);
            GrammShmidt(E[q].Normal, E[q].Dir);
            E[q].Normal.Normalize();
        }
    }
    // Compacts in place and in order. This has to follow the direction pass, which reads
    // neighbours by their old positions.
    int Kept = 0;
    for (int q = 0; q < Count; q++) {
        if (E[q].Radius != 0.0f) {
            E[Kept++] = E[q];
        }
    }
    if (Kept < Count) {
        E.RemoveAt(Kept, Count - Kept);
    }
}

} // namespace

void TrajectoryMaster::Clear() {
    Elements.Clear();
    QueryElements.Clear();
    BaseQuery.Clear();
    Started = 0;
    Reindex();
}

void TrajectoryMaster::Reindex() {
    // The index counts as absent until the last two lines of this method set both fields, so each
    // early return leaves Near reading the whole list.
    IndexedList = nullptr;
    IndexedCount = -1;
    CellStart.Clear();
    CellItems.Clear();
    const int n = QueryElements.Count();
    if (n == 0) {
        return;
    }
    // Boxes a little larger than the dabs, so that rounding never drops a dab that covers a point.
    auto Reach = [](const TrElement &E) { return E.Radius * 1.001f + 1e-6f; };
    cVec3 Lo(3.0e38f, 3.0e38f, 3.0e38f), Hi(-3.0e38f, -3.0e38f, -3.0e38f);
    float Cell = 0.0f;
    for (const TrElement &E : QueryElements) {
        const float r = Reach(E);
        // Written as negated comparisons so that not-a-number values are caught as well as huge
        // ones.
        if (!(r < 1e30f) || !(std::fabs(E.Pos.x) + std::fabs(E.Pos.y) + std::fabs(E.Pos.z) < 1e30f)) {
            return; // a list with odd dabs is read whole
        }
        Lo = cVec3(std::fmin(Lo.x, E.Pos.x - r), std::fmin(Lo.y, E.Pos.y - r), std::fmin(Lo.z, E.Pos.z - r));
        Hi = cVec3(std::fmax(Hi.x, E.Pos.x + r), std::fmax(Hi.y, E.Pos.y + r), std::fmax(Hi.z, E.Pos.z + r));
        // With the largest reach as cell size, a dab's box is at most two cells wide on each axis,
        // which keeps the lists short.
        Cell = std::fmax(Cell, r);
    }
    const cVec3 Ext = Hi - Lo;
    auto Cells = [&](float c) {
        // Counted in double, because the product for a tiny cell and a long stroke could overflow
        // an int before the limit is tested.
        double t = 1.0;
        for (float e : {Ext.x, Ext.y, Ext.z}) {
            t *= std::floor(double(e) / double(c)) + 1.0;
        }
        return t;
    };
    // Caps the grid's memory. Doubling the cell cuts the count up to eightfold: 100 cells a side
    // (1,000,000) become 50 (125,000), then 25 (15,625).
    while (Cells(Cell) > 65536.0) {
        Cell *= 2.0f;
    }
    GridOrigin = Lo;
    GridInv = 1.0f / Cell;
    GridN[0] = int(Ext.x * GridInv) + 1;
    GridN[1] = int(Ext.y * GridInv) + 1;
    GridN[2] = int(Ext.z * GridInv) + 1;
    const int Total = GridN[0] * GridN[1] * GridN[2];
    // Relies on x, y and z lying next to each other in the vector. The clamps catch rounding at
    // the grid's outer faces.
    auto Range = [&](const TrElement &E, int Axis, int &a, int &b) {
        const float r = Reach(E);
        const float p = (&E.Pos.x)[Axis], o = (&GridOrigin.x)[Axis];
        a = std::max(0, int(std::floor((p - r - o) * GridInv)));
        b = std::min(GridN[Axis] - 1, int(std::floor((p + r - o) * GridInv)));
    };
    auto ForCells = [&](const TrElement &E, auto &&Fn) {
        int a[3], b[3];
        for (int k = 0; k < 3; k++) {
            Range(E, k, a[k], b[k]);
        }
        for (int z = a[2]; z <= b[2]; z++) {
            for (int y = a[1]; y <= b[1]; y++) {
                for (int x = a[0]; x <= b[0]; x++) {
                    Fn((z * GridN[1] + y) * GridN[0] + x);
                }
            }
        }
    };
    CellStart.SetCount(Total + 1, 0);
    if (CellStart.Count() != Total + 1) {
        return;
    }
    // First pass of a counting sort. Counts go one place up, so that the running sum below turns
    // them into starts: counts 2, 0, 3 are held as 0, 2, 0, 3 and become 0, 2, 2, 5.
    for (const TrElement &E : QueryElements) {
        ForCells(E, [&](int c) { CellStart[c + 1]++; });
    }
    for (int c = 0; c < Total; c++) {
        CellStart[c + 1] += CellStart[c];
    }
    CellItems.SetCount(CellStart[Total], 0);
    // A moving copy of the starts: the second pass advances it, while CellStart must keep the
    // originals for Near.
    comms::cList<int> Fill(CellStart);
    if (CellStart.Count() != Total + 1 || CellItems.Count() != CellStart[Total] || Fill.Count() != Total + 1) {
        CellStart.Clear(); // out of memory: the list is read whole
        CellItems.Clear();
        return;
    }
    // Going up in i makes each cell list its dabs in query order, which the layered blends depend
    // on.
    for (int i = 0; i < n; i++) {
        ForCells(QueryElements[i], [&](int c) { CellItems[Fill[c]++] = i; });
    }
    IndexedList = QueryElements.ToPtr();
    IndexedCount = n;
}

namespace {
// One pointer per thread, so workers can each hold a hint for their own box without locking.
thread_local const TrajectoryMaster::RunHint *ThreadHint = nullptr;
// A dab's box half-side, as the cell index takes it (or wider, for a hand-made dab whose
// RadiusSq says more than its Radius).
float HintReach(const TrElement &E) { return std::fmax(E.Radius, std::sqrt(E.RadiusSq)) * 1.001f + 1e-6f; }
} // namespace

TrajectoryMaster::RunHint::RunHint(const TrajectoryMaster &T, const cVec3 &Lo, const cVec3 &Hi)
    : m_Master(&T), m_List(T.QueryElements.ToPtr()), m_ListCount(T.QueryElements.Count()), m_Lo(Lo), m_Hi(Hi),
      m_Outer(ThreadHint) {
    // Registered before the dabs are examined. On an early return m_Count stays -1, and Near
    // passes over the hint.
    ThreadHint = this;
    int n = 0;
    for (int i = 0; i < m_ListCount; i++) {
        const TrElement &E = m_List[i];
        const float r = HintReach(E);
        if (!(r < 1e30f) || !(std::fabs(E.Pos.x) + std::fabs(E.Pos.y) + std::fabs(E.Pos.z) < 1e30f)) {
            return; // a list with odd dabs is read whole, as the cell index reads it
        }
        if (!(E.Pos.x - r <= Hi.x && E.Pos.x + r >= Lo.x && E.Pos.y - r <= Hi.y && E.Pos.y + r >= Lo.y &&
              E.Pos.z - r <= Hi.z && E.Pos.z + r >= Lo.z)) {
            continue;
        }
        if (n == Most) {
            return;
        }
        m_Items[n++] = i;
    }
    m_Count = n;
}

// Hints nest: the outer one comes back into force, which requires that they end in reverse order
// of their making.
TrajectoryMaster::RunHint::~RunHint() { ThreadHint = m_Outer; }

TrajectoryMaster::Candidates TrajectoryMaster::Near(const cVec3 &P) const {
    const int n = QueryElements.Count();
    // The box test uses plain comparisons, so a point with a not-a-number coordinate does not take
    // the hint.
    if (const RunHint *h = ThreadHint; h != nullptr && h->m_Master == this && h->m_Count >= 0 &&
                                       h->m_List == QueryElements.ToPtr() && h->m_ListCount == n &&
                                       P.x >= h->m_Lo.x && P.x <= h->m_Hi.x && P.y >= h->m_Lo.y &&
                                       P.y <= h->m_Hi.y && P.z >= h->m_Lo.z && P.z <= h->m_Hi.z) {
        return Candidates{h->m_List, h->m_Items, h->m_Count};
    }
    // A list that was resized or moved since Reindex fails this test. A change of dabs in place
    // does not show here, hence the rule to call Reindex after one.
    if (IndexedCount != n || IndexedList != QueryElements.ToPtr() || n == 0) {
        return Candidates{QueryElements.ToPtr(), nullptr, n};
    }
    int c[3];
    for (int k = 0; k < 3; k++) {
        // The range is tested in float before the cast, since converting a huge or not-a-number
        // value to int is undefined.
        const float f = std::floor(((&P.x)[k] - (&GridOrigin.x)[k]) * GridInv);
        if (!(f >= 0.0f && f < float(GridN[k]))) {
            return Candidates{IndexedList, CellItems.ToPtr(), 0}; // beyond every dab
        }
        c[k] = int(f);
    }
    const int Cell = (c[2] * GridN[1] + c[1]) * GridN[0] + c[0];
    // The extra last entry of CellStart lets the final cell be read like the others.
    return Candidates{IndexedList, CellItems.ToPtr() + CellStart[Cell], CellStart[Cell + 1] - CellStart[Cell]};
}

void TrajectoryMaster::Create(bool CubicReady, bool MakeQueryCopy, float Spacing, bool ForceLast) {
    BasicTool *Tool = BasicTool::ActiveTool();
    Started = 0;
    SegmentMode = Tool->SupportsSharpShape() ? 1 : 0;
    const bool InUV = PMS.LastPick.InUV;
    const bool Snap = Tool->NeedSnapMidPoints() && !InUV && Widgets::lPressed && _CTRL() == 0;

    // The previous call's last dab is saved before the list is emptied; in segment mode it becomes
    // the start of the first capsule, so segments join up.
    TrElement Carried{};
    const bool HaveCarried = Elements.Count() > 0;
    if (HaveCarried) {
        Carried = Elements.GetLast();
        fcolor0 = Elements[0].Color;
    }
    Elements.Clear();

    // MinR only bounds the number of sub-steps below; it keeps a tiny radius from producing a huge
    // count.
    float MinR = 0.01f, MipBase = 0.5f * SM::BrushMinRadius;
    const bool Voxel = cTool_Services::HaveCurVObj();
    const float VScale = Voxel ? cTool_Services::CurVObjScale() : 1.0f;
    if (Voxel) {
        MinR = CubicReady ? 0.01f : VScale;
        if (std::strcmp(Tool->GetPageID(), "Voxels") == 0) {
            MipBase = VScale;
        }
    }

    BasicPenShape *Shape = GeneralPen::CurrentShapePtr;
    BasicPenShape *Strip = GeneralPen::CurrentStripPtr;
    StripAspect = Strip != nullptr ? Strip->GetAspect() : 1.0f;
    // A shape spacing of 0 would make the dab distance infinite: the caller's spacing stands.
    const float k = Shape != nullptr && Shape->UseSpacing && Shape->Spacing > 0.0f ? 1.0f / Shape->Spacing : Spacing;

    const float d = (SM::PrevPos - SM::CurrPos).Length();
    const float MeanR = (SM::Radius + SM::PrevR) * 0.5f;
    // Three sub-steps per dab step: d = 10, a mean radius of 2 and k = 0.5 give 30 sub-steps for
    // about 10 dabs.
    int n = int(3.0f * d / (MeanR > MinR ? MeanR : MinR) / k);
    if (d > 0.0f) {
        if (Shape != nullptr && Shape->DrawBySpots) {
            // Dropping the carried spacing makes the single sub-step at t = 0 emit exactly one
            // dab.
            SM::StartSp = 0.0f;
            n = 0;
        } else if (n < 1) {
            // A move too short for one sub-step is still walked, so that its length counts towards
            // the next dab.
            n = 1;
        }
    }

    if (!CubicReady) {
        SM::PrepareCubic();
    }
    float R0 = SM::GetCubicR(0.0f, true);
    // StartSp is split into a whole part and a remainder above -1 and at most 0, where reaching 0
    // means a dab is due: 3.4 becomes Base 4 and Frac -0.6.
    float Base = std::floor(SM::StartSp);
    float Frac = SM::StartSp - Base;
    if (Frac > 0.0f) {
        Frac -= 1.0f;
        Base += 1.0f;
    }
    cVec3 Q = SM::PrevPos;
    comms::cMath::Randomize(unsigned(Widgets::MouseY * 737 + Widgets::MouseX));
    cVec3 T0, N0, B0;
    SM::GetTNB(T0, N0, B0, true);
    // Minus one when an odd number of axes is mirrored, which turns Side round for such a copy.
    const float Mirror = SM::SymmMul[0] * SM::SymmMul[1] * SM::SymmMul[2];
    const bool Keep = Shape != nullptr && Shape->KeepColorAlongStroke;
    const int Selected = GeneralPen::SelectedShapes.Count();

    for (int i = 0; i <= n; i++) {
        const float t = n > 0 ? float(i) / float(n) : 0.0f;
        const float tp = n > 0 ? float(i - 1) / float(n) : 0.0f;
        const float Rt = SM::GetCubicR(t, true);
        const cVec3 P = SM::PrevPos - SM::GetCubicDV(cVec3(0, 0, 0), t);
        // Distance walked since the last dab, in dab steps of k mean radii, minus one.
        float K = (P - Q).Length() / ((R0 + Rt) * 0.5f) / k + Frac;
        // A forced dab is placed only at the last sub-step and only if this call has emitted none.
        if (K >= 0.0f || (i == n && ForceLast && !Started)) {
            TrElement E{};
            // U tells where inside the sub-step K passed 0: from Frac = -0.2 to K = 0.1 it is 0.2
            // / 0.3 = 0.67, so the dab lies two thirds of the way from Q to P.
            float U = K == Frac ? Frac : -Frac / (K - Frac);
            float s, Along;
            if (K < 0.0f) {
                U = 1.0f;
                s = 1.0f;
                Along = Base + 1.0f + K;
            } else {
                s = U * t + (1.0f - U) * tp;
                Along = Base + 1.0f;
            }
            Started = 1;
            E.Order = float(i) / 10000.0f;
            E.Pos = P * U + Q * (1.0f - U);
            E.Normal = InUV ? N0 : cVec3::Normalize(SM::LastNormal * s + SM::PrevN * (1.0f - s));
            E.Dir = SM::GetRodeDir(s);
            if (E.Dir.LengthSq() > 0.0f) {
                GrammShmidt(E.Dir, E.Normal);
                E.Dir.Normalize();
            }
            E.Side = cVec3::Cross(E.Dir, E.Normal) * Mirror;
            E.AlongStroke = Along * k;
            E.Tangent = T0;
            E.Binormal = B0;
            if (!InUV) {
                GrammShmidt(E.Tangent, E.Normal);
                GrammShmidt(E.Binormal, E.Normal);
                GrammShmidt(E.Binormal, E.Tangent);
            }
            E.Radius = (1.0f - U) * R0 + U * Rt;
            E.RadiusSq = E.Radius * E.Radius;
            E.Pressure = (1.0f - s) * SM::PrevPressure + s * SM::Pressure;
            E.Shape = Shape;
            if (Selected > 1) {
                // An index outside RadialShapes leaves the current shape in place.
                const int Pick = GeneralPen::SelectedShapes[Draw() % Selected];
                if (Pick >= 0 && Pick < GeneralPen::RadialShapes.Count()) {
                    E.Shape = GeneralPen::RadialShapes[Pick];
                }
            }
            E.Color = DabColor();
            if (Shape != nullptr) {
                JitterColor(*Shape, E.Color);
            }
            if (E.Pressure < 0.0f) {
                E.Pressure = 0.0f;
            }
            E.DepthFactor = E.OpacityFactor = 1.0f;
            const float Ra = SM::GetCubicR(s, true), Rb = SM::GetCubicR(s + 0.01f, true);
            const float L = (SM::GetCubicDV(cVec3(0, 0, 0), s) - SM::GetCubicDV(cVec3(0, 0, 0), s + 0.01f)).Length();
            // Relative growth per unit length, measured over a parameter step of 0.01: radii 2 and
            // 2.01 at a distance of 0.1 give 0.05.
            E.RadiusSlope = L > 0.0f && Ra > 0.0f ? Clamp((Rb - Ra) / Ra / L, -0.1f, 0.1f) : 0.0f;
            if (Shape != nullptr && Shape->DepthVariation > 0.0f && GeneralPen::PenPressureType != 6) {
                float j = Shape->DepthVariation;
                if (Shape->DepthVariationDependsOnPressure) {
                    j *= SM::RealPressure;
                }
                // DepthVariation works as a percentage: 50 spreads the factor over about 0.5 to
                // 1.5.
                E.DepthFactor = 1.0f + j * float(Draw() - 16384) / 1639000.0f;
            }
            if (E.Shape != nullptr) {
                E.DepthFactor *= E.Shape->DepthModulator;
            }
            if (Shape != nullptr && Shape->OpacityVariation > 0.0f && GeneralPen::PenPressureType != 6) {
                float j = Shape->OpacityVariation;
                if (Shape->OpacityVariationDependsOnPressure) {
                    // The cap at 100 keeps the factor below from turning negative when pressure
                    // raises the variation.
                    j = j * SM::RealPressure < 100.0f ? j * SM::RealPressure : 100.0f;
                }
                E.OpacityFactor = 1.0f - float(Draw()) * j / 3276900.0f;
            }
            const float e = (1.0f - s) * SM::BrushExtraPressurePrev + s * SM::BrushExtraPressure;
            E.DepthFactor *= e;
            E.OpacityFactor *= e;
            // A forced dab was not due, so the unspent spacing stays as it is and the next segment
            // keeps its rhythm.
            if (K >= 0.0f) {
                K -= 1.0f;
                Base += 1.0f;
            }
            if (fcolor0.w == 0.0f) {
                fcolor0 = E.Color;
            }
            if (Keep) {
                E.Color = fcolor0;
            }
            // MipFor divides by the radius and takes a logarithm of MipBase, so both must be
            // positive.
            if (E.Radius > 0.0f && MipBase > 0.0f) {
                E.ShapeMip = MipFor(E.Shape, MipBase, E.Radius);
                E.StripMip = MipFor(Strip, MipBase, E.Radius);
            }
            Elements.Add(E);
        }
        Q = P;
        R0 = Rt;
        Frac = K;
    }

    // Snapping casts from world places along the view, so it comes before the conversion to object
    // space.
    if (Snap && Elements.Count() > 0) {
        SnapToSurface(Elements);
    }

    if (Voxel && !CubicReady) {
        for (TrElement &E : Elements) {
            if (BasicPenShape::FadeOnEdge) {
                const float c = Clamp(-cVec3::Dot(SM::ViewDir, E.Normal), 0.0f, 1.0f);
                // Fades dabs seen at a slant: a normal facing the viewer keeps full pressure, one
                // turned by 60 degrees keeps 0.5 * 0.5 = 0.25.
                E.Pressure *= c * c;
            }
            cVec3 *Dirs[5] = {&E.Normal, &E.Dir, &E.Tangent, &E.Binormal, &E.Side};
            for (cVec3 *v : Dirs) {
                // A missing stroke direction stays missing.
                if (v->LengthSq() > 0.0f) {
                    *v = cTool_Services::CurVObjTransformNrmInv(*v);
                }
            }
            E.Pos = cTool_Services::CurVObjPointInv(E.Pos);
            E.Radius /= VScale;
            // Take compares against RadiusSq, so it has to follow each change of Radius.
            E.RadiusSq = E.Radius * E.Radius;
        }
    }

    for (TrElement &E : Elements) {
        GrammShmidt3(E.Normal, E.Tangent, E.Binormal);
        GrammShmidt3(E.Normal, E.Dir, E.Side); // a zero direction leaves both zero
    }

    // The small addition prevents a double dab. If the last one fell exactly on the segment's end,
    // the sum would be whole, the next call would start with Frac = 0 and emit again at the same
    // place.
    SM::StartSp = Base + Frac + 0.000001f;

    QueryElements.Clear();
    BaseQuery.Clear();
    if (MakeQueryCopy) {
        QueryElements = Elements;
    }
    if (SegmentMode == 0) {
        if (MakeQueryCopy) {
            // Only the query copy is sorted; Elements stays in stroke order. BaseQuery is taken
            // after the sort, so ApplySymm need not sort again.
            QueryElements.Sort(CompareTE);
            BaseQuery = QueryElements;
        }
        Reindex();
        return;
    }
    // No sorting in segment mode, as neighbours in the list form the capsules. The carried dab was
    // snapped and converted by the previous call, so it joins only after those steps.
    if (HaveCarried) {
        QueryElements.Insert(0, Carried);
        Elements.Insert(0, Carried);
    }
    BaseQuery = QueryElements;
    Reindex();
}

void TrajectoryMaster::ApplySymm() {
    const cVec3 f(SM::SymmMul[0], SM::SymmMul[1], SM::SymmMul[2]);
    const cVec3 &c = GeneralPen::SymmCenter;
    auto Mul = [&f](const cVec3 &v) { return cVec3(v.x * f.x, v.y * f.y, v.z * f.z); };
    QueryElements = BaseQuery;
    for (TrElement &E : QueryElements) {
        // Positions mirror about the centre, directions only change sign: with centre 5 and factor
        // -1, a place at 7 goes to 3.
        E.Pos = Mul(E.Pos - c) + c;
        E.Tangent = Mul(E.Tangent);
        E.Normal = Mul(E.Normal);
        E.Binormal = Mul(E.Binormal);
        E.Dir = Mul(E.Dir);
        E.Side = Mul(E.Side);
    }
    // The list may keep its storage and size while its dabs move, which Near could not notice by
    // itself.
    Reindex();
}

// Compares each dab with the sphere around the box, so it can answer true for a near miss but not
// false for a dab that reaches the box.
bool TrajectoryMaster::IntersectsWith(const AABoundBox &Box) const {
    const cVec3 c = (Box.Min + Box.Max) * 0.5f;
    const float h = (Box.Max - Box.Min).Length() * 0.5f;
    for (const TrElement &E : QueryElements) {
        if (h + E.Radius > (E.Pos - c).Length()) {
            return true;
        }
    }
    return false;
}

// Appends to Points without clearing it. The instance is private, yet Create still advances the
// shared SM::StartSp and may set fcolor0.
void GeneralPen::ConstructTrajectory(comms::cList<PenPoint> &Points, bool First) {
    TrajectoryMaster T;
    T.Create(First, true, 0.33f, true);
    for (int i = 0; i < T.Elements.Count(); i++) {
        const TrElement &e = T.Elements[i];
        Points.Add(PenPoint{e.Pos, e.Normal, e.Radius, e.DepthFactor});
    }
}
