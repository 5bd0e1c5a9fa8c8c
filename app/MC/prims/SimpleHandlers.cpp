/*
 * Draws and picks simple preset meshes and runs the line gizmo that moves, turns and scales things
 * with them. GetLTransform places a unit shape along a line, and drawing and picking use the same
 * matrix, so what is seen is what is hit. Each frame Render settles the last drag, turns the mouse
 * ray into the numeric inputs, builds DeltaTransform from those, then picks and draws. OnClick
 * uses the HotHandle found by the latest Render. Typed numbers and drags go through the same
 * inputs, so both end up in Transform in the same way.
 */
#include "app/MC/prims/SimpleHandlers.h"

#include "app/MC/prims/PrimLib.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/reflection/xmlQuote.h"
#include "app/render/RenderSystem.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"
#include "app/ui/PropertyPanels.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/RayQueries.h"
#include "app/render/IRenderSystem.h"
#include "app/render/Mesh.h"
#include "comms/core/cMath.h"
#include "comms/core/cPlane.h"
#include "comms/core/cVec4.h"
#include "comms/render/RenderLookup.h"
#include "comms/render/cRender.h"
#include "comms/render/cVertex.h"
#include "comms/render/cViewer.h"
#include "excomms/cMeshConatainer.h"

#include <cmath>
#include <cstring>
#include <vector>

using comms::cMat4;
using comms::cMeshConatainer;
using comms::cSeg;
using comms::cVec3;

// Shared by all gizmos, not kept per object. GetLTransform also reads Axe1 when its Mode is not 0
// and no Up is given.
cVec3 StrightHandlers::Axe1 = cVec3::AxisY;
cVec3 StrightHandlers::Axe2 = cVec3::AxisZ;

cMeshConatainer *sh_Cylinder = nullptr, *sh_Pyramid = nullptr, *sh_Cube = nullptr, *sh_Sphere = nullptr,
                *sh_Octa = nullptr, *sh_Gear = nullptr, *sh_Sector = nullptr;
StaticMesh *shm_Cylinder = nullptr, *shm_Pyramid = nullptr, *shm_Cube = nullptr, *shm_Sphere = nullptr,
           *shm_Octa = nullptr, *shm_Gear = nullptr, *shm_Sector = nullptr;

namespace {

// Holds the addresses of the global pointers, not their values, because the meshes are still null
// when this table is set up.
struct GizmoMesh {
    cMeshConatainer **Mesh;
    StaticMesh **Render;
    const char *File;
    bool KeepNormals;
};

// By kind number.
const GizmoMesh GizmoMeshes[7] = {
    {&sh_Cylinder, &shm_Cylinder, "ToolsPresets//Cylinder.obj", true},
    {&sh_Pyramid, &shm_Pyramid, "ToolsPresets//Pyramid.obj", true},
    {&sh_Cube, &shm_Cube, "ToolsPresets//Cube.obj", true},
    {&sh_Sphere, &shm_Sphere, "ToolsPresets//Sphere.obj", false},
    {&sh_Octa, &shm_Octa, "ToolsPresets//Octahedron.obj", true},
    {&sh_Gear, &shm_Gear, "ToolsPresets//Gear.obj", true},
    {&sh_Sector, &shm_Sector, "ToolsPresets//Sector.obj", true},
};

void SetRow(cMat4 &M, int r, const cVec3 &v, float w) {
    M.m[r][0] = v.x, M.m[r][1] = v.y, M.m[r][2] = v.z, M.m[r][3] = w;
}

cVec3 Row(const cMat4 &M, int r) { return cVec3(M.m[r][0], M.m[r][1], M.m[r][2]); }

// A position with no axes: IsPlacement refuses it, so drawing and mesh picking skip whatever it
// stands for.
cMat4 ZeroBlockAt(const cVec3 &p) {
    cMat4 M = cMat4::Zero;
    SetRow(M, 3, p, 1.0f);
    return M;
}

// The shader ids die with the backend that issued them.
comms::cRenderCachedID PresetShader, PresetColourVar;

} // namespace

