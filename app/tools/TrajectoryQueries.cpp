// The trajectory's point queries: paint weights, sculpt targets and displacements. Each reads
// the query list and the pen state only; every scratch value lives on the caller's stack.
#include "app/tools/TrajectoryMaster.h"

#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SurfaceModificator.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

using comms::cVec3;
using comms::cVec4;

namespace {

// The pen globals a query reads, taken once per call.
struct PenView {
    // Null means no strip: a strip pointer counts only while CurrentStrip is above 0.
    BasicPenShape *Strip;
    float Falloff;
    // Such shapes multiply in a second weight, taken at the across coordinate r.
    bool Radial;
    bool DepthVar, OpacityVar, SpecVar;
    PenView()
        : Strip(GeneralPen::CurrentStrip > 0 ? GeneralPen::CurrentStripPtr : nullptr), Falloff(GeneralPen::Falloff),
          Radial(GeneralPen::CurrentShape <= 5), DepthVar(GeneralPen::AllowDepthVariation),
          OpacityVar(GeneralPen::AllowOpacityVariation), SpecVar(GeneralPen::AllowSpecVariation) {}
    // (max(0, 1 - r²))^(16 F²); 1 without falloff.
    float FalloffAt(float r) const {
        // Zero, negative and not-a-number falloff all mean none.
        if (!(Falloff > 0.0f)) {
            return 1.0f;
        }
        const float g = 1.0f - r * r;
        // The guard keeps a negative base out of pow. With Falloff 0.5 the exponent is 4, so r =
        // 0.5 gives 0.75 to the fourth, about 0.32.
        return g > 0.0f ? std::pow(g, 16.0f * Falloff * Falloff) : 0.0f;
    }
};

// The point in a dab's own coordinates; false when the dab does not cover it.
struct DabLocal {
    cVec3 d;
    float c;    // cap factor 1 - h²
    float u, v; // shape coordinates, divided by c
    float r;    // across coordinate

    // A zero radius makes the inverse infinite, but the other overload refuses the dab before
    // using it.
    bool Take(const TrElement &E, const cVec3 &P) { return Take(E, P, 1.0f / E.Radius, NoSideOf(E)); }
    // With the dab's 1 / Radius and NoSideOf found once for many points.
    bool Take(const TrElement &E, const cVec3 &P, float Inv, bool NoSide) {
        d = P - E.Pos;
        // The negated comparison also refuses a not-a-number point or RadiusSq, which the padding
        // lanes of the run form depend on.
        if (!(d.LengthSq() <= E.RadiusSq) || !(E.Radius > 0.0f) || E.Shape == nullptr) {
            return false;
        }
        // h is the height over the dab's plane in radii. Dividing by c narrows the footprint with
        // height: at h = 0.5, c is 0.75, so a point 0.6 radii out already reads as 0.8. At h = 1 c
        // is 0, and callers must cope with that.
        const float h = cVec3::Dot(d, E.Normal) * Inv;
        c = 1.0f - h * h;
        const float InvC = Inv / c;
        u = cVec3::Dot(d, E.Tangent) * InvC;
        v = cVec3::Dot(d, E.Binormal) * InvC;
        // Without a side vector there is no across direction, so the full distance stands in for
        // it.
        r = (NoSide ? d.Length() : cVec3::Dot(d, E.Side)) * Inv;
        return true;
    }
    static bool NoSideOf(const TrElement &E) {
        return std::fabs(E.Side.x) < 0.00001f && std::fabs(E.Side.y) < 0.00001f && std::fabs(E.Side.z) < 0.00001f;
    }
    bool InShape() const { return u * u + v * v < 1.0f; }
    // Along-stroke strip coordinate.
    float StripV(const TrElement &E, float Aspect) const {
        // Adding the dab's own place along the stroke lets the strip run on from dab to dab: half
        // a radius ahead at AlongStroke 3 and aspect 2 gives 1.75.
        return (cVec3::Dot(d, E.Dir) / E.Radius + E.AlongStroke) / Aspect;
    }
    // Relative radius change at the point's place along the dab.
    float Slope(const TrElement &E) const { return cVec3::Dot(d, E.Dir) * E.RadiusSlope + 1.0f; }
};

// The point against the segment from A to B; false when the capsule does not cover it.
struct SegLocal {
    cVec3 dv;
    // t is 0 at A and 1 at B; R is the radius blended at that place.
    float t, R;
    float c, u, v;

