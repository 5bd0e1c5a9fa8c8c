// The layer adjustments' tool side: hooks, registered members, the dialog loop and the apply
// walk over texels and faces.
#include "app/layers/LayerOps.h"

#include "app/layers/ModPointInfo.h"
#include "app/layers/ModelPointsScope.h"
#include "app/paintmesh/FaceUndo.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/reflection/Enumerator.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/PropertyPanels.h"
#include "app/ui/TextManager.h"
#include "comms/core/cHookRegistry.h"

#include <cstring>
#include <unordered_map>

using namespace recordmembers;

// ---- hooks

namespace {
// The functions down to NoRender are the defaults paired with the service names in the two hook
// tables below. Each has the signature of its entry, so a change to an entry's parameters must be
// made in both places.
void NoInstall(BasicLayerOp *, const char *) {}
void NoViewport(int Rect[4], float WVP[16]) {
    // Both output arrays are filled with zeros, so a caller that passed uninitialised storage
    // still reads defined values: an empty rectangle and a zero matrix.
    for (int i = 0; i < 4; i++) {
        Rect[i] = 0;
    }
    for (int i = 0; i < 16; i++) {
        WVP[i] = 0.0f;
    }
}
int NoTime() { return 0; }
bool NotPressed() { return false; }

// Emptying the samples means that a grab through this default leaves no samples of an earlier grab
// behind.
void NoGrab(FillThumbnail *Thumb, const int *) { Thumb->Samples.Clear(); }
void NoThumb(FillThumbnail *) {}
void NoRender(FillThumbnail *, int, int) {}
} // namespace

// Each row names a service, its default function and its kind. The row order and the T parameter
// are consumed by PELM_HOOK_TABLE, so a new service needs a row here and a default above.
#define PELM_LAYEROP_ENTRIES(X, T)      \
    X(T, InstallTool, NoInstall, Hook)  \
    X(T, Viewport, NoViewport, Hook)    \
    X(T, CurrentTime, NoTime, Hook)     \
    X(T, LeftPressed, NotPressed, Hook)
PELM_HOOK_TABLE(cLayerOp_Services, PELM_LAYEROP_ENTRIES)

#define PELM_FILLTHUMBNAIL_ENTRIES(X, T)   \
    X(T, CreateFromViewport, NoGrab, Hook) \
    X(T, CalcNormals, NoThumb, Hook)       \
    X(T, FillTextures, NoThumb, Hook)      \
    X(T, Render, NoRender, Hook)           \
    X(T, Release, NoThumb, Hook)
PELM_HOOK_TABLE(cFillThumbnail_Services, PELM_FILLTHUMBNAIL_ENTRIES)

void FillThumbnail::CreateFromViewport(const int Rect[4]) { cFillThumbnail_Services::CreateFromViewport(this, Rect); }
// These members only forward to the table, passing the thumbnail itself, so the class holds no
// rendering code of its own.
void FillThumbnail::CalcNormals() { cFillThumbnail_Services::CalcNormals(this); }
void FillThumbnail::FillTextures() { cFillThumbnail_Services::FillTextures(this); }
void FillThumbnail::Render(int x, int y) { cFillThumbnail_Services::Render(this, x, y); }
void FillThumbnail::Clear() {
    // The release hook runs while the samples are still present; freeing them first would hand it
    // an emptied thumbnail.
    cFillThumbnail_Services::Release(this);
    Samples.Free();
}

ModPointInfo::ModPointInfo() {
    // Looked up without GetLayer, which would add a missing layer.
    if (CPMS != nullptr) {
        // LayerPosByID stores list positions plus one, so that 0 can mean no position. With
        // CurrLayer 3 and LayerPosByID[3] equal to 2, Pos is 1; a stored 0 gives -1. An ID or
        // position out of range ends as a null layer instead of an out-of-bounds read.
        const int ID = CPMS->CurrLayer;
        const int Pos = ID >= 0 && ID < CPMS->LayerPosByID.Count() ? CPMS->LayerPosByID[ID] - 1 : -1;
        Layer = Pos >= 0 && Pos < CPMS->LayerList.Count() ? CPMS->LayerList[Pos] : nullptr;
    }
}