// Builds rows for vectors multiplied from the left: rows 0 to 2 are the shape's axes in the world
// and row 3 its origin. A line without length, or a result that is not finite, gives the zero
// block.
cMat4 GetLTransform(cVec3 p0, cVec3 p1, float Pivot, float Width, float Length, int Mode, const cVec3 *Up,
                    const cVec3 *Direction) {
    const cVec3 d = p1 - p0;
    const float L = d.Length();
    // Written as a negation so that a NaN length is caught as well as zero.
    if (!(L > 0.0f)) {
        return ZeroBlockAt(p0);
    }
    const cVec3 F = Direction != nullptr ? *Direction : d / L;
    const cVec3 U = Up != nullptr ? *Up : (Mode == 0 ? cVec3::AxisX : StrightHandlers::Axe1);
    cVec3 S = cVec3::Cross(F, U);
    // The up vector lies along the direction, so it gives no side; Y takes its place.
    if (S == cVec3::Zero) {
        S = cVec3::Cross(F, cVec3::AxisY);
    }
    S = cVec3::Normalize(S);
    const cVec3 T = cVec3::Cross(F, S);
    // Mode 2 is the same frame turned a quarter about the direction, which lets two handles of one
    // mesh stand at right angles to each other.
    const cVec3 X = Mode == 2 ? -S : T;
    const cVec3 Z = Mode == 2 ? T : S;
    // Width is a share of the line's length and Length a multiple of the resulting width. For a
    // line of 100, Width 0.005 and Length 100 give cross rows of 0.5 and an axis row of 50.
    const float w = L * Width;
    cMat4 M;
    SetRow(M, 0, X * w, 0.0f);
    SetRow(M, 1, F * (Length * w), 0.0f);
    SetRow(M, 2, Z * w, 0.0f);
    SetRow(M, 3, p0 + d * Pivot, 1.0f);
    // A negative Length turns the shape backwards, which mirrors it. Swapping the two cross rows
    // mirrors it once more, so faces keep their winding and back-face culling still works.
    if (Length < 0.0f) {
        for (int c = 0; c < 4; c++) {
            std::swap(M.m[0][c], M.m[2][c]);
        }
    }
    return IsPlacement(M) ? M : ZeroBlockAt(p0);
}

bool IsPlacement(const cMat4 &M) {
    bool AnyAxis = false;
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            if (!std::isfinite(M.m[r][c])) {
                return false;
            }
            // One nonzero entry in the upper 3 x 3 block is enough; the position does not count as
            // an axis.
            AnyAxis |= r < 3 && c < 3 && M.m[r][c] != 0.0f;
        }
    }
    return AnyAxis;
}

void DrawRawMesh(StaticMesh *Mesh, const cMat4 &M, uint32_t Colour) {
    if (Mesh == nullptr || !IsPlacement(M)) {
        return;
    }
    const int Shader =
        PresetShader.Get([] { return IRS->GetShaderID("raw", comms::cVertex::PositionNormalTextured::FormatID, ""); });
    // Without the shader, or without its colour variable below, nothing is drawn.
    if (Shader == -1) {
        return;
    }
    IRS->SetShader(Shader);
    SetShaderDefaults(Shader, 1.0f);
    const int Var = PresetColourVar.Get([Shader] { return IRS->GetShaderVarID(Shader, "Color"); });
    if (Var == -1) {
        return;
    }
    // The colour is packed with alpha in the top byte, then red, green and blue: 0x8FFFFF00
    // becomes (1, 1, 0, 0.56).
    const comms::cVec4 C(float((Colour >> 16) & 0xFF) / 255.0f, float((Colour >> 8) & 0xFF) / 255.0f,
                         float(Colour & 0xFF) / 255.0f, float(Colour >> 24) / 255.0f);
    IRS->SetShaderVar(Shader, Var, C);
    comms::cRender::SetWorldMatrix(M);
    Mesh->setShader(Shader);
    Mesh->render();
    // Put back so that later draws do not inherit the handle's placement.
    comms::cRender::SetWorldMatrix(cMat4::Identity);
}

void RenderObject(const cMat4 &M, unsigned Colour, int Kind) {
    comms::cRender::SetCullMode(comms::cCullMode::Back);
    if (Kind >= 0 && Kind < 7) {
        DrawRawMesh(*GizmoMeshes[Kind].Render, M, Colour);
    }
    // Leaves culling off whatever it was before, also for a Kind that draws nothing.
    comms::cRender::SetCullMode(comms::cCullMode::None);
}

void InitPrimitives() {
    // Render calls this each frame, and the first mesh stands for all seven. While it is null the
    // whole set is loaded again, so the deletes below free what an earlier pass left.
    if (sh_Cylinder != nullptr) {
        return;
    }
    for (const GizmoMesh &g : GizmoMeshes) {
        delete *g.Render;
        delete *g.Mesh;
        LoadPresetMesh(g.File, g.KeepNormals, *g.Mesh, *g.Render);
    }
}

float PickTri(cSeg &Ray, cVec3 a, cVec3 b, cVec3 c) {
    float u, v;
    return RayTri(Ray.A, Ray.Dir, a, b, c, u, v);
}

