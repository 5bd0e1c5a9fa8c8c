/*
 * Turns held keys and mouse buttons into camera, preview, material and pen changes, following a
 * user-editable list of events. The installed hooks pass each key or button to Process, which
 * first carries on the event in progress with the cursor travel, then looks for the event that
 * best fits the held keys, and last performs the actions that need no drag. An event stores its
 * keys as text, and Process parses that text when the key list is still empty. The remaining code
 * edits the list: it records a key combination through a prompt, adds and removes events, and
 * loads or stores whole schemes. The commands work on the shared AppOptions::Navi, whose Current
 * index links the list to the drag.
 */
#include "app/options/NaviSystem.h"

#include "app/options/AppOptions.h"
#include "app/options/OptionServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/reflection/Enumerator.h"
#include "app/reflection/WBaseCallback.h"
#include "app/render/IRenderSystem.h"
#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ScreenProjection.h"
#include "app/tools/TexturePatternTransform.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/DockSpace.h"
#include "app/ui/KeyState.h"
#include "app/ui/TextManager.h"
#include "app/ui/WidgetRouting.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cIO.h"
#include "comms/render/cFreeViewer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

using comms::cVec2;
using comms::cVec3;
using namespace recordmembers;

// DelEvnt puts an event here instead of deleting it, because it is running as a method of that
// very object. Process empties the array.
ClassArray<NaviEvent> EventGarbage;
// 0 while a recording waits for the named keys to be released, 1 while it collects the keys
// pressed.
int NaviKeyPressStage = 0;
_str tempnavi("NavigationPresets/");

namespace {

constexpr float Pi = 3.14159265358979f;
// Longer than any name of the key-name table.
constexpr int MaxKeyName = 16;

CtrlFSliderParams ScaleRange{-4.0f, 4.0f, 0.0f, 1.0f, 0};
CtrlISliderParams ZoneWidthRange{0, 128, 0};
CtrlFSliderParams ZoneOpacityRange{0.0f, 1.0f, 0.0f, 1.0f, 0};

// The position is the ActionType value that the switch and the range tests in Process rely on:
// NAVI_HOME stands at 14 and is handled as 14 there. Inserting or reordering a name shifts the
// numbers, so the cases must change with it.
const char *const ActionNames[] = {"NAVI_MOVE_SCREEN",
                                   "NAVI_MOVE_ZX",
                                   "NAVI_MOVE_YZ",
                                   "NAVI_MOVE_XY",
                                   "NAVI_SCALE",
                                   "NAVI_ROTATE",
                                   "NAVI_ROLL",
                                   "NAVI_SCREEN_ROTATE",
                                   "NAVI_SCREEN_ROLL",
                                   "NAVI_FOV",
                                   "NAVI_MOVE_MTL",
                                   "NAVI_SCALE_MTL",
                                   "NAVI_ROTATE_MTL",
                                   "NAVI_ASPECT_MTL",
                                   "NAVI_HOME",
                                   "NAVI_PICK_PIVOT",
                                   "NAVI_START_TWEAK_PEN_PARAMS",
                                   "NAVI_START_TWEAK_DEPTH",
                                   "NAVI_START_TWEAK_RADIUS",
                                   "NAVI_START_TWEAK_ROTATION",
                                   "NAVI_START_TWEAK_FALLOFF",
                                   "NAVI_START_TWEAK_OPACIRY",
                                   "NAVI_START_TWEAK_SPECL",
                                   "NAVI_MOVE_UV",
                                   "NAVI_ZB"};
constexpr int ActionCount = int(sizeof ActionNames / sizeof ActionNames[0]);

// Fills the enumerator on first use; the test for an empty one keeps later calls from adding the
// names twice.
Enumerator *ActionEnum() {
    Enumerator *e = ENUM.Get("NAVIEVENTS");
    if (e != nullptr && e->GetAmount() == 0) {
        for (int i = 0; i < ActionCount; i++) {
            e->Add(ActionNames[i], unsigned(i));
        }
    }
    return e;
}

template <class T> void Cmd(T *Owner, void (T::*Method)(), const char *Name) {
    BaseClass::NoSaveMode = true;
    BaseClass::StaticMode = true;
    Command(Owner, Method, Name);
}

// ParseKeySequence tries key names before it tests for these, so a key may itself be named by one
// of these characters.
bool Separator(char c) {
    return c == '+' || c == ',' || c == '.' || c == ';' || c == '\r' || c == '\n' || c == '\t' || c == '-' ||
           c == ' ';
}

bool Held(int VK) { return NaviButtons::KeyDown(VK); }

// The prompt of the recording and the event it records for; the pointer to the prompt
// becomes null when the widget dies.
BaseWidget *RecordPrompt = nullptr;
// Points into the event list without owning the event, so DelEvnt and reset_class close the
// recording before its event leaves the list.
NaviEvent *Recording = nullptr;

// Ends a recording in whatever stage it is, and does no harm when none runs. The shared pointer is
// cleared before Destroy, so code reached from there no longer finds the dying widget.
void ClosePrompt() {
    if (RecordPrompt != nullptr) {
        BaseWidget *p = RecordPrompt;
        RecordPrompt = nullptr;
        p->Destroy();
    }
    Recording = nullptr;
    NaviKeyPressStage = 0;
}

// A key without a name could not be written into the sequence text, so the recording neither waits
// for it nor collects it.
bool NamedKeyHeld(int VK) { return GetKeyName((unsigned short)VK)[0] != 0 && Held(VK); }

// The edges count as inside, and a rectangle of negative width or height holds no point.
bool Inside(const Rct &r, cVec2 p) { return p.x >= r.x && p.x <= r.x + r.w && p.y >= r.y && p.y <= r.y + r.h; }

comms::cVec2 CursorNow() {
    POINT p{};
    NaviButtons::CursorPos(&p);
    return cVec2(float(p.x), float(p.y));
}

// The negated comparison is also true for a value that is not a number, which therefore becomes Lo
// instead of passing through.
template <class T> T Limit(T v, T Lo, T Hi) {
    if (!(v >= Lo)) {
        return Lo;
    }
    return v > Hi ? Hi : v;
}

// Where a position lies: the preview windows and the object.
struct Spot {
    // UV rules out the other two, while Tex and Picker are asked independently, so the order in
    // which callers test them matters.
    bool UV = false, Tex = false, Picker = false;
};
Spot Where(cVec2 p) {
    Spot w;
    const int x = int(p.x), y = int(p.y);
    w.UV = NaviServices::InUVPreview(x, y);
    if (!w.UV) {
        w.Tex = NaviServices::InTexPreview(x, y);
        w.Picker = NaviServices::InColorPicker(x, y);
    }
    return w;
}

// The pen actions, from NAVI_START_TWEAK_PEN_PARAMS to NAVI_START_TWEAK_SPECL.
bool PenKind(int a) { return a >= 16 && a <= 22; }

} // namespace