// Gives the position of a surface point with the layer's displacement taken off. Without a point
// it returns the origin, and without a layer point the unchanged surface position.
comms::cVec3 StrokePointPos(const ModPointInfo &P) {
    if (P.Point == nullptr) {
        return comms::cVec3(0.0f, 0.0f, 0.0f);
    }
    const SurfPoint3D &S = *P.Point;
    if (P.LayerPoint == nullptr) {
        return S.Pos;
    }
    // The emboss acts along the point's normal. With N0 (0, 0, 1), Emboss 2 and a height of 5, the
    // result without history is 3.
    comms::cVec3 Offset = S.N0 * P.LayerPoint->Emboss;
    // The free offset counts only as far as it differs from the saved point, scaled by the layer's
    // depth transparency. Continuing the numbers above, an offset grown by (0, 0, 1) at
    // transparency 0.5 adds 0.5, so the height becomes 2.5. When both pointers are the same point
    // the difference would be zero, so the step is skipped.
    if (P.HistoryPoint != nullptr && P.HistoryPoint != P.LayerPoint) {
        const float t = P.Layer != nullptr ? P.Layer->DepthTransparency : 1.0f;
        Offset += (P.LayerPoint->Offset - P.HistoryPoint->Offset) * t;
    }
    return S.Pos - Offset;
}

// ---- members

namespace {

// These parameter objects are shared by address between members: BrightRange serves brightness and
// contrast, PercentRange nine members over three tools, and the last two both smoothing and
// sharpening. Changing one changes every slider that uses it.
CtrlFSliderParams BrightRange{-100.0f, 100.0f, 0.0f, 1.0f, 0};
CtrlFSliderParams PercentRange{0.0f, 200.0f, 100.0f, 1.0f, 0};
CtrlFSliderParams HueRange{-180.0f, 180.0f, 0.0f, 1.0f, 0};
CtrlFSliderParams GammaRange{0.0f, 3.0f, 0.0f, 1.0f, 0};
CtrlFSliderParams DegreeRange{0.0f, 1.0f, 1.0f, 1.0f, 0};
CtrlISliderParams RepeatRange{1, 10, 1};

// Finds the list or creates it on first use. Registration and the later refill both come through
// here, so they work on the same list whichever happens first.
Enumerator *LimitList(const char *Name) {
    Enumerator *e = ENUM.Get(Name);
    return e != nullptr ? e : ENUM.Create(Name);
}

// "NoLimits" (0), then "#<name>" of every record, values 1, 2, ...
template <class T> void FillLimitList(const char *Name, ClassArray<T> &Records) {
    Enumerator *e = LimitList(Name);
    if (e == nullptr) {
        return;
    }
    // The list is rebuilt from scratch, so objects or materials that were removed or renamed since
    // the last dialog do not linger.
    e->Clear();
    e->Add("NoLimits", 0);
    for (int i = 0; i < Records.Count(); i++) {
        DString Text("#");
        // A null record still gets the entry "#". Leaving it out would keep the later values right
        // but hide the gap; the value is the record's index plus one in either case.
        if (Records[i] != nullptr) {
            Text.Add(Records[i]->Name.cpchar());
        }
        e->Add(Text.cpchar(), unsigned(i + 1));
    }
}
} // namespace

// Adds the options shared by the tools. Each RegisterMembers calls it last, after its own
// Registered guard, so these members follow the tool's own and are not added twice.
void BasicLayerOp::RegisterCommonMembers() {
    Member<_bool>(this, ApplyToFrozenAreas, "ApplyToFrozenAreas");
    Member<_bool>(this, ApplyToHiddenFaces, "ApplyToHiddenFaces");
    Member<_bool>(this, ApplyToAllLayers, "ApplyToAllLayers");
    // The limits hold list values, not mesh indices: 0 is no limit and 1 is the first record.
    // PerformCommand converts them around an apply.
    Member<_index>(this, LimitByObject, "LimitByObject", LimitList("OBJSLIST"));
    Member<_index>(this, LimitByMaterial, "LimitByMaterial", LimitList("MTLSLIST"));
    Member<_bool>(this, Preview, "Preview");
}