float PickObject(cSeg &Ray, cMeshConatainer &Mesh, const cMat4 &M) {
    float Best = comms::cMath::FloatMaxValue;
    // A collapsed or broken placement cannot be hit; FloatMaxValue is the answer for a miss.
    if (!IsPlacement(M)) {
        return Best;
    }
    // Every position carried once; the fans share their corners.
    thread_local std::vector<cVec3> P;
    const int NP = Mesh.Positions.Count();
    // The buffer is kept per thread, so repeated picks reuse its memory.
    P.resize(size_t(NP));
    for (int i = 0; i < NP; i++) {
        P[size_t(i)] = cVec3::TransformCoordinate(Mesh.Positions[i], M);
    }
    const int R = Mesh.Polys.Count();
    for (int h = 0; h < R;) {
        const int n = Mesh.Polys[h][0];
        // A count that is negative or runs past the end stops the walk, since the next header
        // cannot be found. With 10 entries and a header at 5, the count may be 4 at most.
        if (n < 0 || n > R - h - 1) {
            break;
        }
        const comms::cVec<int, 3> *c = &Mesh.Polys[h + 1];
        // A face with fewer than three corners or an index out of range is passed over, but the
        // walk goes on with the next one.
        bool Usable = n >= 3;
        for (int k = 0; k < n && Usable; k++) {
            Usable = c[k][0] >= 0 && c[k][0] < NP;
        }
        // Splits the face into a fan around corner 0; a quad gives the triangles 0, 1, 2 and 0, 2,
        // 3.
        for (int k = 2; Usable && k < n; k++) {
            const float t = PickTri(Ray, P[size_t(c[0][0])], P[size_t(c[k - 1][0])], P[size_t(c[k][0])]);
            if (t < Best) {
                Best = t;
            }
        }
        // Steps over the header and its corners. The added 1 moves the walk on even for a count of
        // 0, so it ends.
        h += n + 1;
    }
    return Best;
}

float PickObject(cSeg &Ray, const cMat4 &M, int Kind) {
    // Kind 3 is picked as a sphere, not by its triangles. Numbers out of range and meshes that are
    // not loaded fall through to the same test.
    if (Kind >= 0 && Kind < 7 && Kind != 3 && *GizmoMeshes[Kind].Mesh != nullptr) {
        return PickObject(Ray, **GizmoMeshes[Kind].Mesh, M);
    }
    const cVec3 O = Row(M, 3);
    // The radius is the distance from the origin to the image of (1, 1, 1): cross rows and axis
    // row of length 2 give about 3.46. A collapsed placement gives 0, which PickSphere's strict
    // comparison never accepts.
    return PickSphere(Ray, O, (cVec3::TransformCoordinate(cVec3::One, M) - O).Length());
}

float PickSphere(cSeg &Ray, cVec3 Centre, float Radius) {
    const cVec3 p = Ray.ProjectPoint(0, Centre).Point;
    if (Radius > (Centre - p).Length()) {
        // Measured to the ray's nearest point to the centre, not to the front of the sphere.
        // PickObject and Render compare this value with triangle distances.
        return cVec3::Dot(p - Ray.A, Ray.Dir);
    }
    return comms::cMath::FloatMaxValue;
}

// ---- the line gizmo

