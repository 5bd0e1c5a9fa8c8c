// The surface sculpt tool's panel members, enumerations, hotkeys, hints and the stored
// selections (".vsel") and handler sets (".roi") of the tool data store.
#include "app/core/BinStream.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/painttools/PanelScan.h"
#include "app/painttools/SculptTool.h"
#include "app/reflection/Enumerator.h"
#include "app/reflection/WBaseCallback.h"
#include "app/tools/ToolServices.h"
#include "app/ui/PropertyPanels.h"
#include "comms/core/cCoreHooks.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Describes the sculpt tool to the panel system and keeps its selections on disk. CreateInterface
// fills the enumerations, offers hotkeys and registers the members, in an order that matters
// because registration looks the enumerations up by name. GetClassMask then tells which member
// group belongs to the current mode, and ReScan marks the pressed buttons by counting them in
// order. StoreData and RestoreData write and read selection weights themselves and pass handler
// sets to the pool. The key tables are indexed by mode number, so enumerations, hotkeys, hints and
// buttons all depend on their order.
constexpr unsigned int TagVSEL = BinTag("VSEL");
// These bits must match what GetClassMask returns for modes 1 and 2.
constexpr unsigned int SelGroup = 2, HandlerGroup = 4;

// The index is the value of CurrentMode. Reordering the keys changes hints, hotkeys and
// enumeration values together.
const char *const SculptModes[10] = {"SCULPT_DRAG",   "SCULPT_SELTRANSFORM", "SCULPT_NPOINTS",      "SCULPT_DRAW",
                                     "SCULP_COLLAPSE", "SCULP_EXPAND",        "SCULP_FOLLOW",        "SCULP_FOLLOW_TANGENT",
                                     "SCULP_PLANE",    "SCULP_SMOOTH"};
const char *const SelTransformModes[5] = {"SELTRANSFORM_SELECT", "SELTRANSFORM_SELGRAD", "SELTRANSFORM_MOVE",
                                          "SELTRANSFORM_ROTATE", "SELTRANSFORM_SCALE"};
// The sub-mode commands by SelMode (SetSelMode5 picks whole objects).
const char *const SubModeCommands[6] = {"SELTRANSFORM_SELECT", "SELTRANSFORM_SELGRAD", "SELTRANSFORM_MOVE",
                                        "SELTRANSFORM_ROTATE", "SELTRANSFORM_SCALE",   "SELTRANSFORM_SELOBJ"};

CtrlFSliderParams HardnessRange{0.1f, 3.0f, 1.0f, 1.0f, 0};

// Fills an enumeration only while it is empty, so repeated calls add no duplicates. The optional
// header is an extra entry that shares the value 0 with the first key.
void FillEnum(const char *Name, const char *const *Keys, int n, const char *Header = nullptr) {
    Enumerator *e = ENUM.Get(Name);
    if (e == nullptr || e->GetAmount() != 0) {
        return;
    }
    if (Header != nullptr) {
        e->Add(Header, 0);
    }
    for (int i = 0; i < n; i++) {
        e->Add(Keys[i], unsigned(i));
    }
}

void FillEnums() {
    FillEnum("SCULPT_MODE", SculptModes, 10);
    FillEnum("SELTRANSFORM_MODE", SelTransformModes, 5);
    // Skipping the first two keys leaves move, rotate and scale as values 0, 1 and 2, which is how
    // Apply reads MoveMode.
    FillEnum("DRAGPOINT_MODE", SelTransformModes + 2, 3);
    FillEnum("SCULPTMODES", SculptModes, 10, "*Sculpt");
}

// Registers a method as a panel button. The two flags live in BaseClass, not in the call, so they
// have to be set before the registration they are meant for.
void Command(SculptTool *T, void (SculptTool::*Method)(), const char *Name, unsigned int Mask) {
    BaseClass::NoSaveMode = true;
    BaseClass::StaticMode = true;
    T->RegisterOneMember(_get_method(T, Method), T, Name, nullptr, T->GetClassName(), false, Mask);
}