void CorrectBrightContrast::RegisterMembers() {
    // A repeated call stops here, which keeps the members from being registered a second time on
    // the same object. The other tools use the same guard.
    if (Registered(this)) {
        return;
    }
    Member<CtrlFSlider>(this, Brightness, "Brightness", &BrightRange);
    Member<CtrlFSlider>(this, Contrast, "Contrast", &BrightRange);
    RegisterCommonMembers();
}

void TransformColorSpace::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    // The three colours are plain colour members without slider parameters, unlike the numeric
    // settings of the other tools.
    Member<_color>(this, NewRed, "NewRed");
    Member<_color>(this, NewGreen, "NewGreen");
    Member<_color>(this, NewBlue, "NewBlue");
    RegisterCommonMembers();
}

void CorrectCMYK::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    Member<CtrlFSlider>(this, DeltaC, "DeltaC", &PercentRange);
    Member<CtrlFSlider>(this, DeltaM, "DeltaM", &PercentRange);
    Member<CtrlFSlider>(this, DeltaY, "DeltaY", &PercentRange);
    Member<CtrlFSlider>(this, DeltaK, "DeltaK", &PercentRange);
    RegisterCommonMembers();
}

void CorrectGamma::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    Member<CtrlFSlider>(this, Gamma, "Gamma", &GammaRange);
    RegisterCommonMembers();
}

void CorrectRGB::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    Member<CtrlFSlider>(this, DeltaR, "DeltaR", &PercentRange);
    Member<CtrlFSlider>(this, DeltaG, "DeltaG", &PercentRange);
    Member<CtrlFSlider>(this, DeltaB, "DeltaB", &PercentRange);
    RegisterCommonMembers();
}

void CorrectHSV::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    // Hue takes a signed range because it is a shift around zero, while saturation and value use
    // the percent range centred on 100.
    Member<CtrlFSlider>(this, DeltaH, "DeltaH", &HueRange);
    Member<CtrlFSlider>(this, DeltaS, "DeltaS", &PercentRange);
    Member<CtrlFSlider>(this, DeltaV, "DeltaV", &PercentRange);
    RegisterCommonMembers();
}

void LayerOpSmooth::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    Member<CtrlFSlider>(this, Degree, "Degree", &DegreeRange);
    // RepeatCount is the number of passes BasicLayerOp::Apply makes over each layer, so a higher
    // value multiplies the work and lets paint travel further across faces.
    Member<CtrlISlider>(this, RepeatCount, "RepeatCount", &RepeatRange);
    RegisterCommonMembers();
}

void LayerOpSharpen::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    Member<CtrlFSlider>(this, Degree, "Degree", &DegreeRange);
    Member<CtrlISlider>(this, RepeatCount, "RepeatCount", &RepeatRange);
    RegisterCommonMembers();
}

void LayerOpSharpen::PreApply() {
    // The user's value is kept before it is overwritten, since the halved, negated degree is
    // needed only during the apply. A degree of 0.8 becomes -0.4. The call must be paired with
    // PostApply: a second PreApply in a row would save -0.4 and turn it into 0.2.
    SavedDegree = Degree;
    Degree = -0.5f * Degree;
}

// Restores the slider value, so the dialog shows what the user set and the next apply starts from
// it again.
void LayerOpSharpen::PostApply() { Degree = SavedDegree; }

// ---- instances

CorrectBrightContrast m_CorrectBrightContrast;
// One instance of each tool exists for the whole program. InstallLayerOps hands out their
// addresses, and their settings therefore survive from one dialog to the next.
CorrectHSV m_CorrectHSV;
CorrectRGB m_CorrectRGB;
CorrectGamma m_CorrectGamma;
CorrectCMYK m_CorrectCMYK;
TransformColorSpace m_TransformColorSpace;
LayerOpSmooth m_LayerOpSmooth;
LayerOpSharpen m_LayerOpSharpen;

