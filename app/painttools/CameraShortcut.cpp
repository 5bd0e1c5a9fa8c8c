// The standard pen's camera shortcuts: stored views with a material preset, their add, delete
// and stepping commands and their scene chunk "CMSC"; the view the scene was saved in, chunk "VIEW".
#include "app/core/BinStream.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/painttools/StdPen.h"
#include "app/reflection/xmlQuote.h"
#include "app/render/IRenderSystem.h"
#include "app/tools/ToolServices.h"
#include "app/ui/TextManager.h"
#include "comms/core/cCoreHooks.h"
#include "comms/render/cFreeViewer.h"
#include "comms/render/cRender.h"

#include <cstdint>
#include <cstring>
#include <string>

ClassArray<CameraShortcut> StdPenTool::CamShortcuts;
// Index of the shortcut last added or activated. It is 0 for an empty list too, so the list's
// count has to be checked before it is used.
int StdPenTool::LastActiveCamShortcut = 0;

namespace {

constexpr unsigned int TagCMSC = BinTag("CMSC");
constexpr unsigned int TagVIEW = BinTag("VIEW");

// The language text of Key with its first "%d" replaced by n. The text comes from a language
// file, so it is never used as a printf format.
void Notice(const char *Key, int n) {
    const char *Text = TextManager::GetText(Key);
    std::string s = Text != nullptr ? Text : Key;
    const size_t At = s.find("%d");
    if (At != std::string::npos) {
        s.replace(At, 2, std::to_string(n));
    }
    cTool_Services::ShowFloatingWarning(s.c_str(), 1000);
}

// Loading makes each element by its class name: the class and its members are known first.
void RegisterShortcutClass() {
    CameraShortcut Known;
    Known.RegisterMembers();
    if (_getClassFromPalette(Known.GetClassName()) == nullptr) {
        reg_class(&Known, nullptr);
    }
}

// The current view into s; nothing without a viewer.
void CaptureView(CameraShortcut &s) {
    if (comms::cViewer *v = comms::cRender::s_Viewer) {
        s.Camera = v->m_State;
    }
    // The orbit values live in the free viewer and not in its state, so they are copied
    // separately; without a free viewer they keep what s already held.
    if (comms::cFreeViewer *f = GetFreeViewer()) {
        s.m_ToEye = f->m_Dist;
        s.m_OrthoScale = f->m_OrthoScale;
        s.m_Center = f->m_Center;
        s.m_CenterShift = comms::cVec2(f->m_OffsetRight, f->m_OffsetUp);
        s.m_Persp = !f->m_IsOrtho;
    }
}

// s becomes the view, fitted to the current viewport; its preset is not applied here.
void ApplyView(CameraShortcut &s) {
    comms::cViewer *v = comms::cRender::s_Viewer;
    if (v == nullptr) {
        return;
    }
    const Rct vp = IRS->GetViewPort();
    // The aspect and viewport are replaced because the window may have another size now than when
    // the view was stored. This writes into s itself, so for a shortcut in the list the live
    // projection values copied below are also what a later save writes.
    s.Camera.Aspect = 0.0f;
    s.Camera.Viewport = comms::cRect(vp.x, vp.y, vp.x + vp.w, vp.y + vp.h);
    s.Camera.IsOrtho = v->m_State.IsOrtho;
    s.Camera.OrthoZoom = v->m_State.OrthoZoom;
    s.Camera.OrthoDepth = v->m_State.OrthoDepth;
    comms::cFreeViewer *f = GetFreeViewer();
    // The two flags have opposite meanings, so equal values mean the projections differ: m_Persp
    // true with m_IsOrtho true is a perspective view wanted while the viewer is orthographic.
    if (f != nullptr && s.m_Persp == f->m_IsOrtho) {
        if (s.m_Persp) {
            f->SetPerspProj();
        } else {
            f->SetOrthoProj(comms::cFreeViewer::OrthoView::None);
        }
        cTool_Services::SetOrthoCamera(!s.m_Persp);
    }
    v->m_State = s.Camera;
    v->Update();
    // These values are set after the first Update, so Update runs a second time to take them in.
    if (f != nullptr) {
        f->m_Dist = s.m_ToEye;
        f->m_OrthoScale = s.m_OrthoScale;
        f->m_Center = s.m_Center;
        f->m_OffsetRight = s.m_CenterShift.x;
        f->m_OffsetUp = s.m_CenterShift.y;
        v->Update();
    }
}

// A chunk's reflection text: n (the length with the closing zero byte), then the text.
void WriteText(BinStream &Out, xmlQuote &Root) {
    DString Text;
    Root.GetXMLSource(&Text, 0);
    // For the text "abc" this writes 4 and then four bytes; ReadText refuses a text without that
    // closing zero.
    const unsigned int n = unsigned(Text.Length()) + 1;
    Out.WriteDWORD(n);
    Out.Write(Text.cpchar(), n);
}

// The text of a chunk written by WriteText; false with one log line naming What.
bool ReadText(BinStream &In, std::string &Text, const char *What) {
    const int64_t Left = In.BytesLeft();
    // A negative Left skips both size checks, and a short chunk is then caught only by the byte
    // count that Read returns.
    if (Left >= 0 && Left < 4) {
        comms::CoreLog("%s: the scene chunk is cut short", What);
        return false;
    }
    const unsigned int n = In.ReadDWORD();
    // The length is checked before the string is sized, so a damaged chunk of known size cannot
    // ask for a huge allocation. With 20 bytes left, 4 go to the length and n may be at most 16. A
    // zero n would make Text[n - 1] index out of range.
    if (n == 0 || (Left >= 0 && int64_t(n) > Left - 4)) {
        comms::CoreLog("%s: the scene chunk names %u bytes of text but holds %lld", What, n,
                       static_cast<long long>(Left - 4));
        return false;
    }
    Text.assign(n, '\0');
    if (In.Read(Text.data(), n) != n || Text[n - 1] != '\0') {
        comms::CoreLog("%s: the scene chunk's text does not end with its zero byte", What);
        return false;
    }
    return true;
}

void SaveView(BinStream &Out) {
    if (comms::cRender::s_Viewer == nullptr) {
        return;
    }
    RegisterShortcutClass();
    CameraShortcut View;
    // Drops the preset the constructor made, so the slot's Save has nothing to write and the chunk
    // holds the camera alone.
    View.SetPreset(nullptr);
    CaptureView(View);
    xmlQuote Root(View.GetClassName());
    View.Save(Root, &View);
    WriteText(Out, Root);
}

void LoadView(BinStream &In) {
    RegisterShortcutClass();
    std::string Text;
    if (!ReadText(In, Text, "Scene view")) {
        return;
    }
    CameraShortcut View;
    View.SetPreset(nullptr);
    xmlQuote Root;
    ErrorPager Errors;
    // The root's name is compared before its members are read, and ApplyView runs only after
    // everything succeeded, so a bad chunk leaves the current camera alone.
    if (!(Root.Load(Text.c_str()) > 0 && std::strcmp(Root.GetQuoteName(), View.GetClassName()) == 0 &&
          View.Load(Root, &View, &Errors))) {
        comms::CoreLog("Scene view: the scene chunk's text does not read");
        return;
    }
    ApplyView(View);
}

} // namespace