// ---- records

void NaviEvent::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    PanelCode(this, "142");
    Member<_index>(this, ActionType, "ActionType", ActionEnum());
    Cmd(this, &NaviEvent::DelEvnt, "DelEvnt");
    PanelCode(this, "142");
    // The text is the registered form of the combination. Keys is not registered here; Process
    // derives it from this text.
    Member<_str>(this, Sequence, "");
    Cmd(this, &NaviEvent::AssignSequence, "AssignSequence");
    PanelCode(this, "3");
    Member<_bool>(this, InsideObject, "InsideObject");
    Member<_bool>(this, OutsideObject, "OutsideObject");
    Member<_bool>(this, InNaviZone, "InNaviZone");
    Member<_bool>(this, NotStrict, "NotStrict");
    PanelCode(this, "4");
    Member<_bool>(this, InPerspective, "InPerspective");
    Member<_bool>(this, InOrthography, "InOrthography");
    Member<_bool>(this, OnlyInUV, "OnlyInUV");
    Member<_bool>(this, SwapXY, "SwapXY");
    PanelCode(this, "2");
    Member<CtrlFSlider>(this, XScale, "XScale", &ScaleRange);
    Member<CtrlFSlider>(this, YScale, "YScale", &ScaleRange);
    PanelCode(this, "D");
}

NaviSystem::NaviSystem() { std::memset(&StartPick, 0, sizeof StartPick); }

void NaviSystem::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    PanelCode(this, "21534");
    Cmd(this, &NaviSystem::StoreNaviPreset, "StoreNaviPreset");
    Cmd(this, &NaviSystem::UseExistingNavi, "UseExistingNavi");
    PanelCode(this, "");
    Cmd(this, &NaviSystem::AddEvent, "AddEvent");
    PanelCode(this, "D");
    Member<ClassArray<NaviEvent>>(this, Events, "Events");
    PanelCode(this, "3");
    Member<_bool>(this, DisplayNaviZone, "DisplayNaviZone");
    Member<CtrlISlider>(this, NaviZoneWidth, "NaviZoneWidth", &ZoneWidthRange);
    Member<CtrlFSlider>(this, NaviZoneOpacity, "NaviZoneOpacity", &ZoneOpacityRange);
    // Loading makes the events by class name.
    NaviEvent Event;
    reg_class(&Event, nullptr);
    ClassArray<NaviEvent> List;
    reg_class_auto(&List, nullptr);
}

// Works on the object passed in Data, not on this, and ignores null. The recording is closed
// before the events are deleted because it may point at one of them, and Current is cleared
// because its index means nothing in an empty list.
void NaviSystem::reset_class(void *Data) {
    NaviSystem *s = static_cast<NaviSystem *>(static_cast<BaseClass *>(Data));
    if (s == nullptr) {
        return;
    }
    if (Recording != nullptr) {
        ClosePrompt();
    }
    s->Events.DeleteAll();
    s->DisplayNaviZone = false;
    s->NaviZoneWidth = 64;
    s->NaviZoneOpacity = 0.3f;
    s->Current = -1;
}