// Gives each tool its name and passes it to the install hook, in the order of the list. A new tool
// needs an instance above and a row here.
void InstallLayerOps() {
    struct Entry {
        BasicLayerOp *Tool;
        const char *Name;
    };
    const Entry List[] = {{&m_LayerOpSmooth, "LayerOpSmooth"},
                          {&m_LayerOpSharpen, "LayerOpSharpen"},
                          {&m_CorrectHSV, "CorrectHSV"},
                          {&m_CorrectCMYK, "CorrectCMYK"},
                          {&m_TransformColorSpace, "TransformColorSpace"},
                          {&m_CorrectBrightContrast, "CorrectBrightContrast"},
                          {&m_CorrectRGB, "CorrectRGB"},
                          {&m_CorrectGamma, "CorrectGamma"}};
    for (const Entry &e : List) {
        // The name is set before the hook runs, so a handler that reads it from the tool sees the
        // final one.
        e.Tool->Name.Assign(e.Name);
        cLayerOp_Services::InstallTool(e.Tool, e.Name);
    }
}

// ---- the dialog

namespace {
// The tool whose dialog is open. DialogFrame is a plain function without a user pointer, so it
// finds its tool through this variable.
BasicLayerOp *DialogOp = nullptr;
void DialogFrame(int) {
    if (DialogOp != nullptr) {
        DialogOp->ProcessDraw(0);
    }
}
} // namespace

// Runs the tool's modal dialog until OK or Cancel. Each turn shows the box, and OK or Apply
// performs the change on the mesh, while Undo takes back the most recent apply made in this
// dialog.
void BasicLayerOp::PerformCommand(int) {
    RegrabPreview = true;
    AppliedCount = 0;
    // The lists are refilled each time the dialog opens, because the mesh may have other objects
    // and materials than last time.
    FillLimitList("OBJSLIST", PMS.Objects);
    FillLimitList("MTLSLIST", PMS.Materials);
    // The previous value is kept and put back at the end, so a dialog opened from within another
    // one returns the frame callback to the outer tool.
    BasicLayerOp *Outer = DialogOp;
    DialogOp = this;
    // One entry per apply: an apply over every layer writes one step per layer.
    DynArray<int> Steps;
    for (;;) {
        Active = true;
        RegrabPreview = true;
        // The Undo button is offered only once something was applied. This changes what button 3
        // means: Undo in the longer set, Cancel in the shorter one.
        ClassArray<_str> &Buttons = AppliedCount > 0 ? StdButtons::OkApplyUndoCancel() : StdButtons::OkApplyCancel();
        const int Pressed =
            ShowModalMessageBox("", TextManager::GetText(GetCommandMessage(0)), Buttons, 0, this, nullptr, DialogFrame, 0);
        Active = false;
        PreviewHash = -1;
        if (Pressed == 1 || Pressed == 2) {
            // From list values to mesh indices: "NoLimits" 0 becomes -1, which Excluded reads as
            // no limit, and entry 1 becomes index 0. The increments after the apply must mirror
            // this, or the dialog would show a different entry on its next turn.
            LimitByObject--;
            LimitByMaterial--;
            VirtualApply();
            LimitByObject++;
            LimitByMaterial++;
            // Remembered per apply, because one press can write several undo steps. An apply over
            // three layers records 3, and one press of Undo then takes back all three.
            Steps.Add(LastApplySteps);
            AppliedCount++;
            if (Pressed == 1) {
                break;
            }
            continue;
        }
        // The count check separates Undo from Cancel, as both can arrive as 3. It also guarantees
        // that Steps has an entry to pop.
        if (Pressed == 3 && AppliedCount > 0) {
            for (int i = Steps.pop_back(); i > 0; i--) {
                cFaceUndo_Services::UndoStep();
            }
            AppliedCount--;
            continue;
        }
        // Cancel and any other result end the dialog here. Applies already made stay in the mesh,
        // since nothing is undone on the way out.
        break;
    }
    DialogOp = Outer;
    Thumbnail.Clear();
}