bool ShortcutPresetSlot::Save(xmlQuote &Node, void *Data, void *Extra) {
    // Data goes back to BaseClass first and only then down to the slot, which lets the compiler
    // adjust the pointer. An absent preset counts as success, so the record around it still saves.
    BaseClass *p = static_cast<ShortcutPresetSlot *>(static_cast<BaseClass *>(Data))->Preset;
    return p == nullptr || p->Save(Node, p, Extra);
}

bool ShortcutPresetSlot::Load(xmlQuote &Node, void *Data, ErrorPager *Errors, void *Extra) {
    // Loading fills a preset that already exists and does not create one, which is why the
    // CameraShortcut constructor supplies it.
    BaseClass *p = static_cast<ShortcutPresetSlot *>(static_cast<BaseClass *>(Data))->Preset;
    return p == nullptr || p->Load(Node, p, Errors, Extra);
}

CameraShortcut::CameraShortcut() {
    // Gives every camera field a defined value, including the aspect and viewport, which are not
    // registered as members and so are not loaded.
    std::memset(static_cast<void *>(&Camera), 0, sizeof Camera);
    Camera.OrthoZoom = 1.0f;
    SetPreset(cTool_Services::NewShortcutPreset());
}

CameraShortcut::~CameraShortcut() = default;