// Answers -1 for an index outside the list or an empty slot, so callers need not check Current
// themselves.
int NaviSystem::CurrentAction() const {
    return Current >= 0 && Current < Events.Count() && Events[Current] != nullptr ? Events[Current]->ActionType : -1;
}

// ---- key sequences

std::vector<int> ParseKeySequence(const char *Text) {
    std::vector<int> Keys;
    if (Text == nullptr) {
        return Keys;
    }
    const int n = int(std::strlen(Text));
    int i = 0;
    // Each pass moves i forward by at least one character, through a name, a separator or an
    // unknown word, so the loop ends for any text.
    while (i < n) {
        // The longest name that stands here and ends at a separator or the end.
        int Best = 0, BestCode = 0;
        char Name[MaxKeyName + 1];
        // Longest first, so that a name which begins with a shorter one, or has a separator
        // inside, is not cut. For "A+B", length 3 is no name, length 2 is followed by "B" and
        // skipped, and length 1 ends at "+" and is looked up.
        for (int l = std::min(MaxKeyName, n - i); l > 0 && Best == 0; l--) {
            if (i + l < n && !Separator(Text[i + l])) {
                continue;
            }
            std::memcpy(Name, Text + i, size_t(l));
            Name[l] = 0;
            const int Code = GetKeyByName(Name) & 0xFF;
            if (Code != 0) {
                Best = l;
                BestCode = Code;
            }
        }
        if (Best > 0) {
            Keys.push_back(BestCode);
            i += Best;
            // Just one is skipped, so that a key named by a separator can follow: in "A+-" the "-"
            // is then tried as a name.
            if (i < n) {
                i++; // the one separator after a name
            }
            continue;
        }
        if (Separator(Text[i])) {
            i++;
            continue;
        }
        // The unknown word is dropped whole and the rest is still read. If nothing in the text is
        // known, the list stays empty and Process cannot match the event.
        while (i < n && !Separator(Text[i])) {
            i++; // an unknown name
        }
    }
    return Keys;
}

// ---- editing

void NaviEvent::DelEvnt() {
    ClassArray<NaviEvent> &List = AppOptions::Navi.Events;
    for (int i = 0; i < List.Count(); i++) {
        if (List[i] == this) {
            if (Recording == this) {
                ClosePrompt();
            }
            // The slot is emptied before it is removed, so the removal does not reach this object,
            // which is still executing and now belongs to EventGarbage.
            List[i] = nullptr;
            List.DelElement(i);
            EventGarbage.Add(this);
            if (AppOptions::Navi.Current >= List.Count()) {
                AppOptions::Navi.Current = -1;
            }
            return;
        }
    }
}

// Starts recording a new combination for this event. A call during collection is ignored, since
// the click may be part of the combination; during the waiting stage it closes the old prompt and
// starts over, even if that prompt belonged to another event.
void NaviEvent::AssignSequence() {
    if (NaviKeyPressStage == 1) {
        return;
    }
    ClosePrompt();
    BaseWidget *Parent = BaseWidget::CurrentWidget;
    if (Parent != nullptr) {
        FrameWidget *f = new FrameWidget;
        if (f != nullptr) {
            f->Width = 350;
            f->Height = 64;
            // Centres the prompt in its parent: a parent 1000 wide and 600 high gives X = 325 and
            // Y = 268.
            f->X = int(Parent->Width - 350) / 2;
            f->Y = int(Parent->Height - 64) / 2;
            f->Flags2 |= WidgetTopmost; // a transient pop-up over the panel
            f->Align = 1;
            f->WrapWidth = 2000;
            f->Text.Assign(TextManager::GetText("ENTER_KEYS_COMBINATION"));
            // Drawing the prompt drives the recording: each draw calls HandleCombo, which polls
            // the keys once.
            f->AddCallback(WM_Draw, new wpcallback<NaviEvent>(this, &NaviEvent::HandleCombo), false);
            Parent->AddSubWidget(f);
            RecordPrompt = f;
            BaseWidget::AddImportantWidget(&RecordPrompt);
        }
    }
    Recording = this;
    NaviKeyPressStage = 0;
}

