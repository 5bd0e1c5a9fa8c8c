/*
 * Keeps a set of curves that share one pool of points, edits both, and stores and restores the
 * set. A curve holds attribs that name points by index, so one point can serve several curves, and
 * deletions end in DelUnusedPoints, which packs the pool and renumbers those indices. Edits that
 * mark a curve Dirty leave its meshes as they are. Store writes the newest layout, while Restore
 * accepts three versions and parses a whole store into temporaries before it replaces the set.
 */
#include "app/MC/prims/SplineBox.h"

#include "app/core/BinStream.h"
#include "app/core/bitset.h"
#include "app/render/Mesh.h"
#include "comms/core/cCoreHooks.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

UnlimitedBitset fd_tempBs;

void ClearSpTempFields() { fd_tempBs.clear(); }

// The curve owns its three meshes, so a mesh that is replaced must be deleted first, as SetMesh
// does.
SplineCurve::~SplineCurve() {
    delete ProfileMesh;
    delete GenMesh;
    delete RenderMesh;
}

namespace {

// The bits are copied unchanged into a DWORD, so Cursor::F gets back exactly the same float.
void PutFloat(BinStream &Out, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    Out.WriteDWORD(u);
}

void PutVec(BinStream &Out, const comms::cVec3 &v) {
    PutFloat(Out, v.x);
    PutFloat(Out, v.y);
    PutFloat(Out, v.z);
}

// The stored length counts the closing zero: "abc" is written as 4 and four bytes. A null pointer
// is written like an empty string, as length 1 and a single zero byte.
void PutString(BinStream &Out, const char *s) {
    const char *t = s != nullptr ? s : "";
    const unsigned n = unsigned(std::strlen(t)) + 1;
    Out.WriteDWORD(n);
    Out.Write(t, n);
}

// Reads from a stream that may not tell its length; ok drops at the first short read or at a
// length past what is left.
struct Cursor {
    BinStream &In;
    // Once false it stays false, and later reads deliver zeros without touching the stream. A
    // caller can therefore read a run of fields and test ok once, before it relies on them.
    bool ok = true;