void Marker(SculptTool *T, const char *Code, unsigned int Mask) {
    BaseClass::NoSaveMode = true;
    BaseClass::StaticMode = true;
    reg_auto(T, GDLM, Code, nullptr, Mask);
}

} // namespace

// Builds the member list once; later calls return at the guard. The sequence matters beyond looks:
// ReScan identifies the sub-mode buttons by their position, so moving a SELTRANSFORM command here
// means changing its Order table too.
void SculptTool::RegisterMembers() {
    if (recordmembers::Registered(this)) {
        return;
    }
    using recordmembers::Member;
    Marker(this, "SelMode", SelGroup);
    Command(this, &SculptTool::SetSelMode0, "SELTRANSFORM_SELECT", SelGroup);
    Command(this, &SculptTool::SetSelMode1, "SELTRANSFORM_SELGRAD", SelGroup);
    Command(this, &SculptTool::SetSelMode5, "SELTRANSFORM_SELOBJ", SelGroup);
    Marker(this, "3", SelGroup);
    Command(this, &SculptTool::SetSelMode2, "SELTRANSFORM_MOVE", SelGroup);
    Command(this, &SculptTool::SetSelMode3, "SELTRANSFORM_ROTATE", SelGroup);
    Command(this, &SculptTool::SetSelMode4, "SELTRANSFORM_SCALE", SelGroup);
    BaseClass::StaticMode = true;
    Member<_index>(this, MoveMode, "MoveMode", ENUM.Get("DRAGPOINT_MODE"), HandlerGroup);
    BaseClass::NoSaveMode = true;
    reg_auto(this, Delim, "D", nullptr, SelGroup);
    Marker(this, "2", SelGroup);
    Command(this, &SculptTool::Smooth, "Smooth", SelGroup);
    Command(this, &SculptTool::Wide, "Wide", SelGroup);
    Marker(this, "2", SelGroup);
    Command(this, &SculptTool::Expand, "Expand", SelGroup);
    Command(this, &SculptTool::Conract, "Conract", SelGroup);
    Marker(this, "2", SelGroup);
    Command(this, &SculptTool::ClearSel, "ClearSel", SelGroup);
    Command(this, &SculptTool::GrowSel, "GrowSel", SelGroup);
    Marker(this, "D", SelGroup);
    Marker(this, "2", SelGroup);
    Command(this, &SculptTool::STORE_VSEL, "STORE_VSEL", SelGroup);
    Command(this, &SculptTool::RESTORE_VSEL, "RESTORE_VSEL", SelGroup);
    BaseClass::NoSaveMode = true;
    BaseClass::StaticMode = true;
    // The same store index is registered again for the handler group with the "Handler"
    // enumeration; the group mask decides which of the two lists applies.
    Member<_index>(this, BasicTool::CURR_STORE_IDX, "", ENUM.Get("VertSelection"), SelGroup);
    Command(this, &SculptTool::DELETE_HANDLERS, "DELETE_HANDLERS", HandlerGroup);
    BaseClass::StaticMode = true;
    Member<CtrlFSlider>(this, SculptPool::Hardness, "scp.Hardness", &HardnessRange, HandlerGroup);
    BaseClass::StaticMode = true;
    Member<_bool>(this, ShowSelection, "ShowSelection", nullptr, HandlerGroup);
    Marker(this, "D", HandlerGroup);
    Marker(this, "2", HandlerGroup);
    Command(this, &SculptTool::STORE_HAND, "STORE_HAND", HandlerGroup);
    Command(this, &SculptTool::RESTORE_HAND, "RESTORE_HAND", HandlerGroup);
    BaseClass::NoSaveMode = true;
    BaseClass::StaticMode = true;
    Member<_index>(this, BasicTool::CURR_STORE_IDX, "", ENUM.Get("Handler"), HandlerGroup);
}