    // Without Project the pair shrinks to A alone, with t = 0 and R = A's radius.
    bool Take(const TrElement &A, const TrElement &B, const cVec3 &P, bool Project) {
        if (Project) {
            dv = GetPointToLineDV01(P, A.Pos, B.Pos, t);
        } else {
            dv = P - A.Pos;
            t = 0.0f;
        }
        R = (1.0f - t) * A.Radius + t * B.Radius;
        if (!(dv.LengthSq() <= R * R) || !(R > 0.0f) || !(A.Radius > 0.0f) || A.Shape == nullptr) {
            return false;
        }
        // The shape frame is A's for the whole capsule; B adds only its place and radius here.
        const float h = cVec3::Dot(dv, A.Normal) / R;
        c = 1.0f - h * h;
        u = cVec3::Dot(dv, A.Tangent) / R / c;
        v = cVec3::Dot(dv, A.Binormal) / R / c;
        return true;
    }
    bool InShape() const { return u * u + v * v < 1.0f; }
};

// Keeps 0 and 1 fixed and bends the middle down: 0.5 gives 0.3125.
float PressureCurve(float p) { return p * (0.75f * p + 0.25f); }

void Mul4(cVec4 &a, const cVec4 &b) {
    a.x *= b.x;
    a.y *= b.y;
    a.z *= b.z;
    a.w *= b.w;
}

// Colour, specular and erase blended by the layer weights (Paint.w, s1.w).
void BlendLayer(cVec4 &Paint, cVec4 &Channels, const cVec4 &s1, const cVec4 &s2) {
    // The sum must not be 0, which callers ensure by blending only when s1.w is positive. Paint.w
    // is left for the caller to update afterwards, since the queries combine it differently. For
    // example, 0 at weight 0.3 with 1 at weight 0.1 gives 0.25.
    const float InvW = 1.0f / (Paint.w + s1.w);
    Paint.x = (Paint.w * Paint.x + s1.w * s1.x) * InvW;
    Paint.y = (Paint.w * Paint.y + s1.w * s1.y) * InvW;
    Paint.z = (Paint.w * Paint.z + s1.w * s1.z) * InvW;
    Channels.y = (Channels.y * Paint.w + s2.y * s1.w) * InvW;
    Channels.z = (Channels.z * Paint.w + s2.z * s1.w) * InvW;
}

// The dab's shape at (u, v), times the strip at the dab's strip coordinates.
void Sample8D(const TrElement &E, const DabLocal &L, const PenView &Pen, float Aspect, cVec4 &s1, cVec4 &s2) {
    E.Shape->GetWeight8D(L.u, L.v, s1, s2, E.ShapeMip);
    if (Pen.Strip != nullptr) {
        cVec4 z1, z2;
        Pen.Strip->GetWeight8D(L.r, L.StripV(E, Aspect), z1, z2, E.StripMip);
        Mul4(s1, z1);
        Mul4(s2, z2);
    }
}

// W(E): shape, strip, radial weight and falloff, each where it applies.
float PlainWeight(const TrElement &E, const DabLocal &L, const PenView &Pen, float Aspect, float w0) {
    // w0 is the shape's own weight, already sampled by the caller, with any cap factor multiplied
    // in.
    float W = w0;
    if (Pen.Strip != nullptr) {
        W *= Pen.Strip->GetWeight(L.r, L.StripV(E, Aspect), E.StripMip);
    }
    if (Pen.Radial) {
        W *= E.Shape->GetWeight(L.r, 0.0f, E.ShapeMip);
    }
    return W * Pen.FalloffAt(L.r);
}

// Pressure enters linearly here, not through PressureCurve.
float DepthModulation(const TrElement &E, const DabLocal &L, const PenView &Pen) {
    if (!Pen.DepthVar) {
        return 1.0f;
    }
    return float(double(E.Pressure) * (double(cVec3::Dot(L.d, E.Dir)) * double(E.RadiusSlope) + 1.0));
}

// With a selection mode the paint queries answer full paint and no erase.
bool SelectionNeutral(bool Active, cVec4 &Paint, cVec4 &Channels) {
    if (Active) {
        Paint = cVec4(1, 1, 1, 1);
        Channels = cVec4(1, 1, 0, 0);
    }
    return Active;
}

bool NoDir(const TrElement &E) { return E.Dir.x == 0.0f && E.Dir.y == 0.0f && E.Dir.z == 0.0f; }

// Scales the summed displacements by the same 1 / Spacing that sets the dab distance in Create.
// Closer dabs overlap more, so each must add less: a Spacing of 4 gives 0.25.
float SpacingScale() {
    const BasicPenShape *S = GeneralPen::CurrentShapePtr;
    return S != nullptr && S->UseSpacing && S->Spacing != 0.0f ? 1.0f / S->Spacing : 0.25f;
}

// Zero once |a| or |b| reaches about 0.707. The factor 4 gives the band a flat top across the
// stroke: with a = 0 and b = 0.5, gb is 0.5 and 4 * 0.25 = 1, still full weight. B goes back to
// the caller for its ridges.
float Envelope(float a, float b, float &B) {
    const float A = std::fabs(float(double(a) * 1.4142));
    B = std::fabs(float(double(b) * 1.4142));
    const float ga = A * A < 1.0f ? 1.0f - A * A : 0.0f;
    const float gb = B * B < 1.0f ? 1.0f - B * B : 0.0f;
    const float e = std::fmin(ga * ga, 4.0f * gb * gb);
    return e < 0.0f ? 0.0f : (e > 1.0f ? 1.0f : e);
}

// A dab's shape weights asked of the shape itself.
struct VirtualShape {
    // Asks through the shape object, so it serves shapes that have no resolved profile.
    void Sample8D(const TrElement &E, float u, float v, cVec4 &s1, cVec4 &s2) const {
        E.Shape->GetWeight8D(u, v, s1, s2, E.ShapeMip);
    }
    float Radial(const TrElement &E, float r) const { return E.Shape->GetWeight(r, 0.0f, E.ShapeMip); }
};

// A plain radial shape resolved once per dab: the sums RadialPenShape makes, inline.
struct ResolvedShape {
    RadialProfileKind Kind;
    float FocalShift;
    float At(float x, float y) const {
        float r = std::sqrt(x * x + y * y);
        // A positive shift pulls r inwards: 0.5 with a shift of 1 becomes 0.25. At 0 the power is
        // skipped, which leaves r bit for bit as it was.
        if (FocalShift != 0.0f) {
            r = float(std::pow(double(r), double(FocalShift) + 1.0));
        }
        return RadialProfile(Kind, r);
    }
    void Sample8D(const TrElement &, float u, float v, cVec4 &s1, cVec4 &s2) const {
        const float w = At(u, v);
        // A plain radial shape brings no colour of its own, so white leaves the pen colour
        // untouched. s2 holds depth w, specular 1 and erase 0.
        s1 = cVec4(1, 1, 1, w);
        s2 = cVec4(w, 1, 0, 0);
    }
    float Radial(const TrElement &, float r) const { return At(r, 0.0f); }
};

// What a dab's every point shares.
struct DabConst {
    // Found once per dab, since a run may ask the same dab about hundreds of points. Inv may be
    // infinite for a zero radius; Take refuses such a dab.
    float Inv, q;
    bool NoSide;
    explicit DabConst(const TrElement &E)
        : Inv(1.0f / E.Radius), q(PressureCurve(E.Pressure)), NoSide(DabLocal::NoSideOf(E)) {}
};

// One dab of Get's layer blend at P.
template <class Shape>
inline void PaintDab(const TrElement &E, const DabConst &K, const Shape &S, const cVec3 &P, const PenView &Pen,
                     float Aspect, cVec4 &Paint, cVec4 &Channels) {
    DabLocal L;
    // u and v were divided by c, so a point with c at or below 0 has no usable shape coordinates.
    if (!L.Take(E, P, K.Inv, K.NoSide) || !(L.c > 0.0f) || !L.InShape()) {
        return;
    }
    cVec4 s1, s2;
    S.Sample8D(E, L.u, L.v, s1, s2);
    if (Pen.Strip != nullptr) {
        cVec4 z1, z2;
        Pen.Strip->GetWeight8D(L.r, L.StripV(E, Aspect), z1, z2, E.StripMip);
        Mul4(s1, z1);
        Mul4(s2, z2);
    }
    Mul4(s1, E.Color);
    // Radial shapes fade by their own profile, the others by the cap factor.
    float X = Pen.Radial ? S.Radial(E, L.r) : L.c;
    X *= Pen.FalloffAt(L.r);
    s1.w *= X;
    s2.x *= X;
    s2.z *= X;
    const float q = K.q;
    if (Pen.SpecVar) {
        // This scales the erase channel; the specular value in s2.y is not touched by pressure
        // here.
        s2.z *= q;
    }
    // Opacity jitter and pressure go into o alone. The colour blend keeps the plain weight s1.w,
    // so a faint dab still tints by its shape.
    float o = s1.w * E.OpacityFactor;
    if (Pen.OpacityVar) {
        o *= q;
    }
    // k is the share of the earlier depth that this dab covers, used in the last line.
    float k = s1.w;
    if (Pen.DepthVar) {
        const float x = s2.x * q * L.Slope(E);
        // A steep negative slope could turn the depth below 0, so it stops there.
        s2.x = x > 0.0f ? x : 0.0f;
        k = q * s1.w * E.DepthFactor;
    }
    // A zero weight changes no colour, and skipping it also avoids 0 / 0 when nothing has been
    // painted yet.
    if (s1.w > 0.0f) {
        BlendLayer(Paint, Channels, s1, s2);
        // Layered like coats of paint: 0.5 over 0.5 gives 0.75, and with o within 0 to 1 the sum
        // does not pass 1.
        Paint.w = (1.0f - o) * Paint.w + o;
    }
    // Runs even when no colour was blended. With k = 0.25, an old depth of 0.8 and a new one of
    // 0.2 the result is 0.6 + 0.2 = 0.8.
    Channels.x = (1.0f - k > 0.0f ? 1.0f - k : 0.0f) * Channels.x + s2.x * E.DepthFactor;
}

} // namespace