namespace {

using recordmembers::Member;

cVec3 ViewDirection() {
    const comms::cViewer *v = GetViewer();
    // Without a viewer the direction is a fixed one, so the callers need no test of their own.
    return v != nullptr ? v->m_Forward : cVec3::AxisNegZ;
}

cVec3 UnitOr(const cVec3 &v, const cVec3 &Fallback) {
    // The comparison fails for zero and NaN, and isfinite stops an infinite length, so the answer
    // is v's direction or the fallback, never a division by zero.
    const float L = v.Length();
    return L > 0.0f && std::isfinite(L) ? v / L : Fallback;
}

// The part of a across unit d, unit length.
cVec3 Across(const cVec3 &a, const cVec3 &d) { return cVec3::Normalize(a - d * cVec3::Dot(a, d)); }

// The ray hits the plane through p with normal n at Hit; false for a ray parallel to it.
bool HitPlane(const cSeg &Ray, const cVec3 &p, const cVec3 &n, cVec3 &Hit) {
    // The plane's constant is -n . p, so that p itself satisfies the plane equation.
    const comms::cPlane Plane(n, -cVec3::Dot(n, p));
    return Plane.RayIntersection(Ray.A, Ray.Dir, nullptr, &Hit);
}

// A unit vector across unit d: the world axis least along it, made orthogonal.
cVec3 AnyAcross(const cVec3 &d) {
    const cVec3 Axes[3] = {cVec3::AxisX, cVec3::AxisY, cVec3::AxisZ};
    int k = 0;
    for (int i = 1; i < 3; i++) {
        // The least aligned axis has a part along d of at most about 0.58, so enough is left
        // across d to normalize. Ties keep the earlier axis: for d = Y the answer is X.
        if (std::fabs(cVec3::Dot(Axes[i], d)) < std::fabs(cVec3::Dot(Axes[k], d))) {
            k = i;
        }
    }
    return Across(Axes[k], d);
}

cSeg MouseRay() { return IRS->GetPickRay(comms::cVec2(float(Widgets::MouseX), float(Widgets::MouseY))); }

// A typed scale that would make the transform singular counts as none.
float UsableScale(float s) { return s != 0.0f && std::isfinite(s) ? s : 1.0f; }

// One drawn and picked part of the gizmo: its HotHandle number, mesh kind and placement.
struct GizmoElement {
    int Hot, Kind;
    float Pivot, Width, Length;
    int PlaceMode;
};

// Hot 0 also means that nothing is hot, and Render leaves the body out of picking. Numbers from 2
// up are drag handles, and DragHandle is the number less 2; both kinds of second end share 5.
constexpr GizmoElement Body{0, 0, 0.5f, 0.005f, 100, 0};
constexpr GizmoElement FirstEnd{4, 3, 0, 0.02f, 1, 0};
constexpr GizmoElement ArrowEnd{5, 1, 1, 0.04f, 2, 0};
constexpr GizmoElement SecondEnd{5, 3, 1, 0.02f, 1, 0};
constexpr GizmoElement ModeButton{1, 2, 0.3f, 0.015f, 8, 0};
// The handles of modes 0, 1, 2: first, second, third (Kind -1: none).
constexpr GizmoElement Handles[3][3] = {
    {{2, 4, 0.8f, 0.05f, 1, 0}, {3, 1, 0.67f, 0.08f, -1.2f, 0}, {6, -1, 0, 0, 0, 0}},
    {{2, 6, 0.82f, 0.1f, 0.7f, 1}, {3, 5, 0.64f, 0.06f, 0.5f, 0}, {6, 6, 0.82f, 0.1f, 0.75f, 2}},
    {{2, 2, 0.8f, 0.05f, 1, 0}, {3, 2, 0.64f, 0.03f, 2, 0}, {6, -1, 0, 0, 0, 0}},
};

cMat4 Place(const GizmoElement &e, const cVec3 &a, const cVec3 &b) {
    return GetLTransform(a, b, e.Pivot, e.Width, e.Length, e.PlaceMode);
}

// Pass-1 colours; pass 2 takes them opaque.
uint32_t ElementColour(const GizmoElement &e, int Hot) {
    // The test against 0 keeps the body, whose number is 0, from lighting up when nothing is hot.
    if (e.Hot == Hot && Hot != 0) {
        return 0xFF00FF00u;
    }
    switch (e.Hot) {
    case 0: return 0x8FFFFF00u;
    case 4: return 0x8F00AA00u;
    case 5: return 0x8F00BB00u;
    default: return 0x8FBB0000u;
    }
}

const CtrlFSliderParams GizmoLengthRange{20, 200, 50, 1, 0};

} // namespace

StrightHandlers::StrightHandlers() {
    InitTransform();
    // Any starting pair will do, because NormalizeLength makes both perpendicular to the line
    // before Render uses them.
    Axe1 = cVec3::RandNormal();
    Axe2 = cVec3::RandNormal();
}

void StrightHandlers::RegisterMembers() {
    if (recordmembers::Registered(this)) {
        return;
    }
    // The last argument is the mask that GetClassMask selects by: 0x40 for what the three modes
    // share, and 1, 2 and 4 for the inputs of modes 0, 1 and 2.
    auto Code = [this](const char *Text, unsigned Mask) {
        BaseClass::NoSaveMode = true;
        BaseClass::StaticMode = true;
        reg_auto(this, GDLM, Text, nullptr, Mask);
    };
    auto Button = [this](void (StrightHandlers::*Method)(), const char *Name) {
        RegisterOneMember(_get_method(this, Method), this, Name, nullptr, GetClassName(), false, 0x40);
    };
    Code("D", recordmembers::AllMasks);
    Code("3", 0x40);
    Button(&StrightHandlers::ToX, "ToX");
    Button(&StrightHandlers::ToY, "ToY");
    Button(&StrightHandlers::ToZ, "ToZ");
    // The coordinates show without captions (GetElementView); each keeps a name of its own,
    // an XML name, so that a file holds all three.
    Code("4", 0x40);
    Code("Pivot1", 0x40);
    Member<_float>(this, Pivot1.x, "Pivot1.x", nullptr, 0x40);
    Member<_float>(this, Pivot1.y, "Pivot1.y", nullptr, 0x40);
    Member<_float>(this, Pivot1.z, "Pivot1.z", nullptr, 0x40);
    Code("4", 0x40);
    Code("Pivot2", 0x40);
    Member<_float>(this, Pivot2.x, "Pivot2.x", nullptr, 0x40);
    Member<_float>(this, Pivot2.y, "Pivot2.y", nullptr, 0x40);
    Member<_float>(this, Pivot2.z, "Pivot2.z", nullptr, 0x40);
    Member<CtrlFSlider>(this, GizmoLength, "GizmoLength", const_cast<CtrlFSliderParams *>(&GizmoLengthRange), 0x40);
    Member<_bool>(this, ScreenBased, "ScreenBased", nullptr, 0x40);
    Member<_bool>(this, ApplyToPivot2, "ApplyToPivot2", nullptr, 0x40);
    Member<_float>(this, DirectShift, "DirectShift", nullptr, 0x1);
    Code("4", 0x1);
    Code("AbsMove", 0x1);
    Member<_float>(this, AbsMove.x, "AbsMove.x", nullptr, 0x1);
    Member<_float>(this, AbsMove.y, "AbsMove.y", nullptr, 0x1);
    Member<_float>(this, AbsMove.z, "AbsMove.z", nullptr, 0x1);
    Member<_float>(this, Spin, "Spin", nullptr, 0x2);
    Member<_float>(this, Rotation, "Rotation", nullptr, 0x2);
    Member<_float>(this, Pitch, "Pitch", nullptr, 0x2);
    Member<_float>(this, DirScale, "DirScale", nullptr, 0x4);
    Member<_float>(this, OvrScale, "OvrScale", nullptr, 0x4);
}

