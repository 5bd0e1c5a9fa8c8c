// The topological symmetry tool: picking the seed faces, its drawing, its panel, and the picks
// kept with the scene (chunk "SYMM") and in the tool data store (".symm" files).
#include "app/painttools/TopoSymm.h"

#include "app/core/BinStream.h"
#include "app/paintmesh/FlatFaces.h"
#include "app/paintmesh/MeshDrawServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/painttools/PanelScan.h"
#include "app/reflection/Enumerator.h"
#include "app/reflection/WBaseCallback.h"
#include "app/render/DrawHelpers.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/tools/ToolServices.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"
#include "app/ui/TextManager.h"
#include "comms/core/cCoreHooks.h"

#include <vector>

// Which side the next click sets: 0 means picking is off, 1 the first (red) face of the seed pair,
// 2 the second (blue) one. Activate starts at 1, PickFace switches between 1 and 2, and the Esc
// key sets 0.
int TopoSymmTool::PickMode = 0;
// 0 lets clicks mark the seed faces through PickFace; 1 ignores those clicks and makes DrawMesh
// call CopyInPen while the left button is held.
int TopoSymmTool::SCWorkMode = 0;
bool TopoSymmTool::CopyFreeze = true;
int TopoSymmTool::WorkMode = 0;

TopoSymmTool m_TopoSymmTool;

namespace {

constexpr unsigned int TagSYMM = BinTag("SYMM");

// The range test matters because the face number is used as an index by Outline and stored in
// Picks.
bool FaceHit(PolyMesh &M) { return M.LastPick.Hit && M.LastPick.Face >= 0 && M.LastPick.Face < M.Faces.Count(); }

// The world positions of a face's corners, the first repeated at the end when Closed.
void Outline(PolyMesh &M, int Face, bool Closed, DynArray<comms::cVec3, 15> &P) {
    P.Clear();
    if (Face < 0 || Face >= M.Faces.Count()) {
        return;
    }
    FaceScan c(M, unsigned(Face));
    while (const unsigned int *e = c.next()) {
        // One bad index empties the whole outline, so callers, which need more than one point,
        // draw nothing rather than a broken shape.
        if (*e >= unsigned(M.Corners.Count()) || M.Corners[int(*e)].PosIndex >= unsigned(M.Positions.Count())) {
            P.Clear();
            return;
        }
        P.Add(M.Positions[int(M.Corners[int(*e)].PosIndex)].Pos * M.ModelScale);
    }
    // The scan ends by repeating the first corner: a quad yields 5 points, and the open form drops
    // the last to leave 4.
    if (!Closed && P.Count() > 1) {
        P.Del(P.Count() - 1, 1);
    }
}

void ThickOutline(PolyMesh &M, int Face, unsigned int Color) {
    DynArray<comms::cVec3, 15> P;
    Outline(M, Face, true, P);
    if (P.Count() > 1) {
        DrawThickCurve(P, Color, 3.0f);
    }
}

// The pairs of a chunk or file body: N pairs after the face count; false (logged) unless the
// count matches the mesh, the pairs fit the bytes left and every face is -1 or one of the mesh's.
bool ReadPicks(BinStream &In, int64_t Left, const char *What, DynArray<TopoSymmPick, 15> &Out) {
    const int Faces = PMS.Faces.Count();
    // The face count and the pair count take 4 bytes each, so the body needs at least 8 before
    // either is read.
    if (Left < 8) {
        comms::CoreLog("Topological symmetry: the %s is cut short", What);
        return false;
    }
    const unsigned int Count = In.ReadDWORD();
    const unsigned int N = In.ReadDWORD();
    Left -= 8;
    // Pairs are stored as plain face numbers, so they mean nothing on a mesh with another number
    // of faces.
    if (int64_t(Count) != int64_t(Faces)) {
        comms::CoreLog("Topological symmetry: the %s was made for %u faces, the mesh has %d", What, Count, Faces);
        return false;
    }
    // The product is taken in 64 bits: N = 0x20000000 times 8 would wrap to 0 in 32 bits and pass
    // the test.
    if (int64_t(N) * 8 > Left) {
        comms::CoreLog("Topological symmetry: the %s names %u pairs but holds %lld bytes of them", What, N,
                             static_cast<long long>(Left));
        return false;
    }
    Out.Clear();
    for (unsigned int i = 0; i < N; i++) {
        // An unpicked side is stored as 0xFFFFFFFF and turns back into -1 here. The first side is
        // read before the second, matching WritePicks.
        const int a = int(In.ReadDWORD()), b = int(In.ReadDWORD());
        if (a < -1 || a >= Faces || b < -1 || b >= Faces) {
            // Out may already hold the earlier pairs at this point, so callers must use it only
            // when the result is true.
            comms::CoreLog("Topological symmetry: pair %u of the %s names a face outside the mesh", i, What);
            return false;
        }
        Out.Add(TopoSymmPick{a, b});
    }
    return true;
}

// Writes the body that ReadPicks expects: face count, pair count, then 8 bytes per pair. The tag
// is not part of it; StoreData adds its own.
void WritePicks(BinStream &Out) {
    Out.WriteDWORD(unsigned(PMS.Faces.Count()));
    Out.WriteDWORD(unsigned(TopoSymmTool::Picks.Count()));
    for (int i = 0; i < TopoSymmTool::Picks.Count(); i++) {
        Out.WriteDWORD(unsigned(TopoSymmTool::Picks[i].first));
        Out.WriteDWORD(unsigned(TopoSymmTool::Picks[i].second));
    }
}

// Replaces the current picks and rebuilds the face map from them. Callers run it only after
// ReadPicks succeeds, so a rejected load leaves the old picks in place.
void TakePicks(const DynArray<TopoSymmPick, 15> &P) {
    TopoSymmTool::Picks.Clear();
    for (int i = 0; i < P.Count(); i++) {
        TopoSymmTool::Picks.Add(P[i]);
    }
    TopoSymmTool::CreateFaceToFaceList();
}

bool ForceWireframe() { return true; }

} // namespace