// The cosine swings the envelope between 0 and full height; the middle of the stroke, b = 0, is a
// crest.
float getctw1(float a, float b) {
    float B;
    const float e = Envelope(a, b, B);
    return float(double(e) * (0.5 + 0.5 * std::cos(14.0 * double(B))));
}

// The ripple is shallower, between 0.6 and 1 of the envelope, and c shifts both its frequency and
// its phase.
float getctw3(float a, float b, float c) {
    float B;
    const float e = Envelope(a, b, B);
    return float(double(e) * (0.8 + 0.2 * std::cos((double(c) + 2.0) * double(B) + double(c))));
}

// ---- paint weights

#if defined(__SSE2__)
namespace {
int ProcessorLanes() {
    // Static initialisers may run before the runtime's own processor probe.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") ? 8 : 4;
}
} // namespace
// PaintLanes compares with 8 exactly; on these builds another value selects the four-lane form.
int TrajectoryMaster::Lanes = ProcessorLanes();
#else
int TrajectoryMaster::Lanes = 1;
#endif

namespace {
// The innermost run of this thread, or null.
thread_local TrajectoryMaster::PreparedRun *ThreadRun = nullptr;
// Compared as bits, so 0 and -0 count as different while equal not-a-number patterns match. A
// stored answer is reused only for truly identical input.
bool SameBits(const void *a, const void *b, size_t n) { return std::memcmp(a, b, n) == 0; }
} // namespace

TrajectoryMaster::PreparedRun::PreparedRun(const TrajectoryMaster &T) : m_Master(&T), m_Outer(ThreadRun) {
    ThreadRun = this;
}

// Brings back the outer run, so runs on a thread must end in reverse order.
TrajectoryMaster::PreparedRun::~PreparedRun() { ThreadRun = m_Outer; }

// Costs nothing but these assignments. Points past Most are cut off: At then finds their number
// too high, and they are answered by the ordinary path.
void TrajectoryMaster::PreparedRun::Arm(int Count, GatherFn Gather, const void *Context) {
    m_Count = Count < 0 ? 0 : (Count > Most ? Most : Count);
    m_At = -1;
    m_Gather = Gather;
    m_Context = Context;
    // Invalidates the answers of the previous batch until Fill has stored new ones.
    m_List = nullptr;
}

void TrajectoryMaster::PreparedRun::Fill(int Count) {
    m_Count = Count < 0 ? 0 : (Count > Most ? Most : Count);
    // Must be off while GetRun works, because in segment or selection mode GetRun calls Get, which
    // would otherwise look for answers in this very run.
    m_At = -1;
    m_Gather = nullptr;
    m_List = m_Master->QueryElements.ToPtr();
    m_ListCount = m_Master->QueryElements.Count();
    // GetRun changes its arrays in place, and Get still needs the untouched starting values to
    // compare with.
    for (int i = 0; i < m_Count; i++) {
        m_Paint[i] = StartPaint[i];
        m_Channels[i] = StartChannels[i];
    }
    m_Master->GetRun(Places, m_Count, m_Paint, m_Channels);
}

void TrajectoryMaster::Get(const cVec3 &P, cVec4 &Paint, cVec4 &Channels) const {
    if (PreparedRun *r = ThreadRun; r != nullptr && r->m_At >= 0 && r->m_Master == this) {
        // Fill resets m_At, so the number is saved here and put back afterwards.
        const int i = r->m_At;
        if (r->m_Gather != nullptr) {
            r->m_Gather(*r, r->m_Context);
            r->Fill(r->m_Count);
            r->m_At = i;
        }
    }
    // The list is checked as well, so answers found before QueryElements was resized or moved are
    // not used.
    if (const PreparedRun *r = ThreadRun; r != nullptr && r->m_At >= 0 && r->m_Master == this &&
                                         r->m_List == QueryElements.ToPtr() &&
                                         r->m_ListCount == QueryElements.Count()) {
        const int i = r->m_At;
        // A kernel may have altered the place or paint since gathering; any difference leads to a
        // full evaluation below.
        if (SameBits(&P, &r->Places[i], sizeof(cVec3)) && SameBits(&Paint, &r->StartPaint[i], sizeof(cVec4)) &&
            SameBits(&Channels, &r->StartChannels[i], sizeof(cVec4))) {
            Paint = r->m_Paint[i];
            Channels = r->m_Channels[i];
            return;
        }
    }
    if (SelectionNeutral(SelectionActive != 0, Paint, Channels)) {
        return;
    }
    const PenView Pen;
    const int n = QueryElements.Count();
    if (SegmentMode) {
        // With several shapes selected each dab may carry a different one, so the dabs are stamped
        // singly and not swept along the segment.
        const bool Project = GeneralPen::SelectedShapes.Count() < 2;
        // A is the later dab of the pair and B the one before it. A list with a single dab forms
        // no pair and changes nothing.
        for (int i = 1; i < n; i++) {
            const TrElement &A = QueryElements[i], &B = QueryElements[i - 1];
            SegLocal L;
            if (!L.Take(A, B, P, Project) || !L.InShape()) {
                continue;
            }
            cVec4 s1, s2;
            A.Shape->GetWeight8D(L.u, L.v, s1, s2, A.ShapeMip);
            if (Pen.Strip != nullptr) {
                cVec4 z1, z2;
                // The along coordinate is measured from A itself, because L.dv starts at the
                // nearest place on the segment and would lose the progress along it.
                Pen.Strip->GetWeight8D(cVec3::Dot(L.dv, A.Side) / A.Radius,
                                       (cVec3::Dot(P - A.Pos, A.Dir) / A.Radius + A.AlongStroke) / StripAspect, z1,
                                       z2, A.StripMip);
                Mul4(s1, z1);
                Mul4(s2, z2);
            }
            Mul4(s1, A.Color);
            const float X = L.c * Pen.FalloffAt(L.dv.Length() / A.Radius);
            s1.w *= X;
            s2.x *= X;
            s2.z *= X;
            // Pressure, opacity and depth factors change smoothly from A to B, while shape, strip
            // and colour come from A.
            const float a = (1.0f - L.t) * A.Pressure + L.t * B.Pressure;
            if (Pen.SpecVar) {
                s2.z *= a;
            }
            float o = ((1.0f - L.t) * A.OpacityFactor + L.t * B.OpacityFactor) * s1.w;
            if (Pen.OpacityVar) {
                o *= a;
            }
            if (Pen.DepthVar) {
                s2.x *= ((1.0f - L.t) * A.DepthFactor + L.t * B.DepthFactor) * a;
            }
            if (s1.w > 0.0f) {
                BlendLayer(Paint, Channels, s1, s2);
                // The larger value wins here. Neighbouring capsules overlap at their shared dab,
                // and layering them would darken each joint.
                Paint.w = Paint.w > o ? Paint.w : o;
            }
            // Depth takes the maximum for the same reason.
            Channels.x = Channels.x > s2.x ? Channels.x : s2.x;
        }
        return;
    }
    // The candidates are a superset in query order; PaintDab decides about each.
    const Candidates Dabs = Near(P);
    for (int i = 0; i < Dabs.Count; i++) {
        const TrElement &E = Dabs[i];
        // GetRun's scalar path runs this same body, which is what keeps the two forms equal to the
        // bit.
        PaintDab(E, DabConst(E), VirtualShape{}, P, Pen, StripAspect, Paint, Channels);
    }
}