namespace {

// The coordinate members: their names, and the views that show them without a caption (the
// names files of earlier builds hold).
const char *const GizmoCoordinates[][2] = {
    {"Pivot1.x", "$Pivot1.x"},   {"Pivot1.y", "$Pivot1.y"},   {"Pivot1.z", "$Pivot1.z"},
    {"Pivot2.x", "$Pivot2.x"},   {"Pivot2.y", "$Pivot2.y"},   {"Pivot2.z", "$Pivot2.z"},
    {"AbsMove.x", "$AbsMove.x"}, {"AbsMove.y", "$AbsMove.y"}, {"AbsMove.z", "$AbsMove.z"},
};

// The view of a coordinate named Name (column 0 to 1) or the reverse; null for other names.
const char *GizmoCoordinateForm(const char *Name, int From) {
    for (const auto &c : GizmoCoordinates) {
        if (Name != nullptr && std::strcmp(Name, c[From]) == 0) {
            // Returns the other column, so one table serves both directions: From 0 turns a name
            // into its view, From 1 a view into its name.
            return c[1 - From];
        }
    }
    return nullptr;
}

} // namespace

const char *StrightHandlers::GetElementView(int Index, const char *LocalName) {
    const char *Id = GetElementID(Index);
    const char *View = GizmoCoordinateForm(Id, 0);
    // A name outside the table takes the base class's view.
    return View != nullptr ? View : BaseClass::GetElementView(Index, LocalName);
}

bool StrightHandlers::Load(xmlQuote &Node, void *Data, ErrorPager *Errors, void *Extra) {
    // Renames the old forms before the base class reads the node: "$Pivot1.x" becomes "Pivot1.x",
    // the name the member is registered under. Other entries keep their names.
    for (int i = 0; i < Node.GetNSubQuotes(); i++) {
        xmlQuote *Sub = Node.GetSubQuote(i);
        if (const char *Name = GizmoCoordinateForm(Sub->GetQuoteName(), 1)) {
            Sub->SetQuoteName(Name);
        }
    }
    return BaseClass::Load(Node, Data, Errors, Extra);
}

unsigned int StrightHandlers::GetClassMask() {
    if (PresetFlag) {
        return 0xFFFFFFFFu;
    }
    if (!Active) {
        // A bit that differs from the four masks used for the members above, so an inactive gizmo
        // does not show its inputs.
        return 0x400;
    }
    // Mode 1 gives 0x42 and mode 2 gives 0x44. The & 31 keeps the shift defined for a Mode out of
    // range.
    return LineMode ? 0x40u : 0x40u + (1u << (Mode & 31));
}

void StrightHandlers::InitTransform() { Transform = StartTransform = DeltaTransform = cMat4::Identity; }

void StrightHandlers::InitNumInput() {
    // The neutral values: with these ApplyNumInput adds nothing. Scales rest at 1, the others at
    // 0.
    DirectShift = 0;
    AbsMove = cVec3::Zero;
    Spin = Rotation = Pitch = 0;
    DirScale = OvrScale = 1;
}

void StrightHandlers::SetEnds(cVec3 Start, cVec3 Direction, float Length) {
    Pivot1 = Start;
    // A zero direction falls back to X, so the line keeps the requested length.
    Pivot2 = Start + UnitOr(Direction, cVec3::AxisX) * Length;
    ResetAxis12();
}