void TopoSymmTool::RegisterMembers() {
    if (recordmembers::Registered(this)) {
        return;
    }
    Enumerator *Modes = ENUM.Get("SCWORKMODE");
    // The list is filled only while empty, so entries already there are not added twice. The
    // values must match the tests of SCWorkMode in PickFace and DrawMesh.
    if (Modes != nullptr && Modes->GetAmount() == 0) {
        Modes->Add("SC_MARK_POLY", 0);
        Modes->Add("SC_PEN_COPY", 1);
    }
    using recordmembers::Command;
    using recordmembers::Member;
    BaseClass::StaticMode = true;
    Member<_index>(this, SCWorkMode, "SCWorkMode", Modes);
    BaseClass::NoSaveMode = true;
    BaseClass::StaticMode = true;
    Command(this, &TopoSymmTool::CopyRedToBlue, "CopyRedToBlue");
    BaseClass::NoSaveMode = true;
    BaseClass::StaticMode = true;
    Command(this, &TopoSymmTool::CopyBlueToRed, "CopyBlueToRed");
    BaseClass::NoSaveMode = true;
    BaseClass::StaticMode = true;
    Command(this, &TopoSymmTool::FlipLayer, "FlipLayer");
    BaseClass::StaticMode = true;
    Member<_bool>(this, CopyFreeze, "CopyFreeze");
    recordmembers::PanelCode(this, "D");
    recordmembers::PanelCode(this, "2");
    BaseClass::NoSaveMode = true;
    BaseClass::StaticMode = true;
    Command(this, &TopoSymmTool::STORE_SYMM, "STORE_SYMM");
    BaseClass::NoSaveMode = true;
    BaseClass::StaticMode = true;
    Command(this, &TopoSymmTool::RESTORE_SYMM, "RESTORE_SYMM");
    BaseClass::NoSaveMode = true;
    BaseClass::StaticMode = true;
    Member<_index>(this, BasicTool::CURR_STORE_IDX, "", ENUM.Get("SymmState"));
}