    // A negative BytesLeft means the length is unknown; the count then passes here and a short
    // read has to reveal the end. Call it before allocating for a count taken from the stream.
    bool Fits(uint64_t n) {
        const int64_t Left = In.BytesLeft();
        if (Left >= 0 && uint64_t(Left) < n) {
            ok = false;
        }
        return ok;
    }
    void Bytes(void *p, unsigned n) {
        if (ok && In.Read(p, n) != n) {
            ok = false;
        }
        // A partial read is wiped as well, so callers see either the full data or zeros, not a
        // mixture.
        if (!ok) {
            std::memset(p, 0, n);
        }
    }
    uint32_t DW() {
        uint32_t v = 0;
        uint8_t b[4];
        Bytes(b, 4);
        // The value is assembled low byte first whatever the host's byte order: bytes 01 02 00 00
        // give 513.
        v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        return v;
    }
    uint16_t W() {
        uint8_t b[2];
        Bytes(b, 2);
        return uint16_t(b[0] | b[1] << 8);
    }
    float F() {
        const uint32_t u = DW();
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    comms::cVec3 V() {
        comms::cVec3 v;
        v.x = F();
        v.y = F();
        v.z = F();
        return v;
    }
    // A string of any length the stream holds.
    bool Str(std::string &s) {
        const uint32_t n = DW();
        if (!ok || !Fits(n)) {
            return false;
        }
        s.clear();
        // Reading in pieces of at most 4096 bytes lets the string grow only as data arrives. With
        // a stream of unknown length, a huge bogus count ends at the first short read instead of
        // being allocated up front.
        char Buf[4096];
        for (uint32_t Done = 0; Done < n && ok;) {
            const unsigned k = unsigned(std::min<uint32_t>(n - Done, sizeof Buf));
            Bytes(Buf, k);
            s.append(Buf, k);
            Done += k;
        }
        // Cuts the string at its first zero, which drops the terminator PutString stored: four
        // bytes for "abc" become length 3.
        s.resize(std::strlen(s.c_str()));
        return ok;
    }
};

// Holds a curve while the store is still being parsed, so no mesh is loaded and the set is not
// touched for a store that proves bad. The defaults here are what curves from stores older than
// version 3 get for their profile type and parameter.
struct ParsedCurve {
    bool Closed = false;
    std::string MeshName;
    int ProfileType = 0;
    float ProfileParam = 1.0f;
    std::vector<VertAttrib> Attribs;
};

} // namespace

// ---- container operations

int SplineBox::AddPoint(const comms::cVec3 &Pos, const comms::cVec3 &Radius) {
    // A refused point returns -1, otherwise the result is the new index. No attrib names the new
    // point yet, so a DelUnusedPoints that runs before one does will drop it again.
    if (Points.Count() >= MaxPoints) {
        comms::CoreWarning("Curves: a set holds at most %d points", MaxPoints);
        return -1;
    }
    SplineVertex v;
    v.Pos = Pos;
    v.Radius = Radius;
    v.Flag = 1;
    return Points.Add(v);
}

int SplineBox::AddCurve() {
    SplineCurve *c = new (std::nothrow) SplineCurve;
    if (c == nullptr) {
        return -1;
    }
    c->ProfileType = DefaultProfileType;
    const int i = Curves.Add(c);
    if (i < 0) {
        // The array did not take the pointer, so the curve is still owned here.
        delete c;
        return -1;
    }
    // Must be set before SetMesh, which works on the current curve.
    CurCurve = i;
    if (ProfileMeshName.Length() > 0) {
        // SetMesh assigns to ProfileMeshName, so it is given a copy of the path rather than a
        // pointer into the string being overwritten.
        const std::string Path = ProfileMeshName.cpchar();
        SetMesh(Path.c_str());
    }
    return i;
}

// The path is remembered for the set even when no curve is current, and AddCurve then applies it
// to new curves. Null clears the remembered path and leaves the current curve without a profile
// mesh.
void SplineBox::SetMesh(const char *Path) {
    ProfileMeshName.Assign(Path != nullptr ? Path : "");
    if (CurCurve < 0 || CurCurve >= Curves.Count()) {
        return;
    }
    SplineCurve *c = Curves[CurCurve];
    delete c->ProfileMesh;
    c->ProfileMesh = nullptr;
    c->ProfileMeshName.Assign("");
    c->Dirty = true;
    if (Path != nullptr) {
        c->ProfileMeshName.Assign(Path);
        c->ProfileMesh = comms::cMeshIO::LoadMesh(Path);
    }
}

void SplineBox::Clear() {
    Curves.DeleteAll();
    Points.Clear();
    CurPoint = -1;
}

// Points used by this curve alone go with it; points that another curve names stay, possibly under
// a new index.
void SplineBox::DelCurve(int i) {
    if (i < Curves.Count()) {
        Curves.DelElement(i);
        DelUnusedPoints();
    }
}

// Only the attribs naming the point are removed here. The point itself then has no user and falls
// to DelUnusedPoints, together with other unused points.
void SplineBox::DelPoint(int p) {
    if (p >= Points.Count()) {
        return;
    }
    for (int i = 0; i < Curves.Count(); i++) {
        SplineCurve *c = Curves[i];
        // Runs backwards because a curve may name the point more than once, and a deletion shifts
        // the entries behind it.
        for (int k = c->Attribs.Count() - 1; k >= 0; k--) {
            if (c->Attribs[k].PointIndex == p) {
                c->Attribs.Del(k, 1);
                c->Dirty = true;
            }
        }
    }
    DelUnusedPoints();
}

// Takes the last attrib off the current curve; its point survives if another attrib still names
// it.
void SplineBox::DelLastPoint() {
    if (CurCurve < 0 || CurCurve >= Curves.Count() || Curves[CurCurve]->Attribs.Count() == 0) {
        return;
    }
    SplineCurve *c = Curves[CurCurve];
    c->Attribs.Del(c->Attribs.Count() - 1, 1);
    c->Dirty = true;
    DelUnusedPoints();
}

// Works in three passes: mark the points in use, pack them and assign new numbers, then rewrite
// the attribs. With four points of which 0, 2 and 3 are used, NewIndex becomes 0, -1, 1, 2 and one
// point is cut from the end. Point indices a caller kept from before may name other points
// afterwards.
void SplineBox::DelUnusedPoints() {
    const int n = Points.Count();
    std::vector<int> NewIndex(size_t(n), -1);
    for (int i = 0; i < Curves.Count(); i++) {
        const SplineCurve *c = Curves[i];
        for (int k = 0; k < c->Attribs.Count(); k++) {
            if (c->Attribs[k].PointIndex < n) {
                NewIndex[c->Attribs[k].PointIndex] = 0;
            }
        }
    }
    int Kept = 0;
    for (int p = 0; p < n; p++) {
        // Zero still means "in use" here, because final numbers are written only to entries the
        // loop has already reached.
        if (NewIndex[size_t(p)] == 0) {
            NewIndex[size_t(p)] = Kept;
            // Packing in place works because Kept never exceeds p, so no point is overwritten
            // before it has been moved.
            Points[Kept++] = Points[p];
        }
    }
    Points.Del(Kept, n - Kept);
    for (int i = 0; i < Curves.Count(); i++) {
        SplineCurve *c = Curves[i];
        for (int k = 0; k < c->Attribs.Count(); k++) {
            c->Attribs[k].PointIndex = uint16_t(NewIndex[c->Attribs[k].PointIndex]);
        }
    }
    // The current point follows its renumbering, and becomes -1 if it was dropped or already out
    // of range.
    CurPoint = CurPoint >= 0 && CurPoint < n ? NewIndex[size_t(CurPoint)] : -1;
}

void SplineBox::SetClosedCurve(int i, bool Closed) {
    if (i < Curves.Count()) {
        Curves[i]->Closed = Closed;
    }
}

void SplineBox::SetPointRadius(int p, const comms::cVec3 &Radius) {
    if (p < Points.Count()) {
        Points[p].Radius = Radius;
    }
}

// The first attrib naming the point decides, in curve order, so a point shared by curves with
// different scales reports the first one's. Scale.y 2 with Radius.y 5 gives 10; a point no curve
// uses gives 0.
float SplineBox::GetRadius(int p) {
    for (int i = 0; i < Curves.Count(); i++) {
        const SplineCurve *c = Curves[i];
        for (int k = 0; k < c->Attribs.Count(); k++) {
            if (c->Attribs[k].PointIndex == p && p < Points.Count()) {
                return c->Attribs[k].Scale.y * Points[p].Radius.y;
            }
        }
    }
    return 0;
}

int SplineBox::GetCurveSize(int i) { return i < Curves.Count() ? Curves[i]->Attribs.Count() : 0; }

// The result points into the curve's own Attribs, so do not keep it across additions or deletions.
// If the current point occurs more than once in the curve, the first occurrence is returned.
VertAttrib *SplineBox::GetCurrAtrib() {
    if (CurCurve < 0 || CurCurve >= Curves.Count()) {
        return nullptr;
    }
    SplineCurve *c = Curves[CurCurve];
    for (int k = 0; k < c->Attribs.Count(); k++) {
        if (c->Attribs[k].PointIndex == CurPoint) {
            return &c->Attribs[k];
        }
    }
    return nullptr;
}

void SplineBox::Invalidate() {
    for (int i = 0; i < Curves.Count(); i++) {
        Curves[i]->Dirty = true;
    }
}

// With p equal to -1 the whole curve is affected, otherwise each attrib naming p. Reset ignores
// Angle and zeroes all three angles, whereas a normal call adds to Yaw only.
void SplineBox::RotateSpline(int i, int p, float Angle, bool Reset) {
    if (i < 0 || i >= Curves.Count()) {
        return;
    }
    SplineCurve *c = Curves[i];
    for (int k = 0; k < c->Attribs.Count(); k++) {
        VertAttrib &a = c->Attribs[k];
        if (p == -1 || a.PointIndex == p) {
            if (Reset) {
                a.Angles = comms::cAngles(0, 0, 0);
            } else {
                a.Angles.Yaw += Angle;
            }
        }
    }
    c->Dirty = true;
}

// Changes the attribs' Scale, not the points' Radius, so other curves sharing the points keep
// their size. Factors accumulate: two calls with 2 give 4 times the scale, and Reset returns it to
// 1.
void SplineBox::ScaleSpline(int i, int p, float Factor, bool Reset) {
    if (i < 0 || i >= Curves.Count()) {
        return;
    }
    SplineCurve *c = Curves[i];
    for (int k = 0; k < c->Attribs.Count(); k++) {
        VertAttrib &a = c->Attribs[k];
        if (p == -1 || a.PointIndex == p) {
            a.Scale = Reset ? comms::cVec3(1, 1, 1) : a.Scale * Factor;
        }
    }
    c->Dirty = true;
}

void SplineBox::SetPointPos(int p, const comms::cVec3 &Pos, bool OnlyIfMoved) {
    if (p >= Points.Count()) {
        return;
    }
    const comms::cVec3 &Old = Points[p].Pos;
    // The comparison is exact, so even the smallest difference counts as a move. An unmoved point
    // leaves its curves unmarked.
    if (OnlyIfMoved && Old.x == Pos.x && Old.y == Pos.y && Old.z == Pos.z) {
        return;
    }
    Points[p].Pos = Pos;
    // The point may be shared, so each curve naming it has to be marked, not just the current one.
    for (int i = 0; i < Curves.Count(); i++) {
        SplineCurve *c = Curves[i];
        for (int k = 0; k < c->Attribs.Count(); k++) {
            if (c->Attribs[k].PointIndex == p) {
                c->Dirty = true;
            }
        }
    }
}

// Appends the neighbours of p along each curve to Out, without clearing it or removing duplicates.
// In a closed curve 0, 1, 2, point 0 yields 1 and then 2; in a closed curve of two points the
// other one appears twice.
void SplineBox::EnumLinks(int p, DynArray<int, 15> &Out) {
    for (int i = 0; i < Curves.Count(); i++) {
        const SplineCurve *c = Curves[i];
        const int n = c->Attribs.Count();
        if (n == 0) {
            continue;
        }
        // A closed curve has one more pair, from its last point back to the first, which the
        // modulo below wraps to.
        const int Pairs = c->Closed ? n : n - 1;
        for (int k = 0; k < Pairs; k++) {
            const int a = c->Attribs[k].PointIndex;
            const int b = c->Attribs[(k + 1) % n].PointIndex;
            if (a == p) {
                Out.Add(b);
            } else if (b == p) {
                Out.Add(a);
            }
        }
    }
}

void SplineBox::MergePoints(int, int) {}
void SplineBox::InsertCurvePoint(int, int, int) {}

// ---- the store

void SplineBox::Store(BinStream &Out) {
    // Restore reads these fields back in exactly this order, so a change to the layout needs a new
    // tag and a matching branch there.
    Out.WriteDWORD(TagV3);
    Out.WriteDWORD(unsigned(Points.Count()));
    Out.WriteDWORD(uint32_t(CurCurve));
    Out.WriteDWORD(uint32_t(CurPoint));
    PutString(Out, ProfileMeshName.cpchar());
    Out.WriteDWORD(uint32_t(DefaultProfileType));
    for (int i = 0; i < Points.Count(); i++) {
        const SplineVertex &v = Points[i];
        PutVec(Out, v.Pos);
        PutVec(Out, v.Radius);
        // The flag is padded to four bytes, which makes a point record 28 bytes long.
        const uint8_t Tail[4] = {v.Flag, 0, 0, 0};
        Out.Write(Tail, 4);
    }
    Out.WriteDWORD(unsigned(Curves.Count()));
    for (int i = 0; i < Curves.Count(); i++) {
        const SplineCurve *c = Curves[i];
        const uint8_t Closed = c->Closed ? 1 : 0;
        Out.Write(&Closed, 1);
        PutString(Out, c->ProfileMeshName.cpchar());
        Out.WriteDWORD(uint32_t(c->ProfileType));
        PutFloat(Out, c->ProfileParam);
        Out.WriteDWORD(unsigned(c->Attribs.Count()));
        for (int k = 0; k < c->Attribs.Count(); k++) {
            const VertAttrib &a = c->Attribs[k];
            // Index and flags go out low byte first, as Cursor::W reads them. With the twelve
            // floats that follow, an attrib takes 52 bytes.
            const uint8_t Head[4] = {uint8_t(a.PointIndex), uint8_t(a.PointIndex >> 8), uint8_t(a.Flags),
                                     uint8_t(a.Flags >> 8)};
            Out.Write(Head, 4);
            PutVec(Out, a.Up);
            PutVec(Out, a.Tangent);
            PutFloat(Out, a.Angles.Pitch);
            PutFloat(Out, a.Angles.Yaw);
            PutFloat(Out, a.Angles.Roll);
            PutVec(Out, a.Scale);
        }
    }
}

bool SplineBox::Restore(BinStream &In) {
    try {
        Cursor c{In};
        const uint32_t Tag = c.DW();
        if (!c.ok || (Tag != TagV1 && Tag != TagV2 && Tag != TagV3)) {
            comms::CoreWarning("Curves: unknown store tag %08X; the curves are left as they were", Tag);
            return false;
        }
        // Takes the three tags to be consecutive values, giving versions 1 to 3.
        const int Version = int(Tag - TagV1) + 1;
        const uint32_t N = c.DW();
        // A version 1 store lacks these fields, so the present values are carried over. They are
        // saved now because Clear resets CurPoint.
        int NewCurCurve = CurCurve, NewCurPoint = CurPoint, NewDefault = DefaultProfileType;
        std::string SetPath;
        if (Version >= 2) {
            NewCurCurve = int(c.DW());
            NewCurPoint = int(c.DW());
            c.Str(SetPath);
        }
        if (Version >= 3) {
            NewDefault = int(c.DW());
        }
        // Checked before the vector is sized, so a damaged count cannot cause a huge allocation;
        // the product is taken in 64 bits so that it cannot wrap.
        if (!c.ok || N > uint32_t(MaxPoints) || !c.Fits(uint64_t(N) * SplineVertexBytes)) {
            comms::CoreWarning("Curves: %u points do not fit the store; the curves are left as they were", N);
            return false;
        }
        std::vector<SplineVertex> NewPoints(N);
        for (SplineVertex &v : NewPoints) {
            v.Pos = c.V();
            v.Radius = c.V();
            uint8_t Tail[4];
            c.Bytes(Tail, 4);
            v.Flag = Tail[0];
        }
        const uint32_t C = c.DW();
        // Every curve takes at least five bytes.
        if (!c.ok || !c.Fits(uint64_t(C) * 5)) {
            comms::CoreWarning("Curves: %u curves do not fit the store; the curves are left as they were", C);
            return false;
        }
        std::vector<ParsedCurve> NewCurves;
        for (uint32_t i = 0; i < C && c.ok; i++) {
            ParsedCurve p;
            uint8_t Closed = 0;
            c.Bytes(&Closed, 1);
            p.Closed = Closed != 0;
            if (Version >= 2) {
                c.Str(p.MeshName);
            }
            if (Version >= 3) {
                p.ProfileType = int(c.DW());
                p.ProfileParam = c.F();
            }
            const uint32_t A = c.DW();
            const uint64_t Each = Version >= 2 ? VertAttribBytes : 4;
            // When the stream cannot tell its length, Fits has nothing to compare with, so a fixed
            // cap of 16777216 attribs limits the resize below.
            if (!c.ok || !c.Fits(A * Each) || (In.BytesLeft() < 0 && A > (1u << 24))) {
                comms::CoreWarning("Curves: curve %u's %u points do not fit the store", i, A);
                return false;
            }
            p.Attribs.resize(A);
            for (VertAttrib &a : p.Attribs) {
                if (Version == 1) {
                    // Version 1 holds nothing but the index, in four bytes; the attrib's other
                    // fields keep their defaults.
                    a.PointIndex = uint16_t(c.DW() & 0xFFFF);
                } else {
                    a.PointIndex = c.W();
                    a.Flags = c.W();
                    a.Up = c.V();
                    a.Tangent = c.V();
                    a.Angles.Pitch = c.F();
                    a.Angles.Yaw = c.F();
                    a.Angles.Roll = c.F();
                    a.Scale = c.V();
                }
                // DelUnusedPoints uses these indices to address its table, so one outside the pool
                // rejects the store. After a short read the index is merely a filler zero, and the
                // check after the loop reports that case.
                if (c.ok && a.PointIndex >= N) {
                    comms::CoreWarning("Curves: curve %u names point %u of %u", i, unsigned(a.PointIndex), N);
                    return false;
                }
            }
            NewCurves.push_back(std::move(p));
        }
        if (!c.ok) {
            comms::CoreWarning("Curves: the store is cut short; the curves are left as they were");
            return false;
        }
        // Parsed whole: the set is replaced now.
        std::vector<std::unique_ptr<SplineCurve>> Made;
        for (const ParsedCurve &p : NewCurves) {
            auto s = std::make_unique<SplineCurve>();
            s->Closed = p.Closed;
            s->ProfileMeshName.Assign(p.MeshName.c_str());
            s->ProfileType = p.ProfileType;
            s->ProfileParam = p.ProfileParam;
            s->Dirty = true;
            for (const VertAttrib &a : p.Attribs) {
                s->Attribs.Add(a);
            }
            Made.push_back(std::move(s));
        }
        Clear();
        for (const SplineVertex &v : NewPoints) {
            Points.Add(v);
        }
        for (auto &s : Made) {
            if (s->ProfileMeshName.Length() > 0) {
                s->ProfileMesh = comms::cMeshIO::LoadMesh(s->ProfileMeshName.cpchar());
            }
            // Ownership passes to Curves only when the add succeeds; otherwise the unique_ptr
            // still frees the curve.
            if (Curves.Add(s.get()) >= 0) {
                s.release();
            }
        }
        // Has to follow Clear, which would set CurPoint back to -1.
        CurCurve = NewCurCurve;
        CurPoint = NewCurPoint;
        DefaultProfileType = NewDefault;
        if (Version >= 2) {
            ProfileMeshName.Assign("");
        }
        return true;
    } catch (const std::bad_alloc &) {
        comms::CoreWarning("Curves: no memory to read the store; the curves are left as they were");
        return false;
    }
}