void StrightHandlers::ResetAxis12() {
    const cVec3 D = UnitOr(Pivot2 - Pivot1, cVec3::AxisX);
    const cVec3 V = ViewDirection();
    // A view along the line leaves the side axes as they were.
    const cVec3 a = V - D * cVec3::Dot(V, D);
    if (a.Length() > 0.0f) {
        // Axe1 is the part of the view direction across the line, so planes with this normal face
        // the viewer as far as the line allows and a mouse ray meets them well. Axe2 completes the
        // frame.
        Axe1 = cVec3::Normalize(a);
        Axe2 = cVec3::Normalize(cVec3::Cross(D, Axe1));
    }
}

void StrightHandlers::NormalizeLength() {
    // The line keeps its length while a change is in progress; resizing it then would shift the
    // pivot the user is dragging. The axes below are still made perpendicular.
    if (!Changed) {
        const cVec3 D = UnitOr(Pivot2 - Pivot1, cVec3::AxisX);
        float Lg = GizmoLength;
        if (ScreenBased) {
            const comms::cViewer *v = GetViewer();
            const cVec3 U = v != nullptr ? v->m_Up : cVec3::AxisY;
            // Projects a step of one unit along the viewer's up vector to learn how long a unit is
            // on screen at the first pivot.
            cVec3 a = Pivot1, b = Pivot1 + U;
            IRS_Services::WorldToScreenSpace(a);
            IRS_Services::WorldToScreenSpace(b);
            const float s = (b - a).Length();
            const bool InFront = v == nullptr || cVec3::Dot(Pivot1 - v->m_State.Pos, v->m_Forward) > 0.0f;
            // Turns the wanted screen length into world units: a GizmoLength of 50 where a unit
            // measures 10 on screen gives 12.5.
            const float k = GizmoLength / s * 2.5f;
            // On or behind the eye the screen scale means nothing: the line keeps its length.
            Lg = InFront && s > 0.0f && std::isfinite(k) ? k : (Pivot2 - Pivot1).Length();
        }
        Pivot2 = Pivot1 + D * Lg;
    }
    const cVec3 D = UnitOr(Pivot2 - Pivot1, cVec3::AxisX);
    const cVec3 a = Axe1 - D * cVec3::Dot(Axe1, D);
    // Axe1 may have ended up along the line, which leaves nothing to normalize; any perpendicular
    // then serves.
    Axe1 = a.Length() > 0.0f ? cVec3::Normalize(a) : AnyAcross(D);
    Axe2 = cVec3::Normalize(cVec3::Cross(D, Axe1));
}

namespace {
void PointAlong(StrightHandlers &h, const cVec3 &Axis) {
    // The sign keeps the line on the side it already leans to: from (-3, 1, 0), ToX gives -X. A
    // perpendicular line takes the positive axis.
    const float c = cVec3::Dot(h.Pivot2 - h.Pivot1, Axis);
    h.Pivot2 = h.Pivot1 + (c >= 0.0f ? Axis : -Axis);
    // The line is one unit long at this point. NormalizeLength gives it the proper length, and
    // ResetAxis12 then turns the side axes to the view for the new direction.
    h.NormalizeLength();
    h.ResetAxis12();
}
} // namespace

void StrightHandlers::ToX() { PointAlong(*this, cVec3::AxisX); }
void StrightHandlers::ToY() { PointAlong(*this, cVec3::AxisY); }
void StrightHandlers::ToZ() { PointAlong(*this, cVec3::AxisZ); }

bool StrightHandlers::OnClick() {
    if (!Active) {
        return false;
    }
    // The mode button acts at once and starts no drag.
    if (HotHandle == 1) {
        Mode = (Mode + 1) % 3;
        return true;
    }
    if (HotHandle == 0) {
        return false;
    }
    DragHandle = HotHandle - 2;
    const cVec3 &P1 = Pivot1, &P2 = Pivot2;
    const cVec3 D = UnitOr(P2 - P1, cVec3::AxisX);
    switch (DragHandle) {
    // A point on the line near the handle that was hit. It serves as the plane's point below and
    // as the grab point if the ray misses the plane.
    case 1: GrabPoint = P2 * 0.64f + P1 * 0.36f; break;
    case 2: GrabPoint = P1; break;
    case 3: GrabPoint = P2; break;
    default: GrabPoint = P2 * 0.8f + P1 * 0.2f; break;
    }
    const bool Plain = DragHandle >= 2 || (DragHandle == 0 && (Mode == 0 || Mode == 1));
    const cVec3 n = Plain ? Axe1 : Across(Axe1, D);
    cVec3 Hit;
    // A ray parallel to the plane gives no hit, and the point chosen above stays.
    if (HitPlane(MouseRay(), GrabPoint, n, Hit)) {
        GrabPoint = Hit;
    }
    // DragStart stays fixed for the whole drag while GrabPoint follows the mouse; Render needs
    // both, one for totals and one for steps.
    DragStart = GrabPoint;
    DeltaTransform = cMat4::Identity;
    // Tells NormalizeLength to leave the length alone and Render to clear the inputs once the key
    // is up.
    Changed = true;
    return true;
}