// One polling step of the recording. Stage 0 waits until no named key is held, stage 1 gathers
// keys until they are released again, and the result is then written to Sequence. A call for an
// event that is not being recorded does nothing.
void NaviEvent::HandleCombo() {
    if (Recording != this) {
        return;
    }
    if (NaviKeyPressStage == 0) {
        // Without this wait the click that pressed the button would become part of the
        // combination.
        for (int vk = 1; vk <= 254; vk++) {
            if (NamedKeyHeld(vk)) {
                return;
            }
        }
        NaviKeyPressStage = 1;
        Keys.clear();
        Sequence.Free();
        return;
    }
    // Escape cancels and therefore cannot be recorded. The former sequence was dropped when stage
    // 1 began, so the event is left without keys.
    if (Held(27)) {
        Keys.clear();
        Sequence.Free();
        ClosePrompt();
        return;
    }
    // Keys pile up over the polls in the order they are first seen, and a key released early stays
    // in the list. Code 17 in one poll and 1 in a later one give 17, 1; both first seen in the
    // same poll give 1, 17.
    bool Any = false;
    for (int vk = 1; vk <= 254; vk++) {
        if (NamedKeyHeld(vk)) {
            Any = true;
            if (std::find(Keys.begin(), Keys.end(), vk) == Keys.end()) {
                Keys.push_back(vk);
            }
        }
    }
    // Goes on while something is held or nothing has been pressed yet; the combination is complete
    // at the first poll with every named key up.
    if (Any || Keys.empty()) {
        return;
    }
    DString Text;
    for (size_t k = 0; k < Keys.size(); k++) {
        if (k != 0) {
            Text.Add("+");
        }
        Text.Add(GetKeyName((unsigned short)Keys[k]));
    }
    // Joined by "+", which is a form ParseKeySequence reads back.
    Sequence.Assign(Text.cpchar());
    ClosePrompt();
}

// The new event goes to the front of the list. Process lets the later of two equally long matches
// win, so it loses a tie against the events already there.
void NaviSystem::AddEvent() {
    NaviEvent *e = new NaviEvent;
    if (e != nullptr && !Events.Insert(0, e)) {
        delete e;
    }
}

bool NaviSystem::LoadScheme(const char *Path) {
    // The file is read into a separate object, so a scheme that fails halfway leaves the one in
    // use as it was.
    std::unique_ptr<NaviSystem> Fresh(new NaviSystem);
    if (Fresh == nullptr) {
        return false;
    }
    Fresh->RegisterMembers();
    xmlQuote Root;
    const bool Read = Path != nullptr && Root.ReadFromFile(Path) &&
                      std::strcmp(Root.GetQuoteName(), "NaviSystem") == 0 &&
                      comms::FalseOnBadAlloc("Navigation", [&] {
                          ErrorPager Silent;
                          return Fresh->Load(Root, Fresh.get(), &Silent, nullptr);
                      });
    if (!Read) {
        comms::CoreError("Navigation: the scheme \"%s\" does not read; the scheme in use is kept",
                         Path != nullptr ? Path : "");
        return false;
    }
    // Comes after the successful read. It also ends a recording and the event in progress, both of
    // which refer to the old list.
    reset_class(this);
    for (int i = 0; i < Fresh->Events.Count(); i++) {
        NaviEvent *e = Fresh->Events[i];
        if (e == nullptr) {
            continue;
        }
        // The slot is cleared before the event is handed over, so Fresh no longer holds it when it
        // is destroyed at the return.
        Fresh->Events[i] = nullptr;
        if (Events.Add(e) < 0) {
            delete e;
        }
    }
    DisplayNaviZone = Fresh->DisplayNaviZone;
    NaviZoneWidth = Fresh->NaviZoneWidth;
    NaviZoneOpacity = Fresh->NaviZoneOpacity;
    return true;
}

// Opens the chooser at the remembered folder, or at the presets folder when none is remembered.
// Cancelling changes nothing. The choice is remembered before loading, so it is kept even if the
// scheme does not read.
void NaviSystem::UseExistingNavi() {
    const comms::cStr Folder = comms::cIO::ResolveWritePath("NavigationPresets/", true);
    DString Path;
    AppOptions::RememFolderState("Navigation", Path);
    if (Path.IsEmpty()) {
        Path.Assign(Folder.ToCharPtr());
    }
    if (!NaviServices::ChooseSchemeFile(false, Path)) {
        return;
    }
    AppOptions::MemFolderState("Navigation", Path.cpchar());
    AppOptions::Navi.LoadScheme(Path.cpchar());
}

void NaviSystem::StoreNaviPreset() {
    const comms::cStr Folder = comms::cIO::ResolveWritePath("NavigationPresets/", true);
    tempnavi.Assign(Folder.ToCharPtr());
    DString Path(tempnavi.cpchar());
    if (!NaviServices::ChooseSchemeFile(true, Path)) {
        return;
    }
    if (!AppOptions::Navi.WriteToFile(Path.cpchar())) {
        comms::CoreError("Navigation: the scheme could not be written to \"%s\"", Path.cpchar());
        return;
    }
    // Reached only after a successful write; cancelling and a failed write both return earlier.
    OptionServices::NeedRecreate();
}

// ---- processing