void CameraShortcut::SetPreset(BaseClass *P) {
    // Setting the same preset again must stop here, or the delete below would free the object that
    // is about to be kept. The shortcut takes ownership of P, and null leaves it without a preset.
    if (P == MtlPreset.Preset) {
        return;
    }
    delete MtlPreset.Preset;
    MtlPreset.Preset = P;
    if (P != nullptr) {
        P->SetParent(this);
    }
}

void CameraShortcut::RegisterMembers() {
    if (recordmembers::Registered(this)) {
        return;
    }
    using recordmembers::Member;
    // The quoted names are the keys in saved scenes and do not follow the field names: OrthoDepth
    // is stored as "CS.OrthoZrange". Renaming a key would stop older scenes from filling that
    // member.
    comms::cViewer::State &c = Camera;
    Member<_float>(this, c.Pos.x, "CS.Pos.x");
    Member<_float>(this, c.Pos.y, "CS.Pos.y");
    Member<_float>(this, c.Pos.z, "CS.Pos.z");
    Member<_float>(this, c.Orient.x, "CS.Orient.x");
    Member<_float>(this, c.Orient.y, "CS.Orient.y");
    Member<_float>(this, c.Orient.z, "CS.Orient.z");
    Member<_float>(this, c.Orient.w, "CS.Orient.w");
    Member<_bool>(this, c.InfiniteFarPlane, "CS.IsInfinite");
    Member<_float>(this, c.FovDeg, "CS.Fov");
    Member<_float>(this, c.ZNear, "CS.Znear");
    Member<_float>(this, c.ZFar, "CS.Zfar");
    Member<_bool>(this, c.IsOrtho, "CS.OrthoProj");
    Member<_float>(this, c.OrthoZoom, "CS.OrthoScale");
    Member<_float>(this, c.OrthoDepth, "CS.OrthoZrange");
    Member<_float>(this, m_ToEye, "m_ToEye");
    Member<_float>(this, m_OrthoScale, "m_OrthoScale");
    Member<_float>(this, m_Center.x, "m_Center.x");
    Member<_float>(this, m_Center.y, "m_Center.y");
    Member<_float>(this, m_Center.z, "m_Center.z");
    Member<_float>(this, m_CenterShift.x, "m_CenterShift.x");
    Member<_float>(this, m_CenterShift.y, "m_CenterShift.y");
    Member<_bool>(this, m_Persp, "m_Persp");
    Member<ShortcutPresetSlot>(this, MtlPreset, "MtlPreset");
}

int StdPenTool::GetNumSaveChunks() { return 2; }

// SaveChunk selects the chunk: 1 is the view, any other value the shortcut list. SaveData and
// LoadData branch on the same test and have to stay in step with this one.
int StdPenTool::GetSaveMagic() { return int(SaveChunk == 1 ? TagVIEW : TagCMSC); }

void StdPenTool::OnClear() {
    CamShortcuts.reset_class(&CamShortcuts);
    LastActiveCamShortcut = 0;
}

// Returns the index of the last shortcut in the list, which need not be the new one, or -1 when
// the list is empty. With three shortcuts and 0 active, the new one goes in at 1, becomes active,
// and the result is 3.
int StdPenTool::AddCamShortcut() {
    BaseClass *Preset = cTool_Services::TakeShortcutPreset();
    if (Preset == nullptr) {
        return CamShortcuts.Count() - 1;
    }
    CameraShortcut *s = new CameraShortcut;
    s->SetPreset(Preset);
    CaptureView(*s);
    const bool Placed = CamShortcuts.Count() > 0 ? CamShortcuts.Insert(LastActiveCamShortcut + 1, s)
                                                 : CamShortcuts.Add(s) >= 0;
    // The list did not take the pointer, so it is still owned here.
    if (!Placed) {
        delete s;
        comms::CoreError("Camera shortcuts: no memory for a new shortcut");
        return CamShortcuts.Count() - 1;
    }
    // The count already includes the new shortcut, so a count of 1 means the list was empty and
    // the new one sits at 0.
    LastActiveCamShortcut = CamShortcuts.Count() > 1 ? LastActiveCamShortcut + 1 : 0;
    Notice("ADD_CAM_SHORTCUT_MSG", LastActiveCamShortcut);
    return CamShortcuts.Count() - 1;
}