// ---- the run form's lanes

namespace {

// A run's points and paint as separate arrays, padded to whole lane groups: the lanes read and
// write them in place, and every dab meets each point in list order.
struct RunLanes {
    // A multiple of 8, so rounding a full block up to whole lane groups stays inside the arrays.
    static constexpr int Most = 256;
    alignas(32) float Px[Most], Py[Most], Pz[Most];
    alignas(32) float Ax[Most], Ay[Most], Az[Most], Aw[Most]; // paint
    alignas(32) float Cx[Most], Cy[Most], Cz[Most];           // depth, specular, erase
    int Count = 0;
    int Padded = 0;

    // n must not exceed Most. Padded rounds up to eights: 13 gives 20 & ~7 = 16.
    void Load(const cVec3 *P, const cVec4 *Paint, const cVec4 *Channels, int n) {
        Count = n;
        Padded = (n + 7) & ~7;
        for (int i = 0; i < n; i++) {
            Px[i] = P[i].x;
            Py[i] = P[i].y;
            Pz[i] = P[i].z;
            Ax[i] = Paint[i].x;
            Ay[i] = Paint[i].y;
            Az[i] = Paint[i].z;
            Aw[i] = Paint[i].w;
            Cx[i] = Channels[i].x;
            Cy[i] = Channels[i].y;
            Cz[i] = Channels[i].z;
        }
        // A padding lane's place is not a number, so no dab covers it.
        for (int i = n; i < Padded; i++) {
            Px[i] = Py[i] = Pz[i] = __builtin_nanf("");
            Ax[i] = Ay[i] = Az[i] = Aw[i] = Cx[i] = Cy[i] = Cz[i] = 0.0f;
        }
    }
    // Writes back the real points only and leaves Channels[i].w as the caller had it.
    void Store(cVec4 *Paint, cVec4 *Channels) const {
        for (int i = 0; i < Count; i++) {
            Paint[i] = cVec4(Ax[i], Ay[i], Az[i], Aw[i]);
            Channels[i].x = Cx[i];
            Channels[i].y = Cy[i];
            Channels[i].z = Cz[i];
        }
    }
    // One point through the scalar body, for dabs the lanes do not take.
    template <class Shape>
    void PaintOne(int i, const TrElement &E, const DabConst &K, const Shape &S, const PenView &Pen, float Aspect) {
        // The fourth channel is a filler: PaintDab does not touch w, and it is not copied back.
        cVec4 Paint(Ax[i], Ay[i], Az[i], Aw[i]), Channels(Cx[i], Cy[i], Cz[i], 0.0f);
        PaintDab(E, K, S, cVec3(Px[i], Py[i], Pz[i]), Pen, Aspect, Paint, Channels);
        Ax[i] = Paint.x;
        Ay[i] = Paint.y;
        Az[i] = Paint.z;
        Aw[i] = Paint.w;
        Cx[i] = Channels.x;
        Cy[i] = Channels.y;
        Cz[i] = Channels.z;
    }
};

#if defined(__SSE2__)

// PaintDab for a plain radial shape without focal shift or strip, over lanes of points. Every
// lane does PaintDab's operations in its order; SSE and AVX round each of them as the scalar
// unit does (square root and division included, nothing fused), so the bits are the same.
struct Lanes4 {
    using V = __m128;
    static constexpr int N = 4;
    static V Set(float a) { return _mm_set1_ps(a); }
    // An aligned load: p must lie on a 16-byte boundary, which the aligned RunLanes arrays give at
    // each multiple of N.
    static V Load(const float *p) { return _mm_load_ps(p); }
    static void Put(float *p, V a) { _mm_store_ps(p, a); }
    static V Add(V a, V b) { return _mm_add_ps(a, b); }
    static V Sub(V a, V b) { return _mm_sub_ps(a, b); }
    static V Mul(V a, V b) { return _mm_mul_ps(a, b); }
    static V Div(V a, V b) { return _mm_div_ps(a, b); }
    static V Sqrt(V a) { return _mm_sqrt_ps(a); }
    static V Le(V a, V b) { return _mm_cmple_ps(a, b); }
    static V Lt(V a, V b) { return _mm_cmplt_ps(a, b); }
    static V Gt(V a, V b) { return _mm_cmpgt_ps(a, b); }
    static V And(V a, V b) { return _mm_and_ps(a, b); }
    // m ? a : b, bit for bit.
    static V Pick(V m, V a, V b) { return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b)); }
    // One bit per lane, taken from the sign bits of a comparison mask.
    static int Bits(V m) { return _mm_movemask_ps(m); }
};

namespace dablanes4 {
#include "app/tools/DabLanes.inc"
} // namespace dablanes4

// The same over eight lanes, for processors with AVX (without FMA, so nothing is fused).
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx")
#endif
namespace dablanes8 {
// Declared inside the AVX region, so that its intrinsics may be inlined into the functions that
// use them.
struct Lanes8 {
    using V = __m256;
    static constexpr int N = 8;
    static V Set(float a) { return _mm256_set1_ps(a); }
    // Needs a 32-byte boundary, which is why the RunLanes arrays are aligned to 32.
    static V Load(const float *p) { return _mm256_load_ps(p); }
    static void Put(float *p, V a) { _mm256_store_ps(p, a); }
    static V Add(V a, V b) { return _mm256_add_ps(a, b); }
    static V Sub(V a, V b) { return _mm256_sub_ps(a, b); }
    static V Mul(V a, V b) { return _mm256_mul_ps(a, b); }
    static V Div(V a, V b) { return _mm256_div_ps(a, b); }
    static V Sqrt(V a) { return _mm256_sqrt_ps(a); }
    // The ordered comparisons are false for not-a-number operands, like the SSE ones above, so
    // padding lanes fail the coverage test in both forms.
    static V Le(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_LE_OQ); }
    static V Lt(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
    static V Gt(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
    static V And(V a, V b) { return _mm256_and_ps(a, b); }
    // The blend looks only at each lane's sign bit, so m must be a comparison mask. The operands
    // are swapped because the instruction takes its second one where the mask is set.
    static V Pick(V m, V a, V b) { return _mm256_blendv_ps(b, a, m); }
    static int Bits(V m) { return _mm256_movemask_ps(m); }
};
#include "app/tools/DabLanes.inc"
// The entry for callers compiled without AVX. They must have checked Lanes first, since the
// instructions fault on a processor that lacks them.
void PaintDab8(const TrElement &E, const DabConst &K, RadialProfileKind Kind, const PenView &Pen, RunLanes &R) {
    PaintDabLanes<Lanes8>(E, K, Kind, Pen, R);
}
} // namespace dablanes8
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif

} // namespace