bool NaviSystem::Process(int Key) {
    // Frees what DelEvnt set aside, before anything below looks at the list.
    EventGarbage.DeleteAll();
    BasicTool *Tool = BasicTool::ActiveTool();
    NaviButtons::EventInProgress = Current;

    // 2. the view rectangle and the navigation zone inside it
    Rct View{0, 0, 0, 0}, Inner{0, 0, 0, 0};
    if (DockSpace *d = DockSpace::EmptyDock) {
        const float Strip = float(NaviServices::LeftToolsetWidth());
        // The view is the dock without the left strip and its top 28 units, and Inner is the view
        // less the zone width on each side. A 1000 by 800 dock at 0, 0 with a strip of 60 gives
        // 60, 28, 940, 772; a zone of 64 then gives Inner 124, 92, 812, 644.
        View = Rct{d->ScreenX + Strip, d->ScreenY + 28, d->Width - Strip, d->Height - 28};
        const float z = float(NaviZoneWidth);
        Inner = Rct{View.x + z, View.y + z, View.w - 2 * z, View.h - 2 * z};
    }

    // 3. the projection the material actions steer
    NavyAcceptor *Target = nullptr;
    // Target stays null when the type has no pen or pattern to go with it, and the matching below
    // then passes over the material actions 10 to 13.
    const int MtlType = NaviServices::MtlNavyType();
    if (MtlType == 0 && GeneralPen::CurrentPen != 0) {
        Target = &TransMtl;
    } else if (MtlType == 1 && GeneralPen::CurrentPatternPtr != nullptr) {
        Target = &TransMask;
    }

    // 4. the cursor and the press position
    const cVec2 Cursor = CursorNow();
    comms::cFreeViewer *Cam = GetFreeViewer();
    if (Cam != nullptr) {
        Cam->m_InputEnabled = false;
    }
    // Codes 1, 2 and 4 are the left, right and middle buttons. Press follows the cursor until one
    // goes down and then stays put, so matching judges a drag by where it began.
    if (!Held(1) && !Held(2) && !Held(4)) {
        Press = Cursor;
    }
    // 5.
    if (_SPECIALNAVI()) {
        return false;
    }

    // 6. going on with the event in progress
    if (Current != -1) {
        if (Current < 0 || Current >= Events.Count() || Events[Current] == nullptr) {
            Current = -1;
        } else {
            NaviEvent &e = *Events[Current];
            int Down = 0;
            for (int k : e.Keys) {
                Down += _KEY2(k) ? 1 : 0;
            }
            // With two keys and one released, Down is 1: a strict event ends because 1 < 2, a
            // loose one runs on until both are up.
            const bool Ended = e.NotStrict ? Down == 0 : Down < int(e.Keys.size());
            if (Ended) {
                Current = -1;
            } else {
                // dx and dy are the travel since the last call, used for stepwise changes such as
                // camera moves; tx and ty are the travel since the start, used for values worked
                // out from their start value. The swap comes after the scaling, so XScale still
                // belongs to the horizontal mouse motion.
                float dx = (Cursor.x - Last.x) * e.XScale, dy = (Cursor.y - Last.y) * e.YScale;
                float tx = (Cursor.x - Start.x) * e.XScale, ty = (Cursor.y - Start.y) * e.YScale;
                if (e.SwapXY) {
                    std::swap(dx, dy);
                    std::swap(tx, ty);
                }
                Last = Cursor;
                // Screen y grows downwards, so it is negated: 5 right and 3 up gives dx = 5, dy =
                // -3 and v = (5, 3).
                const cVec2 v(dx, -dy);
                // Decided by the start of the drag, so one that leaves a preview window goes on
                // steering that window.
                const Spot At = Where(Start);
                // The screen radius of the pen at the pick point.
                float R = 0;
                {
                    cVec3 a = PMS.LastPick.Point;
                    cVec3 b = a;
                    // Without a viewer both points coincide, R is 0 and the pen changes that
                    // divide by it are skipped.
                    if (comms::cViewer *Viewer = GetViewer()) {
                        b = a + Viewer->m_Right * StartRadius;
                    }
                    WorldToScreenSpace(a);
                    WorldToScreenSpace(b);
                    R = std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
                }
                // A zero or broken radius would make the pen values infinite or not numbers.
                const bool RUsable = R > 0 && std::isfinite(R);
                const bool Shift = Held(16);
                // Returns false when the drag did not begin in a preview window, which tells the
                // caller to move the camera instead.
                auto MovePreviews = [&](cVec2 d) {
                    if (At.UV) {
                        NaviServices::MoveUVPrv(d);
                    } else if (At.Tex) {
                        NaviServices::MoveTexPreview(d);
                    } else if (At.Picker) {
                        NaviServices::MovePicker(d);
                    } else {
                        return false;
                    }
                    return true;
                };
                // Dragging up by one screen radius of the pen adds 1: with R = 50 and ty = -25 the
                // depth grows by 0.5. With Shift held the same travel changes the smoothing
                // instead. Both values are limited on each call.
                auto Depth = [&] {
                    if (Shift) {
                        GeneralPen::SmoothDegree = StartSmooth - ty / R;
                    } else {
                        GeneralPen::DeepDegree = StartDepth - ty / R;
                    }
                    GeneralPen::DeepDegree = Limit(GeneralPen::DeepDegree, 0.0f, 200.0f);
                    GeneralPen::SmoothDegree = Limit(GeneralPen::SmoothDegree, 0.0f, 1.0f);
                };
                // Travel is measured against the pen's own size on screen, so large and small pens
                // respond alike. With StartRadius = 10 and R = 50, tx = 25 gives 15, while tx =
                // -50 gives 0 and is raised to 0.1.
                auto Radius = [&] {
                    const float r = (tx / R + 1) * StartRadius;
                    GeneralPen::PenRadius = r > 0.1f ? std::min(r, 300.0f) : 0.1f;
                };
                const float Rot = AppOptions::CamRotSpeed;
                switch (e.ActionType) {
                case 0:
                    if (!MovePreviews(v) && Cam != nullptr) {
                        Cam->Track(v);
                    }
                    break;
                case 1:
                case 2:
                case 3:
                    // Action 1 leaves the colour picker out, so a drag begun there goes on to the
                    // camera; actions 2 and 3 move it.
                    if (e.ActionType == 1 ? (At.UV || At.Tex) && MovePreviews(v) : MovePreviews(v)) {
                        break;
                    }
                    if (Cam != nullptr) {
                        // Passes the axis missing from the action's name: Y for ZX, X for YZ and Z
                        // for XY.
                        const cVec3 Axis = e.ActionType == 1 ? cVec3::AxisY : (e.ActionType == 2 ? cVec3::AxisX : cVec3::AxisZ);
                        Cam->PlaneTrack(v, Axis);
                    }
                    break;
                case 4:
                    if (At.UV) {
                        NaviServices::ScaleUVPrv(cVec2(dx, dy));
                    } else if (At.Picker) {
                        NaviServices::ScalePicker(v);
                    } else if (At.Tex) {
                        NaviServices::ScaleTexPreview(cVec2(dx, dy));
                    } else if (Cam != nullptr) {
                        Cam->Dolly(cVec2(dx * AppOptions::CamZoomSpeed, dy * AppOptions::CamZoomSpeed));
                    }
                    break;
                case 5:
                case 7:
                    if (!MovePreviews(v) && Cam != nullptr) {
                        // Shift replaces the turning by snapping to an axis, for both kinds of
                        // rotation.
                        if (Shift) {
                            Cam->SnapAxis();
                        } else if (e.ActionType == 5) {
                            Cam->Tumble(v * Rot);
                        } else {
                            Cam->ScreenTumble(v * Rot);
                        }
                    }
                    break;
                case 6:
                case 8:
                    if (!MovePreviews(v) && Cam != nullptr) {
                        if (e.ActionType == 6) {
                            Cam->Roll(v * Rot);
                        } else {
                            Cam->ScreenRoll(v * Rot);
                        }
                    }
                    break;
                case 9:
                    if (At.UV) {
                        NaviServices::MoveUVPrv(v);
                    } else if (At.Picker) {
                        NaviServices::ScalePicker(v);
                    } else if (At.Tex) {
                        NaviServices::ScaleTexPreview(v);
                    } else if (Cam != nullptr) {
                        // An exponential factor keeps a positive angle positive and lets the
                        // opposite drag undo the change, unless the cap was reached. A travel of
                        // 100 multiplies by exp(0.2), about 1.22, so 60 degrees become about 73.
                        // The cap keeps the angle below 180.
                        const float f = Cam->m_State.FovDeg * std::exp(0.002f * (dx + dy));
                        if (!std::isnan(f)) {
                            Cam->m_State.FovDeg = std::min(f, 179.0f);
                            Cam->Update();
                        }
                    }
                    break;
                case 10:
                case 11:
                case 12:
                case 13:
                    if (Target != nullptr) {
                        const float mx = float(Widgets::MouseX), my = float(Widgets::MouseY);
                        if (e.ActionType == 10) {
                            Target->tex_translate(-dx, dy);
                        } else if (e.ActionType == 11) {
                            // The same factor goes to both axes: a travel of 100 doubles the
                            // scale.
                            Target->tex_scale(mx, my, 1 + dx / 100, 1 + dx / 100);
                        } else if (e.ActionType == 12) {
                            Target->tex_rotate(mx, my, dx / 100);
                        } else {
                            // Opposite changes alter the proportions: a travel of 20 gives factors
                            // of 0.8 and 1.2.
                            Target->tex_scale(mx, my, 1 - dx / 100, 1 + dx / 100);
                        }
                    }
                    break;
                case 16:
                    if (!RUsable) {
                        break;
                    }
                    // The longer direction of the whole drag chooses between radius and depth. The
                    // other value is put back to its start each time, so a drag that changes
                    // direction leaves no remains of the first one.
                    if (std::fabs(tx) > std::fabs(ty)) {
                        Radius();
                        GeneralPen::DeepDegree = StartDepth;
                        GeneralPen::SmoothDegree = StartSmooth;
                        // Keeps depth times radius constant: depth 2 at radius 10 becomes depth 1
                        // at radius 20.
                        if (GeneralPen::LockAbsDepth && GeneralPen::PenRadius != 0) {
                            GeneralPen::DeepDegree = StartDepth * StartRadius / GeneralPen::PenRadius;
                            NaviServices::SetPrevRadius(GeneralPen::PenRadius);
                        }
                    } else {
                        Depth();
                        GeneralPen::PenRadius = StartRadius;
                    }
                    break;
                case 17:
                    if (RUsable) {
                        Depth();
                    }
                    break;
                case 18:
                    if (RUsable) {
                        Radius();
                    }
                    break;
                case 19: {
                    // Without travel atan2 gives Pi / 2, which cancels out, so the rotation starts
                    // from its old value without a jump. From a start within 0 to 2 Pi the result
                    // misses that range by less than one turn, so a single correction is enough.
                    float a = std::atan2(tx + StartRadius, ty) - Pi / 2 + StartRotation;
                    if (a < 0) {
                        a += 2 * Pi;
                    } else if (a > 2 * Pi) {
                        a -= 2 * Pi;
                    }
                    if (std::isfinite(a)) {
                        GeneralPen::PenRotation = a;
                    }
                    break;
                }
                case 20:
                    if (RUsable) {
                        // Steps from the current value by dy, not from a start value, so a drag
                        // that ran past a limit takes effect again as soon as it turns back.
                        GeneralPen::Falloff = Limit(GeneralPen::Falloff - dy / R, 0.0f, 1.0f);
                    }
                    break;
                case 21:
                    if (RUsable) {
                        GeneralPen::ColorOpacity = Limit(GeneralPen::ColorOpacity + dx / R, 0.0f, 2.0f);
                    }
                    break;
                case 22:
                    if (RUsable) {
                        GeneralPen::SpecularDegree = Limit(GeneralPen::SpecularDegree + dx / R, 0.0f, 1.0f);
                    }
                    break;
                case 23:
                    if (Held(1)) {
                        NaviServices::MoveTexPreview(v);
                    }
                    break;
                case 24:
                    // Alt makes this action move the preview or the camera; without it the same
                    // drag zooms.
                    if (Held(18)) {
                        if (!MovePreviews(v) && Cam != nullptr) {
                            Cam->Track(v);
                        }
                    } else if (At.UV) {
                        NaviServices::ScaleUVPrv(v);
                    } else if (At.Picker) {
                        NaviServices::ScalePicker(v);
                    } else if (At.Tex) {
                        NaviServices::ScaleTexPreview(cVec2(dx, dy));
                    } else if (Cam != nullptr) {
                        Cam->Dolly(v * AppOptions::CamZoomSpeed);
                    }
                    break;
                default: break;
                }
            }
        }
        NaviButtons::EventInProgress = Current;
    }

    // 7. matching
    bool Result = false;
    // While a loose event runs, matching is skipped, so pressing or releasing some keys does not
    // switch to another event. A strict one can give way to a better match.
    const bool InProgressLoose = Current >= 0 && Current < Events.Count() && Events[Current] != nullptr &&
                                 Events[Current]->NotStrict;
    Spot P = Where(Press);
    bool OverObject = PMS.LastPick.Hit || Tool->ForceRadiusChange();
    // In the UV preview an island plays the part of the object for the inside and outside tests
    // below.
    if (P.UV) {
        OverObject = NaviServices::OnUVIsland(int(Press.x), int(Press.y));
    }
    // The zone is whatever lies outside Inner. A zone width above half the view makes Inner
    // negative, and the whole view then counts as the zone.
    const bool InZone = !P.UV && !P.Tex && !Inside(Inner, Press);
    const bool InWindows = P.UV || P.Tex || P.Picker;
    if (!InProgressLoose && (Inside(View, Press) || InWindows)) {
        // Taken before the loop, because the loop changes Current as it finds better matches.
        const int InProgressAction = CurrentAction();
        const bool Ortho = NaviServices::OrthoCamera();
        // The event with the most keys wins, and a tie goes to the later one because only smaller
        // counts are passed over. Starting at 1 shuts out events whose Count is 0, the mark used
        // below for not eligible.
        int Best = 1;
        for (int i = 0; i < Events.Count(); i++) {
            NaviEvent *e = Events[i];
            if (e == nullptr) {
                continue;
            }
            // Parsed when first needed, which covers events just loaded from a file.
            if (e->Keys.empty() && !e->Sequence.IsEmpty()) {
                e->Keys = ParseKeySequence(e->Sequence.cpchar());
            }
            const std::vector<int> &K = e->Keys;
            int Count = int(K.size());
            const int a = e->ActionType;
            if (a >= 10 && a <= 13 && Target == nullptr) {
                Count = 0;
            }
            // Pen actions need the tool's consent; while _NAVY() holds, they are also limited to
            // following another pen action.
            if (PenKind(a) && (!Tool->AllowRadisRMBControl() || (_NAVY() && !PenKind(InProgressAction)))) {
                Count = 0;
            }
            const bool HasL = std::find(K.begin(), K.end(), 1) != K.end();
            const bool HasR = std::find(K.begin(), K.end(), 2) != K.end();
            // Outside the zone the active tool may claim single buttons and the left and right
            // pair for itself; inside it these checks do not apply. A lone right button over the
            // object is judged by the radius control, elsewhere by the navigation permission.
            // Action 18 is exempt from these, but not from the left button test that follows.
            if (!InZone) {
                bool Allowed = true;
                if (a != 18) {
                    if (K.size() == 1 && K[0] == 2) {
                        Allowed = OverObject ? Tool->AllowRadisRMBControl() : Tool->AllowRMBNavigation();
                    } else if (K.size() == 1 && K[0] == 4) {
                        Allowed = Tool->AllowMMBNavigation();
                    } else if (K.size() == 2 && HasL && HasR) {
                        Allowed = Tool->AllowMMBNavigation();
                    }
                }
                if (K.size() == 1 && K[0] == 1 &&
                    (Tool->CanDrawInFreeSpace() || GeneralPen::SelectionMode != 0 || ActiveBasicTool::StSkipNaviWithLMB())) {
                    Allowed = false;
                }
                if (!Allowed) {
                    Count = 0;
                }
            }
            // With Ctrl and the left button held, an event for the button alone has 1 key and one
            // for both has 2, so the second replaces the first.
            if (Count == 0 || Count < Best) {
                continue;
            }
            bool All = true, Hit = false;
            for (int k : K) {
                // The key being pressed counts as held: a quick tap may be over before the poll
                // that its press is handled after. Mouse buttons keep their held state.
                if (!(k == Key && Key > 4) && !_KEY2(k)) {
                    All = false;
                    break;
                }
                // Remembers whether the key being handled belongs to this combination; the
                // winner's value becomes the return value.
                Hit = Hit || k == Key;
            }
            if (!All) {
                continue;
            }
            // Without the left or right button in it, a combination needs Ctrl, Shift and Alt to
            // be exactly as it lists them, so an event on a letter does not react to Ctrl with
            // that letter. With one of the buttons, extra modifiers are allowed and the key count
            // decides.
            if (!HasL && !HasR) {
                const bool HasCtrl = std::find(K.begin(), K.end(), 17) != K.end();
                const bool HasShift = std::find(K.begin(), K.end(), 16) != K.end();
                const bool HasAlt = std::find(K.begin(), K.end(), 18) != K.end();
                if (Held(17) != HasCtrl || Held(16) != HasShift || Held(18) != HasAlt) {
                    continue;
                }
            }
            // Setting neither projection flag means the same as setting both: the event works in
            // either projection.
            if (Ortho ? !(e->InOrthography || !e->InPerspective) : !(e->InPerspective || !e->InOrthography)) {
                continue;
            }
            if (e->OnlyInUV && !P.Tex) {
                continue;
            }
            // One of the three places has to fit, so an event with all three flags off cannot
            // start.
            if (!((e->InsideObject && OverObject) || (e->OutsideObject && !OverObject) || (e->InNaviZone && InZone))) {
                continue;
            }
            Best = Count;
            Result = Hit;
            // The start values are captured when the match differs from Current. If it is already
            // Current they stay, and the total travel of the drag goes on.
            if (Current != i) {
                comms::cViewer *Viewer = GetViewer();
                // Moves the pick point one pen radius to the left before StartPick copies it; the
                // angle in action 19 likewise adds StartRadius to the horizontal travel.
                if (a == 19 && Viewer != nullptr) {
                    PMS.LastPick.Point = PMS.LastPick.Point - Viewer->m_Right * GeneralPen::PenRadius;
                }
                Start = Cursor;
                StartRadius = GeneralPen::PenRadius;
                StartDepth = GeneralPen::DeepDegree;
                StartSmooth = GeneralPen::SmoothDegree;
                StartPick = PMS.LastPick;
                StartRotation = GeneralPen::PenRotation;
            }
            Current = i;
            NaviButtons::EventInProgress = Current;
            Last = Cursor;
        }
    }

    // 8. the instant actions
    const int Now = CurrentAction();
    // These two actions need no drag. Clearing Current keeps the next call from treating them as
    // an event in progress.
    if (Now == 14) {
        Current = -1;
        if (Cam != nullptr) {
            Cam->Home();
        }
    } else if (Now == 15) {
        Current = -1;
        if (Cam != nullptr) {
            Cam->OverrideCenter(PMS.LastPick.Point);
        }
        NaviServices::SetWorldCenter(PMS.LastPick.Point);
        AppOptions::PivotType = 4;
    }
    // 9.
    NaviButtons::Record();
    // Written again because the instant actions may just have cleared Current.
    NaviButtons::EventInProgress = Current;
    return Result;
}

// ---- hooks

namespace {
// Plain functions that fit the hook pointers; they lead to the shared AppOptions::Navi.
bool NaviKey(int VK) { return AppOptions::Navi.Process(VK); }
int NaviAction() { return AppOptions::Navi.CurrentAction(); }
} // namespace

// Keys and buttons share one handler, since Process tells them apart by their code alone. The
// hooks do not lead here until this has been called.
void NaviSystem_InstallHooks() {
    WidgetRoutingHooks::NaviKey = NaviKey;
    WidgetRoutingHooks::NaviButton = NaviKey;
    UiKeyHooks::NaviAction = NaviAction;
}