namespace {

// A click on a face while picking: the left button sets the side of PickMode, the right one the
// other side; then the pairs are rebuilt and picking turns to the other side.
void PickFace(bool Left) {
    PolyMesh &M = PMS;
    int &Mode = TopoSymmTool::PickMode;
    if (TopoSymmTool::SCWorkMode != 0 || Mode == 0 || !FaceHit(M) || _NAVY()) {
        return;
    }
    // The seed pair lives in slot 0; -1 marks a side not picked yet.
    if (TopoSymmTool::Picks.Count() == 0) {
        TopoSymmTool::Picks.Add(TopoSymmPick{-1, -1});
    }
    // With Mode 1 the left button sets first and the right one second. With Mode 2 the left gives
    // (false == true), so second, and the right gives (false == false), so first.
    TopoSymmPick &p = TopoSymmTool::Picks[0];
    ((Mode == 1) == Left ? p.first : p.second) = M.LastPick.Face;
    TopoSymmTool::CreateFaceToFaceList();
    Mode = Mode == 1 ? 2 : 1;
}

} // namespace

bool TopoSymmTool::OnLMB_Down() {
    PickFace(true);
    return false;
}

bool TopoSymmTool::OnRMB_Down() {
    PickFace(false);
    return false;
}

// Esc (27) ends picking but keeps the pairs; Enter (13) rebuilds the face map from them without a
// new click.
bool TopoSymmTool::OnKey(char Key) {
    if (Key == 27) {
        PickMode = 0;
        return true;
    }
    if (Key == 13) {
        CreateFaceToFaceList();
        return true;
    }
    return false;
}

void TopoSymmTool::Activate() {
    ParentFace.Clear();
    CreateParentList(PMS, ParentFace);
    PickMode = 1;
    Active = true;
}

void TopoSymmTool::OnClear() {
    Order1.Clear();
    Order2.Clear();
    ParentFace.Clear();
    Dual.fast_reset();
    // The pairs and the matrices name faces of the mesh that is gone.
    SymmMap.fast_reset();
    CopyFaceToFace::Clear();
}

IconInfo TopoSymmTool::GetIconInfo() {
    IconInfo Info;
    Info.Index = 7;
    return Info;
}

void TopoSymmTool::CreateInterface(BaseWidget *) {
    BaseWidget *Panel = cTool_Services::AddToolClassPanel("SYMM_TOOL", this);
    if (Panel == nullptr) {
        return;
    }
    if (auto *cb = new wpcallback<TopoSymmTool>(this, &TopoSymmTool::ReScan)) {
        Panel->AddCallback(101, cb, false);
    }
}

// Buttons are numbered in the order they are visited, so that order has to follow the values of
// WorkMode for the right one to look pressed.
void TopoSymmTool::ReScan() {
    int n = 0;
    ForEachKeyButton(BaseWidget::CurrentWidget, "TOPSYMM_", [&n](FrameWidget &Button) {
        Button.Pressed = n == WorkMode ? 1 : 0;
        n++;
    });
}

bool TopoSymmTool::CheckIfInToolPanel() { return PMS.Positions.Count() > 0; }

void TopoSymmTool::GetAutostoreData(_str &Name, _str &Extension) {
    Name.Assign("SymmState");
    Extension.Assign("symm");
}

int TopoSymmTool::GetSaveMagic() { return int(TagSYMM); }

void TopoSymmTool::SaveData(BinStream &Out) { WritePicks(Out); }

void TopoSymmTool::LoadData(BinStream &In) {
    DynArray<TopoSymmPick, 15> P;
    if (ReadPicks(In, In.BytesLeft(), "scene chunk", P)) {
        TakePicks(P);
    }
}

// The tag and body are built in memory first and written with one call. A null path is logged like
// a failed write.
void TopoSymmTool::StoreData(const char *Path) {
    MemoryBinStream Out;
    Out.WriteDWORD(TagSYMM);
    WritePicks(Out);
    if (Path == nullptr || !Out.WriteToFile(Path)) {
        comms::CoreLog("Topological symmetry: the picks could not be stored in \"%s\"",
                             Path != nullptr ? Path : "");
    }
}