namespace {

// GetRun over one lane block.
void PaintLanes(const TrajectoryMaster &T, RunLanes &R) {
    const float StripAspect = T.StripAspect;
    const comms::cList<TrElement> &QueryElements = T.QueryElements;
    // The pen is read once for the block, so all of its points see the same settings.
    const PenView Pen;
    // Only finite places can be covered by a dab of finite reach (padding lanes are not).
    float LoX = 3.0e38f, LoY = 3.0e38f, LoZ = 3.0e38f, HiX = -3.0e38f, HiY = -3.0e38f, HiZ = -3.0e38f;
#if defined(__SSE2__)
    {
        using L = Lanes4;
        // Clearing the top bit of a float gives its absolute value.
        const __m128 Abs = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)), Far = L::Set(1e30f);
        const __m128 Big = L::Set(3.0e38f), Small = L::Set(-3.0e38f);
        __m128 lx = Big, ly = Big, lz = Big, hx = Small, hy = Small, hz = Small;
        for (int i = 0; i < R.Padded; i += L::N) {
            const __m128 x = L::Load(R.Px + i), y = L::Load(R.Py + i), z = L::Load(R.Pz + i);
            // Not-a-number lanes fail this test and then contribute Big or Small, which leaves the
            // bounds unchanged.
            const __m128 In = L::Lt(L::Add(L::Add(L::And(x, Abs), L::And(y, Abs)), L::And(z, Abs)), Far);
            lx = _mm_min_ps(lx, L::Pick(In, x, Big));
            ly = _mm_min_ps(ly, L::Pick(In, y, Big));
            lz = _mm_min_ps(lz, L::Pick(In, z, Big));
            hx = _mm_max_ps(hx, L::Pick(In, x, Small));
            hy = _mm_max_ps(hy, L::Pick(In, y, Small));
            hz = _mm_max_ps(hz, L::Pick(In, z, Small));
        }
        // The four lanes' bounds are folded into one box.
        alignas(16) float b[6][L::N];
        L::Put(b[0], lx), L::Put(b[1], ly), L::Put(b[2], lz), L::Put(b[3], hx), L::Put(b[4], hy), L::Put(b[5], hz);
        for (int j = 0; j < L::N; j++) {
            LoX = b[0][j] < LoX ? b[0][j] : LoX;
            LoY = b[1][j] < LoY ? b[1][j] : LoY;
            LoZ = b[2][j] < LoZ ? b[2][j] : LoZ;
            HiX = b[3][j] > HiX ? b[3][j] : HiX;
            HiY = b[4][j] > HiY ? b[4][j] : HiY;
            HiZ = b[5][j] > HiZ ? b[5][j] : HiZ;
        }
    }
#else
    for (int i = 0; i < R.Count; i++) {
        const float x = R.Px[i], y = R.Py[i], z = R.Pz[i];
        if (std::fabs(x) + std::fabs(y) + std::fabs(z) < 1e30f) {
            LoX = x < LoX ? x : LoX;
            LoY = y < LoY ? y : LoY;
            LoZ = z < LoZ ? z : LoZ;
            HiX = x > HiX ? x : HiX;
            HiY = y > HiY ? y : HiY;
            HiZ = z > HiZ ? z : HiZ;
        }
    }
#endif
    // If no point was finite, Lo stays above Hi, and each dab of finite place and reach is skipped
    // below.
    const cVec3 Lo(LoX, LoY, LoZ), Hi(HiX, HiY, HiZ);
    // A strip has to be sampled through its own object and a focal shift needs pow, so either of
    // them sends the dabs to the scalar path.
    const bool LanesTake = Pen.Strip == nullptr && GeneralPen::FocalShift == 0.0f;
    // Each point meets the dabs in list order, as Get meets them, so the blends match to the bit.
    const int n = QueryElements.Count();
    for (int d = 0; d < n; d++) {
        const TrElement &E = QueryElements[d];
        const float Rq = std::sqrt(E.RadiusSq);
        // A not-a-number RadiusSq is no reach: such a dab covers nothing.
        const float r = (E.Radius > Rq || Rq != Rq ? E.Radius : Rq) * 1.001f + 1e-6f;
        // A dab with a huge or not-a-number place or reach is not ruled out by the box; Take
        // judges it point by point.
        const bool Finite = r < 1e30f && std::fabs(E.Pos.x) + std::fabs(E.Pos.y) + std::fabs(E.Pos.z) < 1e30f;
        if (Finite && !(E.Pos.x - r <= Hi.x && E.Pos.x + r >= Lo.x && E.Pos.y - r <= Hi.y && E.Pos.y + r >= Lo.y &&
                        E.Pos.z - r <= Hi.z && E.Pos.z + r >= Lo.z)) {
            continue;
        }
        // Built only after the box test, so dabs far from the block cost no more than that test.
        const DabConst K(E);
        const RadialProfileKind Kind = RadialProfileOf(E.Shape);
        // The shape has no plain radial profile, so it must be asked for each point.
        if (Kind == RadialProfileKind::None) {
            for (int i = 0; i < R.Count; i++) {
                R.PaintOne(i, E, K, VirtualShape{}, Pen, StripAspect);
            }
            continue;
        }
#if defined(__SSE2__)
        if (LanesTake) {
            if (TrajectoryMaster::Lanes == 8) {
                dablanes8::PaintDab8(E, K, Kind, Pen, R);
            } else {
                dablanes4::PaintDabLanes<Lanes4>(E, K, Kind, Pen, R);
            }
            continue;
        }
#endif
        // Reached for a plain radial shape with a strip or focal shift, and for builds without
        // SSE2: the profile is still inlined, but points go one at a time.
        const ResolvedShape S{Kind, GeneralPen::FocalShift};
        for (int i = 0; i < R.Count; i++) {
            R.PaintOne(i, E, K, S, Pen, StripAspect);
        }
    }
}

} // namespace