void StrightHandlers::ApplyNumInput(cVec3 D, cVec3 E) {
    const cVec3 &P1 = Pivot1;
    // Each factor is multiplied on the right, so it acts after those before it: move, pitch,
    // rotation, shift along the line, then spin. Turns are about Pivot1.
    if (AbsMove != cVec3::Zero) {
        DeltaTransform = DeltaTransform * cMat4::Translation(AbsMove);
    }
    if (Pitch != 0.0f) {
        DeltaTransform = DeltaTransform * cMat4::RotationAt(P1, E, -Pitch);
    }
    if (Rotation != 0.0f) {
        const cVec3 Dn = UnitOr(Pivot2 - Pivot1, cVec3::AxisX);
        DeltaTransform = DeltaTransform * cMat4::RotationAt(P1, Across(Axe1, Dn), Rotation);
    }
    if (DirectShift != 0.0f) {
        DeltaTransform = DeltaTransform * cMat4::Translation(D * DirectShift);
    }
    if (Spin != 0.0f) {
        DeltaTransform = DeltaTransform * cMat4::RotationAt(P1, D, Spin);
    }
    const float ds = UsableScale(DirScale), os = UsableScale(OvrScale);
    if (ds != 1.0f) {
        // B is a frame with the line as its middle axis, and Bs the same frame with that axis
        // stretched. Going back through B's inverse and out through Bs stretches along the line
        // alone: with D = Y and ds = 2, a point 3 above Pivot1 moves to 6 above it.
        cMat4 B = cMat4::Identity;
        SetRow(B, 0, cVec3::Cross(D, E), 0);
        SetRow(B, 1, D, 0);
        SetRow(B, 2, E, 0);
        cMat4 Bs = B, Bi;
        SetRow(Bs, 1, D * ds, 0);
        if (cMat4::Invert(B, &Bi)) {
            DeltaTransform = cMat4::Translation(-P1) * Bi * Bs * cMat4::Translation(P1);
        }
    }
    if (os != 1.0f) {
        DeltaTransform = cMat4::ScalingAt(P1, os);
    }
}