void StdPenTool::DelCamShortcut(int Index) {
    if (Index == -1) {
        Index = LastActiveCamShortcut;
    }
    if (Index < 0 || Index >= CamShortcuts.Count()) {
        return;
    }
    Notice("DEL_CAM_SHORTCUT_MSG", Index);
    CamShortcuts.DelElement(Index);
    // Deleting index 2 of three while it is active leaves a count of 2 and moves the active index
    // to 1. Deleting the only shortcut gives -1 here, which the next test turns into 0.
    if (LastActiveCamShortcut >= CamShortcuts.Count()) {
        LastActiveCamShortcut = CamShortcuts.Count() - 1;
    }
    if (LastActiveCamShortcut < 0) {
        LastActiveCamShortcut = 0;
    }
}

void StdPenTool::ActivateCamShortcut(int Index, bool Relative) {
    const int n = CamShortcuts.Count();
    if (n == 0) {
        return;
    }
    // A floored remainder: any step lands in the list.
    const int i = (((Relative ? Index + LastActiveCamShortcut : Index) % n) + n) % n;
    // With three shortcuts and 0 active, a relative step of -1 gives -1, then 2, so stepping back
    // from the first reaches the last. The index moves even when there is no viewer to show the
    // view.
    LastActiveCamShortcut = i;
    CameraShortcut *s = CamShortcuts[i];
    if (s == nullptr || comms::cRender::s_Viewer == nullptr) {
        return;
    }
    ApplyView(*s);
    if (s->MtlPreset.Preset != nullptr) {
        cTool_Services::ApplyShortcutPreset(s->MtlPreset.Preset);
        // The preset still belongs to the shortcut after being applied, so its parent is set to s
        // again whatever the call did with it.
        s->MtlPreset.Preset->SetParent(s);
    }
}

void StdPenTool::SaveData(BinStream &Out) {
    if (SaveChunk == 1) {
        SaveView(Out);
        return;
    }
    RegisterShortcutClass();
    xmlQuote Root(CamShortcuts.GetClassName());
    CamShortcuts.Save(Root, &CamShortcuts);
    WriteText(Out, Root);
}

void StdPenTool::LoadData(BinStream &In) {
    if (SaveChunk == 1) {
        LoadView(In);
        return;
    }
    RegisterShortcutClass();
    std::string Text;
    if (!ReadText(In, Text, "Camera shortcuts")) {
        return;
    }
    xmlQuote Root;
    ErrorPager Errors;
    // The chunk is read into a separate list first, so text that fails to load leaves the current
    // shortcuts as they were.
    ClassArray<CameraShortcut> Loaded;
    if (!(Root.Load(Text.c_str()) > 0 && std::strcmp(Root.GetQuoteName(), CamShortcuts.GetClassName()) == 0 &&
          Loaded.Load(Root, &Loaded, &Errors))) {
        comms::CoreLog("Camera shortcuts: the scene chunk's text does not read");
        return;
    }
    CamShortcuts.reset_class(&CamShortcuts);
    for (int i = 0; i < Loaded.Count(); i++) {
        // Only pointers move between the lists; an element that cannot be added has no other owner
        // and is deleted.
        if (CamShortcuts.Add(Loaded[i]) < 0) {
            delete Loaded[i];
        }
    }
    // Calls the Clear of the pointer array, which drops the pointers without deleting the
    // shortcuts. They belong to CamShortcuts by now, and freeing them along with Loaded would
    // leave it holding dead pointers.
    static_cast<DynArray<CameraShortcut *> &>(Loaded).Clear();
    const int Count = CamShortcuts.Count();
    // The active index may come from a longer list: 5 with three shortcuts loaded becomes 2, and
    // an empty list ends at 0 through the test below.
    if (LastActiveCamShortcut >= Count) {
        LastActiveCamShortcut = Count - 1;
    }
    if (LastActiveCamShortcut < 0) {
        LastActiveCamShortcut = 0;
    }
}