void TrajectoryMaster::GetRun(const cVec3 *P, int Count, cVec4 *Paint, cVec4 *Channels) const {
    if (Count <= 0) {
        return;
    }
    // These modes have no lane form: a selection has one fixed answer, and segments need pairs of
    // dabs.
    if (SelectionActive != 0 || SegmentMode) {
        for (int i = 0; i < Count; i++) {
            Get(P[i], Paint[i], Channels[i]);
        }
        return;
    }
    // Points are independent of each other, so the run is taken a lane block at a time.
    RunLanes R;
    // 600 points are taken as 256, 256 and 88.
    for (int From = 0; From < Count; From += RunLanes::Most) {
        const int n = Count - From < RunLanes::Most ? Count - From : RunLanes::Most;
        R.Load(P + From, Paint + From, Channels + From, n);
        PaintLanes(*this, R);
        R.Store(Paint + From, Channels + From);
    }
}


// Differs from Get in that opacity and depth add up without covering what lies below, pressure
// enters linearly, and neither the cap factor nor the colour's w takes part.
void TrajectoryMaster::GetA(const cVec3 &P, cVec4 &Paint, cVec4 &Channels) const {
    if (SelectionNeutral(SelectionActive != 0, Paint, Channels)) {
        return;
    }
    const PenView Pen;
    const Candidates Dabs = Near(P);
    for (int i = 0; i < Dabs.Count; i++) {
        const TrElement &E = Dabs[i];
        DabLocal L;
        // At the very top of a dab c is 0, which makes u and v infinite or not-a-number; InShape
        // then fails and the dab is skipped.
        if (!L.Take(E, P) || !L.InShape()) {
            continue;
        }
        cVec4 s1, s2;
        Sample8D(E, L, Pen, StripAspect, s1, s2);
        s1.x *= E.Color.x;
        s1.y *= E.Color.y;
        s1.z *= E.Color.z;
        float X = Pen.Radial ? E.Shape->GetWeight(L.r, 0.0f, E.ShapeMip) : 1.0f;
        X *= Pen.FalloffAt(L.r);
        s1.w *= X;
        s2.x *= X;
        s2.z *= X;
        if (Pen.SpecVar) {
            s2.z *= E.Pressure;
        }
        float o = s1.w * E.OpacityFactor;
        if (Pen.OpacityVar) {
            o *= E.Pressure;
        }
        if (Pen.DepthVar) {
            s2.x *= E.Pressure * L.Slope(E);
        }
        if (s1.w > 0.0f) {
            BlendLayer(Paint, Channels, s1, s2);
            // Comes after the blend, which needs the earlier weight. Overlapping dabs can push the
            // sum above 1.
            Paint.w += o;
        }
        // Depth is simply added, so the order of the dabs matters here only through rounding.
        Channels.x += s2.x * E.DepthFactor;
    }
}

// ---- sculpt targets

namespace {

// What a target profile makes of one dab: whether it counts, its weight x, offset o and
// flattening factor f.
struct TargetTerm {
    float x = 0.0f;
    cVec3 o{0.0f, 0.0f, 0.0f};
    float f = 0.0f;
};

// Stroke coordinates a (along) and b (across), divided by the cap factor; false outside the
// stroke disc.
bool StrokeTest(const TrElement &E, const DabLocal &L, float &a, float &b) {
    // A dab without a direction gives a = 0, so callers that need a true along coordinate test
    // NoDir first.
    a = cVec3::Dot(L.d, E.Dir) / E.Radius / L.c;
    b = cVec3::Dot(L.d, E.Side) / E.Radius / L.c;
    return a * a + b * b < 1.0f;
}

// The clay variants' offset: k along the normal, with the pressure shaping and the strip.
cVec3 ClayOffset(const TrElement &E, const DabLocal &L, const PenView &Pen, float Aspect, float k, float a,
                 float b) {
    float s = k;
    if (Pen.DepthVar) {
        // Light pressure keeps a small part of the depth: 0 gives (0.3 / 1.3) squared, about 0.05,
        // and 1 gives the full amount.
        const float w = (0.3f + E.Pressure) / 1.3f;
        s *= w * w * L.Slope(E);
    }
    if (Pen.Strip != nullptr) {
        s *= Pen.Strip->GetWeight(b / E.Radius, (a / E.Radius + E.AlongStroke) / Aspect, E.StripMip);
    }
    return E.Normal * s;
}

} // namespace

namespace {

// The target profiles' common blend over the dabs that Weigh accepts.
template <class Profile>
void GetTarget(const TrajectoryMaster::Candidates &Dabs, const cVec3 &P, cVec4 &Target, cVec3 &Normal, float k,
               const Profile &Weigh) {
    // The dabs are laid over each other in list order, each replacing the share x of what was
    // gathered so far.
    const PenView Pen;
    cVec3 n(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < Dabs.Count; i++) {
        const TrElement &E = Dabs[i];
        DabLocal L;
        TargetTerm T;
        if (!L.Take(E, P) || !Weigh(E, L, Pen, k, T)) {
            continue;
        }
        const float x = T.x;
        const float dist = cVec3::Dot(L.d, E.Normal);
        n = n * (1.0f - x) + E.Normal * x;
        Target.w = Target.w * (1.0f - x) + x;
        // f says how far the point is drawn to the dab's plane: at a height of 0.4, f = 0.5 takes
        // it down by 0.2 and f = 1 puts it on the plane. T.o is then added on top.
        const cVec3 To = (P - E.Normal * (T.f * dist) + T.o) * x;
        Target.x = To.x + Target.x * (1.0f - x);
        Target.y = To.y + Target.y * (1.0f - x);
        Target.z = To.z + Target.z * (1.0f - x);
    }
    // n gathered blended unit normals and is shorter than 1 where they disagree.
    n.Normalize();
    Normal = n;
}

} // namespace

// Weighs points by the pen shape, unlike the variants further down, which use an envelope and
// leave the shape unread.
void TrajectoryMaster::GetClay(const cVec3 &P, cVec4 &Target, cVec3 &Normal, float k) const {
    const float Aspect = StripAspect;
    GetTarget(Near(P), P, Target, Normal, k,
              [Aspect](const TrElement &E, const DabLocal &L, const PenView &Pen, float k, TargetTerm &T) {
        float a, b;
        // c must be positive before StrokeTest and the shape lookup can use coordinates divided by
        // it.
        if (!(L.c > 0.0f) || !StrokeTest(E, L, a, b)) {
            return false;
        }
        T.x = E.Shape->GetWeight(L.u, L.v, E.ShapeMip);
        if (Pen.Radial) {
            T.x *= E.Shape->GetWeight(L.r, 0.0f, E.ShapeMip);
        }
        T.x *= Pen.FalloffAt(L.r);
        float s = k * DepthModulation(E, L, Pen);
        if (Pen.Strip != nullptr) {
            s *= Pen.Strip->GetWeight(b / E.Radius, (a / E.Radius + E.AlongStroke) / Aspect, E.StripMip);
        }
        T.o = E.Normal * s;
        // The pull to the plane follows pressure even when depth variation is off; that switch
        // affects only the offset.
        T.f = E.Pressure;
        return true;
    });
}