unsigned int SculptTool::GetClassMask() { return CurrentMode == 1 ? 2u : (CurrentMode == 2 ? 4u : 1u); }

// Builds the key from the mode tables: mode 3 gives "SCULPT_DRAW_HINT", mode 1 with SelMode 5
// gives "SELTRANSFORM_SELOBJ_HINT". An index out of range gives just "_HINT" and never reads past
// a table.
const char *SculptTool::GetWorkHint() {
    static char Hint[64];
    const char *Key = "";
    if (CurrentMode == 1) {
        Key = SelMode >= 0 && SelMode < 6 ? SubModeCommands[SelMode] : "";
    } else if (CurrentMode >= 0 && CurrentMode < 10) {
        Key = SculptModes[CurrentMode];
    }
    std::snprintf(Hint, sizeof Hint, "%s_HINT", Key);
    return Hint;
}

IconInfo SculptTool::GetIconInfo() {
    IconInfo Info;
    Info.Index = 35;
    return Info;
}

void SculptTool::CreateInterface(BaseWidget *) {
    FillEnums();
    // Modes 0 to 8 get the codes 112 to 120; the last mode, smoothing, gets no default key.
    for (int m = 0; m < 9; m++) {
        cTool_Services::CheckHotKeyRegistration(SculptModes[m], 112 + m, false, false, false);
    }
    static const char Letters[5] = {'A', 'Q', 'W', 'E', 'R'};
    for (int k = 0; k < 5; k++) {
        cTool_Services::CheckHotKeyRegistration(SelTransformModes[k], Letters[k], true, false, false);
    }
    RegisterMembers();
    // 7 joins the masks 1, 2 and 4, so members of every group count, not only those of the current
    // mode.
    if (GetAmountOfEditableElements(this, 7) == 0) {
        return;
    }
    BaseWidget *Panel = cTool_Services::AddToolClassPanel("SCULPT_TOOL", this);
    if (Panel == nullptr) {
        return;
    }
    if (auto *cb = new wpcallback<SculptTool>(this, &SculptTool::ReScan)) {
        Panel->AddCallback(101, cb, false);
    }
}

void SculptTool::CreateToolset() {
    cTool_Services::AddToolsetPenControls(true, true);
    cTool_Services::AddToolsetDeepControls(true);
}

// Finds buttons by key prefix and matches them by position. "$SCULP" covers both the SCULPT_ and
// the SCULP_ keys, so the nth hit is mode n.
void SculptTool::ReScan() {
    int n = 0;
    ForEachKeyButton(BaseWidget::CurrentWidget, "$SCULP", [&n](FrameWidget &Button) {
        Button.Pressed = n == CurrentMode ? 1 : 0;
        n++;
    });
    // Maps button position to SelMode, since the object button was registered third: position 2
    // stands for SelMode 5 and position 3 for SelMode 2.
    static const int Order[6] = {0, 1, 5, 2, 3, 4};
    n = 0;
    ForEachKeyButton(BaseWidget::CurrentWidget, "SELTRANSFORM_", [&n](FrameWidget &Button) {
        Button.Pressed = n < 6 && Order[n] == SelMode ? 1 : 0;
        n++;
    });
}

bool SculptTool::IgnorePenRadius() {
    // Indexed by CurrentMode; a mode outside the table answers false.
    static const bool Ignore[10] = {true, false, true, false, true, true, true, true, false, false};
    return CurrentMode >= 0 && CurrentMode < 10 && Ignore[CurrentMode];
}

Enumerator *SculptTool::GetSubModesEnum() {
    // Makes sure the list is filled even when it is asked for before the panel exists.
    FillEnums();
    return ENUM.Get("SCULPTMODES");
}