void BasicLayerOp::VirtualApply() {
    // PreApply and PostApply bracket the walk so that a tool can work with temporary settings. The
    // step count of the walk is kept for the dialog's Undo.
    PreApply();
    LastApplySteps = Apply();
    PostApply();
    Thumbnail.Clear();
}

// ---- the apply walk

namespace {
// A limit (mesh index, -1 none) that excludes the index.
bool Excluded(int Limit, int Index) { return Limit != -1 && Limit != Index; }

// The false argument asks for the layer without adding it, so testing a face does not change it.
bool HasLayer(PolyMesh &M, int Face, int ID) { return M.GetSomeLayer(Face, ID, false) != nullptr; }

// Paint spreads one face per pass, so the faces within Passes steps of one holding the layer
// are all an apply may give a block. They get an empty undo copy before the first pass, as the
// only step is written after it; an empty copy reads as no copy, so smoothing is unchanged.
void SaveReachableFaces(PolyMesh &M, const DynArray<uint8_t> &Had, int Passes, DynArray<uint8_t> &Reach) {
    const int FaceCount = M.Faces.Count();
    Reach.Clear();
    // One flag per face, all zero. It prevents a face from being queued or saved twice when
    // several neighbours lead to it.
    Reach.Add(0, FaceCount);
    DynArray<int> Front, Next;
    for (int f = 0; f < FaceCount; f++) {
        // Faces that hold the layer are the starting front. They get no empty copy here, because
        // Apply has already saved their real content.
        if (Had[f] != 0) {
            Reach[f] = 1;
            Front.Add(f);
        }
    }
    // A breadth-first walk, one ring per pass. In a strip of faces 0, 1, 2, 3 where only 0 holds
    // the layer, two passes reach 1 and then 2, and 3 is left alone. It stops early when a ring is
    // empty.
    for (int Step = 0; Step < Passes && Front.Count() > 0; Step++) {
        Next.Clear();
        for (int i = 0; i < Front.Count(); i++) {
            for (int k = 0; k < 4; k++) {
                const int n = M.Faces[Front[i]].Neighbours[k];
                // A neighbour index may be negative or out of range where there is no face, so it
                // is tested before it is used to index Reach.
                if (n >= 0 && n < FaceCount && Reach[n] == 0) {
                    Reach[n] = 1;
                    M.DropEvenEmptyFaceToUndo(unsigned(n));
                    Next.Add(n);
                }
            }
        }
        Front.Clear();
        for (int i = 0; i < Next.Count(); i++) {
            Front.Add(Next[i]);
        }
    }
}
} // namespace