void StrightHandlers::Render() {
    // 1.
    if (!Active) {
        // Dropping the drag here keeps a gizmo that is switched off in the middle of one from
        // resuming it later.
        DragHandle = -1;
        Changed = false;
        return;
    }
    // 2, 3.
    NormalizeLength();
    if (_KEY(1) == 0) {
        // Settles the result so far: the next delta starts from here. Without this a new drag
        // would start from the old transform and lose the previous one.
        StartTransform = Transform;
        if (ApplyToPivot2) {
            // DeltaTransform still holds the previous frame's value, so this has to run before it
            // is reset below.
            Pivot2 = cVec3::TransformCoordinate(Pivot2, DeltaTransform);
        }
        DragHandle = -1;
        if (Changed) {
            InitNumInput();
        }
        Changed = false;
    }
    // 4.
    InitPrimitives();
    // Rebuilt from identity each frame, because the inputs hold the total since the start of the
    // drag, not the last step.
    DeltaTransform = cMat4::Identity;
    cSeg Ray = MouseRay();
    const cVec3 P1 = Pivot1;
    const cVec3 D = UnitOr(Pivot2 - Pivot1, cVec3::AxisX);
    const cVec3 E = UnitOr(cVec3::Cross(Axe1, D), Axe2);
    // 5.
    if (DragHandle != -1) {
        // Moving an end or the whole object follows the screen, so it uses the plane facing the
        // viewer. Turning, scaling and sliding use a plane that contains the line.
        const bool ViewPlane = DragHandle == 2 || DragHandle == 3 || (DragHandle == 0 && Mode == 0);
        const cVec3 n = ViewPlane ? ViewDirection() : DragHandle == 4 ? Axe2 : Axe1;
        cVec3 H;
        // With no hit, the inputs keep their values from the previous frame.
        if (HitPlane(Ray, DragStart, n, H)) {
            // The step since the last frame, taken before GrabPoint is overwritten. The pivots
            // move by steps, the other inputs by the distance from DragStart.
            const cVec3 Delta = H - GrabPoint;
            GrabPoint = H;
            const cVec3 &S = DragStart, &G = GrabPoint;
            // The angle turned from the start direction to the current one, positive towards A.
            auto Angle = [&](const cVec3 &A) {
                // Measures the current direction v in a frame of the start direction u and the
                // part of A across it. With u = X and A = Y, a v along Y gives 90 degrees. A point
                // on the pivot has no direction and takes D.
                const cVec3 u = UnitOr(S - P1, D), v = UnitOr(G - P1, D);
                const cVec3 r = UnitOr(A - u * cVec3::Dot(A, u), A);
                return (std::atan2(cVec3::Dot(v, r), cVec3::Dot(v, u)) - std::atan2(cVec3::Dot(u, r), cVec3::Dot(u, u))) *
                       comms::cMath::DegsPerRad;
            };
            // The small addend keeps the ratio finite when the drag began at the pivot; a distance
            // going from 10 to 20 gives just under 2.
            const float Ratio = ((G - P1).Length() + 0.001f) / ((S - P1).Length() + 0.001f);
            switch (DragHandle) {
            case 0:
                if (Mode == 0) {
                    AbsMove = G - S;
                } else if (Mode == 1) {
                    Rotation = -Angle(Axe2);
                } else {
                    OvrScale = Ratio;
                }
                break;
            case 1:
                if (Mode == 0) {
                    DirectShift = cVec3::Dot(G - S, D);
                } else if (Mode == 1) {
                    // Four degrees for each unit moved sideways across the line.
                    Spin = 4 * cVec3::Dot(G - S, E);
                } else {
                    DirScale = Ratio;
                }
                break;
            case 2:
                // Both ends move, so dragging the first one carries the line along; dragging the
                // second one alone turns or stretches it.
                Pivot1 += Delta;
                Pivot2 += Delta;
                break;
            case 3: Pivot2 += Delta; break;
            case 4:
                if (Mode == 1) {
                    Pitch = Angle(Axe1);
                }
                break;
            default: break;
            }
        }
    }
    // 6, 7.
    ApplyNumInput(D, E);
    // No drag is running, so the inputs were typed. They are cleared once used, and a delta that
    // differs from identity sets Changed, so the next frame settles it; a typed value thus acts
    // once.
    if (!Changed) {
        InitNumInput();
        if (!cMat4::Equals(DeltaTransform, cMat4::Identity, comms::cMath::MatrixEpsilon)) {
            Changed = true;
        }
    }
    // 8.
    const cVec3 Q = ApplyToPivot2 ? cVec3::TransformCoordinate(Pivot2, DeltaTransform) : Pivot2;
    // Keeps a Mode out of range from indexing outside the handle table.
    const int m = Mode >= 0 && Mode < 3 ? Mode : 0;
    struct Placed {
        const GizmoElement *e;
        cMat4 M;
    };
    // Holds at most seven parts: three fixed ones, three handles and the mode button. A longer
    // handle table needs more room here.
    Placed List[8];
    int n = 0;
    List[n++] = {&Body, Place(Body, Pivot1, Q)};
    List[n++] = {&FirstEnd, Place(FirstEnd, Pivot1, Q)};
    List[n++] = {LineMode ? &ArrowEnd : &SecondEnd, Place(LineMode ? ArrowEnd : SecondEnd, Pivot1, Q)};
    const int Fixed = n;
    if (!LineMode) {
        for (const GizmoElement &h : Handles[m]) {
            if (h.Kind >= 0) {
                // Placed along the original line and then moved by the delta, so the handles
                // follow the object while the body and the ends are placed from Pivot1 to Q.
                List[n++] = {&h, Place(h, Pivot1, Pivot2) * DeltaTransform};
            }
        }
        List[n++] = {&ModeButton, Place(ModeButton, Pivot1, Q)};
    }
    // 9. The ends, then the handles, then the mode button; the nearest wins.
    HotHandle = 0;
    float Best = comms::cMath::FloatMaxValue;
    // Starts at 1 because entry 0 is the body, which is drawn but not picked.
    for (int i = 1; i < n; i++) {
        const float t = PickObject(Ray, List[i].M, List[i].e->Kind);
        if (t < Best) {
            Best = t;
            HotHandle = List[i].e->Hot;
        }
    }
    if (DragHandle != -1) {
        // A held handle stays hot even when the mouse has left it. This is the inverse of
        // OnClick's HotHandle - 2.
        HotHandle = DragHandle + 2;
    }
    // 10.
    Transform = StartTransform * DeltaTransform;
    // 11. Through the model first, then depth-tested.
    const bool OneHandle = DragHandle == 0 || DragHandle == 1 || DragHandle == 4;
    for (int Pass = 0; Pass < 2; Pass++) {
        ::rsEnableZ(Pass == 1);
        for (int i = 0; i < n; i++) {
            const GizmoElement &e = *List[i].e;
            // While a handle is dragged, the other handles and the mode button are hidden. Body
            // and ends come before Fixed and stay; dragging an end hides nothing.
            if (i >= Fixed && OneHandle && e.Hot != DragHandle + 2) {
                continue;
            }
            uint32_t c = ElementColour(e, HotHandle);
            if (Pass == 1) {
                // The first pass, without depth test, shows hidden parts translucent; this one
                // draws the visible parts solid over them: 0x8FBB0000 becomes 0xFFBB0000.
                c |= 0xFF000000u;
            }
            RenderObject(List[i].M, c, e.Kind);
        }
    }
}