void SculptTool::Smooth() { scp.SmoothSelection(1, true); }
void SculptTool::Wide() { scp.WideSelection(); }
void SculptTool::Expand() { scp.ExpandSelection(); }
void SculptTool::Conract() { scp.ConractSelection(); }
void SculptTool::ClearSel() { scp.ClearSelection(); }
void SculptTool::GrowSel() { scp.GrowSelection(1.1f); }
void SculptTool::DELETE_HANDLERS() { scp.ClearAllHandlers(); }

// The names are also those of the enumerations bound to CURR_STORE_IDX in RegisterMembers, so the
// two places must agree.
void SculptTool::GetAutostoreData(_str &Name, _str &Extension) {
    Name.Assign(CurrentMode == 2 ? "Handler" : "VertSelection");
    Extension.Assign(CurrentMode == 2 ? "roi" : "vsel");
}

void SculptTool::StoreData(const char *Path) {
    if (CurrentMode == 2) {
        scp.StoreHandlers(Path);
        return;
    }
    const int n = scp.SelWeight.Count();
    MemoryBinStream Out;
    Out.WriteDWORD(TagVSEL);
    Out.WriteDWORD(unsigned(n));
    for (int v = 0; v < n; v++) {
        unsigned int Bits;
        // Copies the float's bits instead of converting the value, so a weight comes back exactly
        // as stored. Three weights make a file of 8 + 12 = 20 bytes.
        std::memcpy(&Bits, &scp.SelWeight[v], 4);
        Out.WriteDWORD(Bits);
    }
    if (Path == nullptr || !Out.WriteToFile(Path)) {
        comms::CoreLog("Sculpt selection: the selection could not be stored in \"%s\"", Path != nullptr ? Path : "");
    }
}

// Checks the whole file before touching the pool: size and tag, then counts, then each weight into
// a temporary array. A file that fails at its last weight therefore leaves the selection as it
// was.
bool SculptTool::RestoreData(const char *Path) {
    if (CurrentMode == 2) {
        return scp.RestorHandlers(Path);
    }
    MemoryBinStream In;
    // The stream logs a file it cannot read.
    if (Path == nullptr || !In.ReadFromFile(Path)) {
        return false;
    }
    const uint64_t Size = In.Size();
    const int n = PMS.Positions.Count();
    // The size is tested first, so the tag and the count are known to be there before they are
    // read.
    if (Size < 8 || In.ReadDWORD() != TagVSEL) {
        comms::CoreLog("Sculpt selection: \"%s\" holds no stored selection", Path);
        return false;
    }
    // Held in 64 bits so that 8 + 4 * N cannot wrap, even for the largest 32-bit count.
    const uint64_t N = In.ReadDWORD();
    // N must equal the mesh's vertex count and the pool's weight count. That bounds the allocation
    // below and keeps the final loop inside SelWeight.
    if (Size != 8 + 4 * N || N != uint64_t(n) || scp.SelWeight.Count() != n) {
        comms::CoreLog("Sculpt selection: \"%s\" is %llu bytes for %llu weights; the mesh has %d vertices", Path,
                       static_cast<unsigned long long>(Size), static_cast<unsigned long long>(N), n);
        return false;
    }
    std::vector<float> Weights(N);
    for (uint64_t v = 0; v < N; v++) {
        const unsigned int Bits = In.ReadDWORD();
        std::memcpy(&Weights[size_t(v)], &Bits, 4);
        // One NaN or infinity rejects the file, because such a weight would carry over into vertex
        // positions.
        if (!std::isfinite(Weights[size_t(v)])) {
            comms::CoreLog("Sculpt selection: weight %llu of \"%s\" is not a number", static_cast<unsigned long long>(v),
                           Path);
            return false;
        }
    }
    for (int v = 0; v < n; v++) {
        // Must come before the assignment, or the undo step would record the new weight instead of
        // the old one.
        scp.AddSelToUndo(v);
        scp.SelWeight[v] = Weights[size_t(v)];
    }
    // The lists are derived from the weights and would still describe the old selection without
    // this.
    scp.CreateSelLists();
    return true;
}