// Applies the tool to the current layer or to all visible ones, RepeatCount times each, first to
// the texel tiles and then to the face grids. It returns the number of undo steps written, one per
// layer when at least one pass runs.
int BasicLayerOp::Apply() {
    PolyMesh &M = PMS;
    PolyMesh *SavedCPMS = CPMS;
    // CPMS is pointed at the mesh being walked, as ModPointInfo's constructor takes its layer from
    // there, and is restored before returning.
    CPMS = &M;
    const bool E = ApplyToEmptyFaces();
    // The layer IDs are collected before any work, so the walk does not depend on the layer list
    // while it switches the active layer.
    DynArray<int> IDs;
    if (ApplyToAllLayers) {
        for (int i = 0; i < M.LayerList.Count(); i++) {
            if (M.LayerList[i] != nullptr && M.LayerList[i]->Visible) {
                IDs.Add(M.LayerList[i]->LayerID);
            }
        }
    } else {
        IDs.Add(M.CurrLayer);
    }
    const int FaceCount = M.Faces.Count();
    // Computed in 64 bits, since passes times layers times faces can exceed an int on a large
    // mesh, and the progress value multiplies by 100 on top.
    const int64_t Total = int64_t(RepeatCount) * IDs.Count() * FaceCount;
    int64_t Counter = 0;
    DynArray<uint8_t> Had;
    Had.Add(0, FaceCount);
    DynArray<OneLayerPoint *> History;
    History.Add(nullptr, FaceCount);
    DynArray<uint8_t> Reach;
    int Written = 0;

    for (int l = 0; l < IDs.Count(); l++) {
        const int L = IDs[l];
        // The active layer is switched for the duration of the walk and put back afterwards, so
        // the user's selection survives an apply over all layers.
        const int Remembered = M.CurrLayer;
        M.SetActiveLayer(L);
        OneLayerInfo *Info = M.GetLayer(L);
        for (int Pass = 0; Pass < RepeatCount; Pass++) {
            // Texels.
            for (int r = 0; r < M.RenderTargets.Count(); r++) {
                ModelPointsScope *S = M.GetMPS(r);
                if (S == nullptr || Info == nullptr) {
                    continue;
                }
                // Every texel reads its neighbours as they were before this pass.
                std::unordered_map<uint64_t, LayerQuad *> Before;
                hash_context c;
                while (auto *e = S->Tiles.next_key(c)) {
                    if (const LayerQuad *b = e->value->FindLayer(L)) {
                        if (LayerQuad *Copy = ModelPointsScope::CopyLQ(b)) {
                            // Both tile coordinates are packed into one 64-bit key, V1 in the
                            // upper half. ApplyToPointPL receives this map through PassBlocks, and
                            // a lookup there must build the key the same way.
                            Before[(uint64_t(e->key.V1) << 32) | e->key.V2] = Copy;
                        }
                    }
                }
                // The scan position is reset, since the first loop has run it to the end and the
                // second would otherwise visit nothing.
                c = hash_context();
                while (auto *e = S->Tiles.next_key(c)) {
                    MapQuad *T = e->value;
                    const int tx = int(e->key.V1), ty = int(e->key.V2);
                    // E decides whether a tile without this layer may take part; a null block
                    // means there is nothing to work on and the tile is left as it is.
                    LayerQuad *B = T->GetLayerRef(&M, Info, E);
                    if (B == nullptr) {
                        continue;
                    }
                    // Saved once, after a missing block was made: the step written after the
                    // first pass covers the later passes too.
                    if (Pass == 0 && T->DropLayerToLBackup(L)) {
                        S->EditStarted = true;
                    }
                    bool Any = false;
                    for (int i = 0; i < 256; i++) {
                        LayersSumm &Sum = T->Summ[i];
                        // Limits are tested for each texel, because one tile can hold texels of
                        // several materials or objects.
                        if (Excluded(LimitByMaterial, Sum.MtlIndex) || Excluded(LimitByObject, Sum.ObjIndex)) {
                            continue;
                        }
                        ModPointInfoPL P;
                        P.Texel = &Sum;
                        P.LayerTexel = &B->Points[i];
                        // A tile has 16 by 16 texels stored in rows, so the low four bits of i are
                        // the column and the rest the row. For tile (2, 1) and i = 37, column 5
                        // and row 2 give X = 37 and Y = 18. The added 0.5 puts U and V at the
                        // texel's centre.
                        P.X = tx * 16 + (i & 15);
                        P.Y = ty * 16 + (i >> 4);
                        P.U = (float(P.X) + 0.5f) / float(S->SizeX);
                        P.V = (float(P.Y) + 0.5f) / float(S->SizeY);
                        P.Scope = S;
                        P.Layer = Info;
                        P.PassBlocks = &Before;
                        ApplyToPointPL(&P);
                        Any = true;
                    }
                    if (Any) {
                        T->Dirty = 1;
                        // The tile is added once, however many layers and passes touch it. A tile
                        // whose texels were all excluded is not marked at all.
                        if (S->DirtyTiles.get(e->key) == nullptr) {
                            S->DirtyTiles.add(e->key, 1u);
                        }
                    }
                    T->TryToDeleteLayer(L);
                }
                for (auto &b : Before) {
                    // The copies belong to this pass alone and are freed here; the next pass takes
                    // new ones with the results of this one.
                    ModelPointsScope::FreeLQ(b.second);
                }
            }
            // Faces: save the faces holding the layer first, so that every point reads its
            // neighbours as they were before this pass.
            for (int f = 0; f < FaceCount; f++) {
                // Had is fixed before the face walk and not updated in it. That keeps paint from
                // running through several faces in one pass merely because of their numbering.
                Had[f] = HasLayer(M, f, L) ? 1 : 0;
                History[f] = nullptr;
                if (Had[f] != 0) {
                    M.DropFaceToUndo(unsigned(f));
                    // Null for a face without the layer, which then gives its points a null
                    // HistoryPoint. These pointers are renewed on every pass, because
                    // FreeUndoHistory follows each one.
                    History[f] = M.GetFaceHistory(unsigned(f), nullptr);
                }
            }
            if (Pass == 0 && E) {
                SaveReachableFaces(M, Had, RepeatCount, Reach);
            }
            // True only while the face points are being processed, not during the texel part.
            Walking = true;
            for (int f = 0; f < FaceCount; f++) {
                Counter++;
                FaceInfo &F = M.Faces[f];
                if (F.Visible == 0 || F.Editable == 0) {
                    continue;
                }
                if (Excluded(LimitByMaterial, F.MtlIndex) || Excluded(LimitByObject, F.ObjIndex)) {
                    continue;
                }
                // Progress is shown at most once in 2048 faces. With two passes over one layer of
                // 10000 faces, Total is 20000, and at Counter 6143 the value is 614300 / 20000 =
                // 30 percent.
                if (Counter % 2048 == 2047) {
                    cPaintMesh_Services::ShowProgress(Total > 0 ? int(Counter * 100 / Total) : 0, "");
                }
                if (Had[f] == 0) {
                    bool Near = false;
                    // A face without the layer joins in only if the tool accepts empty faces and
                    // one of its four neighbours held the layer when the pass began. Faces further
                    // away have nothing to receive and get no block.
                    for (int k = 0; E && k < 4; k++) {
                        const int n = F.Neighbours[k];
                        Near = Near || (n >= 0 && n < FaceCount && Had[n] != 0);
                    }
                    if (!Near) {
                        continue;
                    }
                }
                LayerOnFace *B = M.GetSomeLayer(f, L, true);
                if (B == nullptr) {
                    continue;
                }
                if (F.Points != nullptr) {
                    for (int y = 0; y < F.GridH; y++) {
                        for (int x = 0; x < F.GridW; x++) {
                            // Points lie in rows of GridW, and the surface, layer and history
                            // arrays share this index, so the three pointers describe the same
                            // grid point.
                            const int i = y * F.GridW + x;
                            ModPointInfo P;
                            P.X = x;
                            P.Y = y;
                            P.Face = f;
                            P.Point = &F.Points[i];
                            P.LayerPoint = &B->Points[i];
                            P.HistoryPoint = History[f] != nullptr ? &History[f][i] : nullptr;
                            P.Layer = Info;
                            ApplyToPointOnFace(&P);
                        }
                    }
                }
                // Run after the points are written, so that the check sees the final content of
                // the face, including a block that was only just made.
                M.CheckFaceOnEmptyness(f, L);
            }
            Walking = false;
            if (Pass == 0) {
                // The step is written after the first pass only, when the saved copies still show
                // the layer before the apply. Later passes therefore add no steps, and Written
                // grows by one per layer.
                cFaceUndo_Services::DropSurfaceUndo(false);
                Written++;
            }
            M.FreeUndoHistory();
            if (Pass > 0) {
                // The copies of a later pass only served as its read-back; none is written.
                M.LayersBackupText.Clear();
            }
        }
        // Done once after all passes, for the faces that hold the layer at the end, rather than
        // repeating the attribute work on each pass.
        for (int f = 0; f < FaceCount; f++) {
            if (HasLayer(M, f, L)) {
                M.AddDirtyFace(unsigned(f));
                M.CalcFaceAttributesWithLayers(f);
            }
        }
        M.SetActiveLayer(Remembered);
    }
    CPMS = SavedCPMS;
    return Written;
}