namespace {

// The three clay variants: dabs with a direction, weighed by an envelope over the stroke
// coordinates, pushed along the normal and flattened by (1 + p) / 2.
template <class Env>
void ClayVariant(const TrajectoryMaster::Candidates &Dabs, const cVec3 &P, cVec4 &Target, cVec3 &Normal, float k,
                 float Aspect, const Env &Weigh) {
    GetTarget(Dabs, P, Target, Normal, k,
              [Aspect, &Weigh](const TrElement &E, const DabLocal &L, const PenView &Pen, float k, TargetTerm &T) {
                  float a, b;
                  // Without a direction both stroke coordinates would be 0, and each covered point
                  // would count as the middle of a ridge.
                  if (NoDir(E) || !StrokeTest(E, L, a, b)) {
                      return false;
                  }
                  T.x = Weigh(a, b) * Pen.FalloffAt(L.r);
                  T.o = ClayOffset(E, L, Pen, Aspect, k, a, b);
                  // Even at no pressure half of the height is flattened away.
                  T.f = (1.0f + E.Pressure) * 0.5f;
                  return true;
              });
}

} // namespace

void TrajectoryMaster::GetClayMud(const cVec3 &P, cVec4 &Target, cVec3 &Normal, float k) const {
    // The phase follows the coordinate sum, so neighbouring points get different ridges.
    const double s = (double(P.x) + double(P.y) + double(P.z)) * 1345.77;
    // The fraction of s spread over 0 to 3: s = 10.25 gives 0.75. The sum is kept in double so
    // that the fraction survives the large factor.
    const float Phase = float(3.0 * (s - std::floor(s)));
    ClayVariant(Near(P), P, Target, Normal, k, StripAspect,
                [Phase](float a, float b) { return getctw3(a, b, Phase); });
}

// Distinct ridges along the stroke, from the deep cosine of getctw1; they do not vary with the
// point's place in space.
void TrajectoryMaster::GetClayClaw(const cVec3 &P, cVec4 &Target, cVec3 &Normal, float k) const {
    ClayVariant(Near(P), P, Target, Normal, k, StripAspect, getctw1);
}

// The bare envelope gives one smooth ridge. B is required by the call but not used.
void TrajectoryMaster::GetClayTube(const cVec3 &P, cVec4 &Target, cVec3 &Normal, float k) const {
    ClayVariant(Near(P), P, Target, Normal, k, StripAspect, [](float a, float b) {
        float B;
        return Envelope(a, b, B);
    });
}

// Adds no offset: T.o stays zero and k scales the flattening itself. At k = 1 and full pressure
// the point lands on the plane, at 0.5 it goes half way, and a negative k moves it away.
void TrajectoryMaster::GetPlane(const cVec3 &P, cVec4 &Target, cVec3 &Normal, float k) const {
    const float Aspect = StripAspect;
    GetTarget(Near(P), P, Target, Normal, k,
              [Aspect](const TrElement &E, const DabLocal &L, const PenView &Pen, float k, TargetTerm &T) {
        float a, b;
        if (!(L.c > 0.0f) || !StrokeTest(E, L, a, b)) {
            return false;
        }
        T.x = PlainWeight(E, L, Pen, Aspect, E.Shape->GetWeight(L.u, L.v, E.ShapeMip));
        T.f = k * E.Pressure;
        return true;
    });
}

// ---- displacements, dab by dab

namespace {

// Fn(E, L, W, Pen) for every dab that covers P with P inside its shape, W the plain weight.
template <class Fn>
void ForCovering(const TrajectoryMaster::Candidates &Dabs, const cVec3 &P, float Aspect, const Fn &Take) {
    // The pen is read once and handed on, so that the callback works with the same settings as the
    // weight.
    const PenView Pen;
    for (int i = 0; i < Dabs.Count; i++) {
        const TrElement &E = Dabs[i];
        DabLocal L;
        if (!L.Take(E, P) || !L.InShape()) {
            continue;
        }
        Take(E, L, PlainWeight(E, L, Pen, Aspect, E.Shape->GetWeight(L.u, L.v, E.ShapeMip)), Pen);
    }
}

} // namespace

// A sum over the covering dabs. SpacingScale at the end evens out how many of them overlap at a
// point.
cVec3 TrajectoryMaster::GetDispA(const cVec3 &P) const {
    cVec3 Sum(0.0f, 0.0f, 0.0f);
    ForCovering(Near(P), P, StripAspect, [&Sum](const TrElement &E, const DabLocal &L, float W, const PenView &Pen) {
        Sum += E.Normal * (W * DepthModulation(E, L, Pen) * E.DepthFactor);
    });
    return Sum * SpacingScale();
}

cVec3 TrajectoryMaster::GetDispVoxA(const cVec3 &P) const {
    const PenView Pen;
    cVec3 Sum(0.0f, 0.0f, 0.0f);
    // Reads the whole list on purpose: a dab acts up to four radii above its plane here, while
    // Near only knows boxes of about one radius.
    for (const TrElement &E : QueryElements) {
        DabLocal L;
        L.d = P - E.Pos;
        const float hd = cVec3::Dot(L.d, E.Normal);
        // Only the distance within the dab's plane is tested, so the dab covers a cylinder and not
        // a ball.
        if (!((L.d - E.Normal * hd).LengthSq() <= E.RadiusSq) || !(E.Radius > 0.0f) || E.Shape == nullptr) {
            continue;
        }
        // Height counts a quarter: two radii up, hn is 0.5 and the cap 0.75, and at four radii the
        // cap reaches 0.
        const float hn = hd / E.Radius * 0.25f;
        const float Cap = 1.0f - hn * hn;
        if (!(Cap > 0.0f)) {
            continue;
        }
        // The footprint keeps its width at all heights, so u and v are not divided by a cap
        // factor.
        L.c = 1.0f;
        L.u = cVec3::Dot(L.d, E.Tangent) / E.Radius;
        L.v = cVec3::Dot(L.d, E.Binormal) / E.Radius;
        if (!L.InShape()) {
            continue;
        }
        const bool NoSide = std::fabs(E.Side.x) < 0.00001f && std::fabs(E.Side.y) < 0.00001f &&
                            std::fabs(E.Side.z) < 0.00001f;
        L.r = NoSide ? L.d.Length() / E.Radius : cVec3::Dot(L.d, E.Side) / E.Radius;
        const float W = PlainWeight(E, L, Pen, StripAspect, E.Shape->GetWeight(L.u, L.v, E.ShapeMip) * Cap);
        Sum += E.Normal * (W * DepthModulation(E, L, Pen) * E.DepthFactor);
    }
    return Sum * SpacingScale();
}

// Lays the dabs over V in list order: each replaces the share K of what is there with its own
// push, so the order changes the result.
cVec3 TrajectoryMaster::GetDisp(const cVec3 &P, cVec3 V) const {
    ForCovering(Near(P), P, StripAspect, [&V](const TrElement &E, const DabLocal &L, float K, const PenView &Pen) {
        if (Pen.DepthVar) {
            // Pressure reduces K itself, so a light dab both adds less and leaves more of V
            // standing.
            K *= PressureCurve(E.Pressure) * L.Slope(E);
        }
        V = V * (1.0f - K) + E.Normal * (K * E.DepthFactor);
    });
    return V;
}