bool TopoSymmTool::RestoreData(const char *Path) {
    MemoryBinStream In;
    if (Path == nullptr || !In.ReadFromFile(Path)) {
        comms::CoreLog("Topological symmetry: \"%s\" cannot be read", Path != nullptr ? Path : "");
        return false;
    }
    const int64_t Size = In.BytesLeft();
    // The size test comes first, so the tag is read only when its 4 bytes exist.
    if (Size < 4 || In.ReadDWORD() != TagSYMM) {
        comms::CoreLog("Topological symmetry: \"%s\" holds no stored picks", Path);
        return false;
    }
    // Bytes 8 to 11 hold the pair count, after the tag and the face count. A shorter file skips
    // this test and is refused by ReadPicks as cut short.
    if (Size >= 12) {
        // A stored file is exactly its header and its pairs.
        const unsigned char *d = In.GetData();
        const uint64_t N = uint64_t(d[8]) | uint64_t(d[9]) << 8 | uint64_t(d[10]) << 16 | uint64_t(d[11]) << 24;
        // Three pairs need 12 + 8 * 3 = 36 bytes. ReadPicks alone would accept extra bytes at the
        // end; this test does not.
        if (uint64_t(Size) != 12 + 8 * N) {
            comms::CoreLog("Topological symmetry: \"%s\" is %lld bytes, not the %llu its %llu pairs take", Path,
                                 static_cast<long long>(Size), static_cast<unsigned long long>(12 + 8 * N),
                                 static_cast<unsigned long long>(N));
            return false;
        }
    }
    DynArray<TopoSymmPick, 15> P;
    // The 4 bytes of the tag are already consumed, so they are taken off what is left.
    if (!ReadPicks(In, Size - 4, "stored file", P)) {
        return false;
    }
    TakePicks(P);
    return true;
}

void TopoSymmTool::DrawMesh() {
    PolyMesh &M = PMS;
    // DrawWireframe is a shared hook: it is swapped only for the base drawing and then put back,
    // so other drawing keeps its own setting.
    bool (*Wire)() = cMeshDraw_Services::DrawWireframe;
    cMeshDraw_Services::DrawWireframe = ForceWireframe;
    BasicTool::DrawMesh();
    cMeshDraw_Services::DrawWireframe = Wire;

    const bool Hit = FaceHit(M);
    if (PickMode != 0 && Hit) {
        // The face under the cursor is outlined in the colour of the side the left button would
        // set: red for first, blue for second.
        ThickOutline(M, M.LastPick.Face, PickMode == 1 ? 0xAFFF0000u : 0xAF0000FFu);
        if (SCWorkMode == 0) {
            const char *Text = TextManager::GetText(PickMode == 1 ? "PICK_FACE1" : "PICK_FACE2");
            DrawText(float(Widgets::MouseX) - 0.5f * float(GetTextWidth(Text)), float(Widgets::MouseY - 40),
                     0xFFFFFFFFu, Text);
            FlushText();
        }
    }
    // A side that is still -1 needs no test here, because Outline returns no points for it.
    for (int i = 0; i < Picks.Count(); i++) {
        ThickOutline(M, Picks[i].first, 0xFFFF0000u);
        ThickOutline(M, Picks[i].second, 0xFF0000FFu);
    }
    ::rsEnableZ(true);
    hash_context c;
    DynArray<comms::cVec3, 15> P;
    for (int i = Dual.next_i(c); i != -1; i = Dual.next_i(c)) {
        const auto *e = Dual.elem_rec(i);
        Outline(M, int(e->key), false, P);
        const unsigned int Color = e->value == 0 ? 0xFFFF0000u : 0xFF0000FFu;
        // The outline is open, so the modulo closes it: with 4 points, k = 3 joins P[3] to P[0].
        for (int k = 0; k < P.Count() && P.Count() > 1; k++) {
            ::rsLine(P[k], P[(k + 1) % P.Count()], Color);
        }
    }
    ::rsFlush();
    ::rsEnableZ(false);
    if (Hit) {
        // Q is a copy, so TransformPt can move it without changing the stored pick. The sphere
        // appears only when the transform for that face succeeds.
        comms::cVec3 Q = M.LastPick.Point;
        if (TransformPt(Q, comms::cVec3(0, 0, 1), M.LastPick.Face)) {
            DrawCoolSphere(Q, 1.0f, 0xFF00FF00u, false);
        }
    }
    // Pen copying is driven from drawing, so it repeats with each DrawMesh call while the button
    // stays down over a face.
    if (SCWorkMode == 1 && Hit && Widgets::lPressed && !_NAVY()) {
        CopyInPen();
    }
}

void InstallTopoSymmTool() { BasicTool::InstallTool(&m_TopoSymmTool, "TopoSymmTool"); }