float TrajectoryMaster::GetDispScalar(const cVec3 &P, float s) const {
    ForCovering(Near(P), P, StripAspect, [&s](const TrElement &E, const DabLocal &L, float I, const PenView &Pen) {
        // Unlike GetDisp, pressure scales only the added part; the earlier value fades by the
        // plain weight I.
        s = I * DepthModulation(E, L, Pen) * E.DepthFactor + (1.0f - I) * s;
    });
    return s;
}

// ---- displacements over segments

namespace {

// G of a pair: shape, strip at along coordinate y, falloff, pressure and depth factor.
float SegmentWeight(const TrElement &A, const SegLocal &L, const PenView &Pen, float Aspect, float y, float w0) {
    // y is the distance along the stroke from A. Everything else is read from A, so the pair's
    // later dab sets strip, pressure and depth.
    float G = w0;
    if (Pen.Strip != nullptr) {
        G *= Pen.Strip->GetWeight(cVec3::Dot(L.dv, A.Side) / A.Radius, (y / A.Radius + A.AlongStroke) / Aspect,
                                  A.StripMip);
    }
    G *= Pen.FalloffAt(L.dv.Length() / A.Radius);
    if (Pen.DepthVar) {
        G *= A.Pressure * (cVec3::Dot(L.dv, A.Dir) * A.RadiusSlope + 1.0f);
    }
    return G * A.DepthFactor;
}

// t = 0 gives A's normal. The blend is not normalised, so it is shorter than 1 where the two
// differ.
cVec3 BlendedNormal(const TrElement &A, const TrElement &B, float t) { return B.Normal * t + A.Normal * (1.0f - t); }

} // namespace

namespace {

// The largest pair weight along its blended normal; zero when no pair counts.
template <class Profile>
cVec3 GetSegmentDisp(const comms::cList<TrElement> &Dabs, const cVec3 &P, const Profile &Take) {
    // The strongest pair wins instead of a sum, which avoids bumps where capsules overlap. The
    // full list is walked because each pair needs true neighbours, which the candidates from Near
    // may not be.
    const PenView Pen;
    cVec3 Result(0.0f, 0.0f, 0.0f);
    float Best = 0.0f;
    for (int i = 1; i < Dabs.Count(); i++) {
        const TrElement &A = Dabs[i], &B = Dabs[i - 1];
        SegLocal L;
        float G;
        if (!Take(A, B, P, Pen, L, G)) {
            continue;
        }
        // Strictly greater, so the first of two equal pairs stays and a weight of 0 or less gives
        // no displacement.
        if (G > Best) {
            Best = G;
            Result = BlendedNormal(A, B, L.t) * G;
        }
    }
    return Result;
}

} // namespace

cVec3 TrajectoryMaster::GetDispSharp(const cVec3 &P) const {
    const float Aspect = StripAspect;
    return GetSegmentDisp(QueryElements, P,
                          [Aspect](const TrElement &A, const TrElement &B, const cVec3 &P, const PenView &Pen,
                                   SegLocal &L, float &G) {
        // Projects in all cases, whereas Get stops doing so when several shapes are selected.
        if (!L.Take(A, B, P, true) || !L.InShape()) {
            return false;
        }
        G = SegmentWeight(A, L, Pen, Aspect, cVec3::Dot(L.dv, A.Dir), A.Shape->GetWeight(L.u, L.v, A.ShapeMip));
        return true;
    });
}

cVec3 TrajectoryMaster::GetDispSharpVox(const cVec3 &P) const {
    const float Aspect = StripAspect;
    return GetSegmentDisp(QueryElements, P,
                          [Aspect](const TrElement &A, const TrElement &B, const cVec3 &P, const PenView &Pen,
                                   SegLocal &L, float &G) {
        // Fills the fields by hand instead of calling L.Take, whose test would refuse points
        // higher than one radius.
        L.dv = GetPointToLineDV01(P, A.Pos, B.Pos, L.t);
        L.R = (1.0f - L.t) * A.Radius + L.t * B.Radius;
        const float hd = cVec3::Dot(L.dv, A.Normal);
        // The height along A's normal is removed first, so only the sideways distance has to fit
        // the radius.
        if (!((L.dv - A.Normal * hd).LengthSq() <= L.R * L.R) || !(L.R > 0.0f) || !(A.Radius > 0.0f) ||
            A.Shape == nullptr) {
            return false;
        }
        // Height counts half: one radius up gives a cap of 0.75, and two radii up gives 0.
        const float hn = hd / L.R * 0.5f;
        const float Cap = 1.0f - hn * hn;
        if (!(Cap > 0.0f)) {
            return false;
        }
        L.u = cVec3::Dot(L.dv, A.Tangent) / L.R;
        L.v = cVec3::Dot(L.dv, A.Binormal) / L.R;
        if (!L.InShape()) {
            return false;
        }
        // The along distance is taken from A's place, not from L.dv, which is measured from the
        // nearest place on the segment.
        G = SegmentWeight(A, L, Pen, Aspect, cVec3::Dot(P - A.Pos, A.Dir),
                          A.Shape->GetWeight(L.u, L.v, A.ShapeMip) * Cap);
        return true;
    });
}

// V comes in as the displacement so far and comes back unchanged when no pair beats it.
cVec3 TrajectoryMaster::GetDispSharp2(const cVec3 &P, cVec3 V) const {
    const PenView Pen;
    for (int i = 1; i < QueryElements.Count(); i++) {
        const TrElement &A = QueryElements[i], &B = QueryElements[i - 1];
        SegLocal L;
        if (NoDir(A) || !L.Take(A, B, P, true) || !L.InShape()) {
            continue;
        }
        const float G = SegmentWeight(A, L, Pen, StripAspect, cVec3::Dot(L.dv, A.Dir),
                                      A.Shape->GetWeight(L.u, L.v, A.ShapeMip));
        const cVec3 n = cVec3::Normalize(BlendedNormal(A, B, L.t) * G);
        // V is compared by its share along n. With 0.3 there and G = 0.5 it is replaced whole by n
        // * 0.5, its sideways part included; with 0.6 it stays.
        if (G > cVec3::Dot(V, n)) {
            V = n * G;
        }
    }
    return V;
}

float TrajectoryMaster::GetDispScalarSharp(const cVec3 &P) const {
    const PenView Pen;
    // Starting from 0 means that negative weights have no effect and an empty list gives 0.
    float Result = 0.0f;
    for (int i = 1; i < QueryElements.Count(); i++) {
        const TrElement &A = QueryElements[i], &B = QueryElements[i - 1];
        SegLocal L;
        if (!L.Take(A, B, P, true) || !L.InShape()) {
            continue;
        }
        const float G = SegmentWeight(A, L, Pen, StripAspect, cVec3::Dot(L.dv, A.Dir),
                                      A.Shape->GetWeight(L.u, L.v, A.ShapeMip));
        Result = Result > G ? Result : G;
    }
    return Result;
}
