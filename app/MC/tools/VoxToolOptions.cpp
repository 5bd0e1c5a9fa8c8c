// The voxel tool's panel entries, its class mask, the preset file and the clamping of the
// options read from it.
#include "app/MC/tools/VoxToolOptions.h"

#include "app/MC/tools/PickPlaneParams.h"

#include "app/MC/voxel/VoxelServices.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/tools/VoxToolAppServices.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/reflection/Enumerator.h"
#include "app/reflection/MethodMembers.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/PropertyPanels.h"
#include "comms/core/cIO.h"
#include "comms/platform/cLog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <unistd.h>

using namespace recordmembers;

namespace {

const char *const PresetFile = "ToolsPresets/VoxelToolSets.xml";

// A panel button whose operation is not a method of the tool: Run when given, a primitive
// activation for a primitive button, else the tool command of that name. Saved as an empty
// element, as the tool's other commands are.
class VoxToolCommand : public BaseClass {
public:
    VoxToolCommand() = default;
    VoxToolCommand(const char *Name, void (*Run)(), bool Prim) : Name(Name), Run(Run), Prim(Prim) {}
    const char *GetClassName() override { return "VoxToolCommand"; }
    // The copy takes over Run and Prim as well as the name, since call() chooses its route from
    // all three.
    BaseClass *new_element() override { return new VoxToolCommand(Name.c_str(), Run, Prim); }
    OneClassStorage *GetClassStorage() override {
        static OneClassStorage *Storage = GetCGARB().GetClass("VoxToolCommand");
        return Storage;
    }
    bool CheckDirectCasting() override { return false; }
    // Answering true keeps Take from copying bytes at the data address, which for a command is the
    // tool object itself and not a value.
    bool CheckIfFunction() override { return true; }
    bool Save(xmlQuote &, void *, void *) override { return true; }
    bool Load(xmlQuote &, void *, ErrorPager *, void *) override { return true; }
    void call(void *, void *) override {
        if (Run != nullptr) {
            Run();
        } else if (Prim) {
            cVoxel_Services::ActivatePrim(Name.c_str());
        } else {
            cVoxel_Services::ToolCommand(Name.c_str());
        }
    }

    std::string Name;
    void (*Run)() = nullptr;
    bool Prim = false;
};

// These ranges serve twice: the panel's sliders get them, and ClampMembers reads Min and Max back
// through the member's Extra pointer. Only their addresses are handed over, so they must live as
// long as the registration.
const CtrlFSliderParams UnitRange{0, 1, 0, 1, 0};
const CtrlFSliderParams BorderFormRange{0, 4, 0, 1, 0};
const CtrlFSliderParams AngleRange{-180, 180, 0, 1, 0};
const CtrlFSliderParams DensityRange{1, 8, 0, 1, 0};
const CtrlFSliderParams SkinRange{0, 10, 0, 1, 0};
const CtrlFSliderParams GravityRange{0, 2, 0, 1, 0};
const CtrlFSliderParams ThicknessRange{2, 8, 0, 1, 0};
const CtrlFSliderParams ShiftRange{-1, 1, 0, 1, 0};
const CtrlFSliderParams SnakeRange{0, 5, 0, 1, 0};
const CtrlFSliderParams TwoRange{0, 2, 0, 1, 0};
const CtrlFSliderParams SpacingRange{0.25f, 10, 0, 100, 1};
const CtrlFSliderParams RotJitterRange{0, 360, 0, 1, 0};
const CtrlFSliderParams ExtrusionRange{-2, 2, 0, 1, 0};
const CtrlFSliderParams SoftnessRange{0, 4, 0, 1, 0};
const CtrlFSliderParams TextThicknessRange{1, 30, 0, 1, 0};
const CtrlISliderParams SmoothStepsRange{0, 16, 0};
const CtrlISliderParams AxialRange{2, 16, 0};

// Fills the enumerator only while it is empty, so a second registration adds no duplicate keys.
// Each key's value is its position in the array. A null result is passed on, and ClampMembers then
// leaves the option alone because its Extra is null.
Enumerator *FilledEnum(const char *Name, const char *const *Keys, int n) {
    Enumerator *e = ENUM.Get(Name);
    if (e != nullptr && e->GetAmount() == 0) {
        for (int i = 0; i < n; i++) {
            e->Add(Keys[i], unsigned(i));
        }
    }
    return e;
}

// The order is part of the meaning, because the position becomes the stored value: "voBorderSharp"
// is 2, which GetClassMask tests before it shows BorderFormParam. A key inserted in the middle
// would shift the values after it, and the count passed to FilledEnum must follow the array's
// length.
const char *const BorderKeys[] = {"voBorderRound", "voBorderPlane", "voBorderSharp"};
const char *const ProfileKeys[] = {"CP3D_STRIGHT", "CP3D_ROUND",  "CP3D_CONE",      "CP3D_ARROW",
                                   "CP3D_BKARROW", "CP3D_BOTHARROW", "CP3D_SHARP", "CP3D_BKSHARP",
                                   "CP3D_BOTHSHARH", "CP3D_MUSCLE", "CP3D_MUSCLE2",   "CP3D_TENDON"};
// "TRN_CUSTOM" sits at 3, the value for which GetClassMask adds the AsAirbrush entry.
const char *const TransposeKeys[] = {"TRN_LINE", "TRN_BILINE", "TRN_SPHERE", "TRN_CUSTOM", "TRN_OBJECT"};

// Command prototypes stay for the whole run, also when a registry reset drops the member
// records that pointed at them.
BaseClass *Kept(BaseClass *Prototype) {
    // The pool is a heap object behind a static pointer, so no destructor runs on it at exit while
    // records may still point at its prototypes.
    static DynArray<BaseClass *> *Pool = new DynArray<BaseClass *>;
    Pool->Add(Prototype);
    return Prototype;
}

// The registration of one group of entries under one mask.
struct Reg {
    VoxelSculptTool *T;
    // Applies to the entries registered after it is set, until it is set again. Moving a call in
    // RegisterMembers across an assignment to M therefore moves that entry to other tool modes.
    unsigned M = 0;

    void F(float &v, const char *Name, const CtrlFSliderParams &R) {
        // The mode flag is raised anew for each entry, directly before its registration; keep the
        // two together.
        BaseClass::StaticMode = true;
        Member<CtrlFSlider>(T, v, Name, const_cast<CtrlFSliderParams *>(&R), M);
    }
    void I(int &v, const char *Name, const CtrlISliderParams &R) {
        BaseClass::StaticMode = true;
        Member<CtrlISlider>(T, v, Name, const_cast<CtrlISliderParams *>(&R), M);
    }
    void B(bool &v, const char *Name) {
        BaseClass::StaticMode = true;
        Member<_bool>(T, v, Name, nullptr, M);
    }
    void L(int &v, const char *Name, Enumerator *E) {
        BaseClass::StaticMode = true;
        Member<_index>(T, v, Name, E, M);
    }
    void N(int &v, const char *Name) {
        BaseClass::StaticMode = true;
        BaseClass::ReadOnlyMode = true;
        Member<_int>(T, v, Name, nullptr, M);
    }
    // A layout entry: never saved.
    void D(const char *Code) {
        // ClampMembers skips entries marked as not saved, so layout codes never reach its type
        // tests.
        BaseClass::NoSaveMode = true;
        BaseClass::StaticMode = true;
        reg_auto(T, GDLM, Code, nullptr, M);
    }
    // A method of the tool.
    void C(void (VoxelSculptTool::*Method)(), const char *Name) {
        // The tool itself is passed as the data, so the stored method has an object to run on.
        T->RegisterOneMember(Kept(_get_method(T, Method)), T, Name, nullptr, T->GetClassName(), false, M);
    }
    // A command run elsewhere (see VoxToolCommand).
    void X(const char *Name, void (*Run)() = nullptr, bool Prim = false) {
        T->RegisterOneMember(Kept(new VoxToolCommand(Name, Run, Prim)), T, Name, nullptr, T->GetClassName(), false, M);
    }
    void Visible(int Index) {
        // A null flag registers nothing, so the panel loses that checkbox but keeps the button
        // beside it. The three entries share one name and differ only in the flag they point at.
        if (bool *v = cVoxToolApp_Services::RefImageVisible(Index)) {
            B(*v, "Visible");
        }
    }
};

// TransformMode is static, so these can be plain functions that fit the Run pointer. GetClassMask
// reads the value: in mode 30, 0 shows the angle and shift sliders and 1 shows CHandler instead.
void PlaceByPen() { VoxelSculptTool::TransformMode = 0; }
void PlaceByGizmo() { VoxelSculptTool::TransformMode = 1; }

// ---- clamping

bool ClampFloat(float &v, float Min, float Max) {
    // NaN has to be caught first: it compares false with both limits and would otherwise pass as
    // in range. With limits 0 and 1, 1.5 becomes 1 and NaN becomes 0. The test below reports NaN
    // as changed too, since no number equals it.
    const float c = std::isnan(v) ? Min : v < Min ? Min : v > Max ? Max : v;
    if (c == v) {
        return false;
    }
    v = c;
    return true;
}

// The bytes of the embedded objects' value members before a read (address, 4 bytes).
struct Snapshot {
    // At and Bytes run in parallel: entry i of one belongs to entry i of the other, so both must
    // be appended to together.
    DynArray<const void *> At;
    DynArray<uint32_t> Bytes;
    // Compares raw bits, not numbers, so a NaN that the read left untouched still counts as the
    // same. An address that was never recorded counts as changed and is then checked against its
    // range.
    bool Same(const void *d, size_t n) const {
        for (int i = 0; i < At.Count(); i++) {
            if (At[i] == d) {
                // Zeroed first because a bool fills only one of the four bytes; Take zeroes its
                // copy in the same way, so the other three match.
                uint32_t v = 0;
                std::memcpy(&v, d, n);
                return v == Bytes[i];
            }
        }
        return false;
    }
};

// Take and Same must use the same size for a value. Reading four bytes for a bool would bring in
// its neighbours, and a change in one of those would look like a change of the bool.
size_t ValueSize(const char *Type) { return std::strcmp(Type, "_bool") == 0 ? 1 : 4; }

// Walks the registered members and descends into embedded objects. Values at depth 0, the tool's
// own, are not recorded, because ClampMembers checks those whether they changed or not. The depth
// limit ends the walk if objects refer to each other in a circle.
void Take(BaseClass *Object, int Depth, Snapshot &Out) {
    OneClassStorage *s = Object->GetClassStorage();
    if (s == nullptr || Depth > 8) {
        return;
    }
    // An embedded object may not have registered its members yet, and without them the loop would
    // record nothing for it.
    Object->RegisterMembers();
    for (int i = 0; i < s->Members.Count(); i++) {
        OneClassMemberStorage *m = s->Members[i];
        void *d = m->GetData(Object);
        if (m->Member == nullptr || d == nullptr) {
            continue;
        }
        // A member whose data is the object itself must not be followed, or the walk would visit
        // the same object again at each level. The cast from a void pointer needs the BaseClass
        // part to lie exactly at that address.
        if (m->Member->CheckDirectCasting() && d != Object) {
            Take(static_cast<BaseClass *>(d), Depth + 1, Out);
        } else if (Depth > 0 && !m->Member->CheckIfFunction()) {
            uint32_t v = 0;
            std::memcpy(&v, d, ValueSize(m->Member->GetClassName()));
            // An object registered under several masks, such as SHandler, is recorded once for
            // each. That does no harm: all copies are taken before the read and hold the same
            // bytes.
            Out.At.Add(d);
            Out.Bytes.Add(v);
        }
    }
}

// The tool's own options, and those of its embedded objects that Before shows changed (the
// embedded objects' own defaults are theirs to keep, in range or not).
int ClampMembers(BaseClass *Object, int Depth, const Snapshot *Before) {
    // Returns how many options were changed, nested ones included. Without a snapshot it stops at
    // depth 0, since it could not tell a value that was read from an embedded object's own
    // default; this also means Before is never null where it is used below.
    OneClassStorage *s = Object->GetClassStorage();
    if (s == nullptr || Depth > 8 || (Depth > 0 && Before == nullptr)) {
        return 0;
    }
    int Changed = 0;
    for (int i = 0; i < s->Members.Count(); i++) {
        OneClassMemberStorage *m = s->Members[i];
        void *d = m->GetData(Object);
        // Read-only and unsaved members do not take their values from the preset file, so they are
        // left as they are. This also keeps the walk out of CHandler, which is registered with
        // NoSaveMode.
        if (m->Member == nullptr || d == nullptr || m->ReadOnly || m->NotSaved) {
            continue;
        }
        const char *Type = m->Member->GetClassName();
        // Embedded objects themselves are let through, because the snapshot holds only the values
        // inside them; each of those values is then compared in the nested call.
        if (Depth > 0 && !m->Member->CheckDirectCasting() && Before->Same(d, ValueSize(Type))) {
            continue;
        }
        // An empty Now means that nothing was changed; the report at the end of the loop depends
        // on it, so a branch may fill it only after altering the value.
        char Was[48] = "", Now[48] = "";
        // The registered class name decides how the bytes are read. Types not named in this chain,
        // such as _int, are neither checked nor changed.
        if (std::strcmp(Type, "CtrlFSlider") == 0 && m->Extra != nullptr) {
            const auto *r = static_cast<const CtrlFSliderParams *>(m->Extra);
            float &v = *static_cast<float *>(d);
            std::snprintf(Was, sizeof Was, "%g", double(v));
            if (ClampFloat(v, r->Min, r->Max)) {
                std::snprintf(Now, sizeof Now, "%g", double(v));
            }
        } else if ((std::strcmp(Type, "CtrlISlider") == 0 && m->Extra != nullptr) ||
                   (std::strcmp(Type, "_index") == 0 && m->Extra != nullptr)) {
            int Min = 0, Max = 0;
            // Only two type names get this far, so the first letter is enough to tell CtrlISlider
            // from _index.
            if (Type[0] == 'C') {
                const auto *r = static_cast<const CtrlISliderParams *>(m->Extra);
                Min = r->Min;
                Max = r->Max;
            } else {
                Enumerator *e = static_cast<Enumerator *>(m->Extra);
                // An enumerator without keys offers no limits, so the value is kept and the lookup
                // of its first key is avoided.
                if (e->GetAmount() == 0) {
                    continue;
                }
                Min = Max = int(e->GetValueAt(0));
                // The limits are searched for, as the keys need not be in ascending order of
                // value. For the three border styles they are 0 and 2, so a stored 7 becomes 2 and
                // a stored -1 becomes 0.
                for (int k = 1; k < e->GetAmount(); k++) {
                    Min = std::min(Min, int(e->GetValueAt(k)));
                    Max = std::max(Max, int(e->GetValueAt(k)));
                }
            }
            int &v = *static_cast<int *>(d);
            if (v < Min || v > Max) {
                std::snprintf(Was, sizeof Was, "%d", v);
                v = v < Min ? Min : Max;
                std::snprintf(Now, sizeof Now, "%d", v);
            }
        } else if (std::strcmp(Type, "_bool") == 0) {
            // A byte other than 0 or 1 is no bool value.
            uint8_t &v = *static_cast<uint8_t *>(d);
            // The byte is examined as an integer, since reading it as a bool would be undefined
            // for a value such as 2. Anything above 1 becomes true.
            if (v > 1) {
                std::snprintf(Was, sizeof Was, "%d", int(v));
                v = 1;
                std::snprintf(Now, sizeof Now, "1");
            }
        } else if (m->Member->CheckDirectCasting() && d != Object) {
            Changed += ClampMembers(static_cast<BaseClass *>(d), Depth + 1, Before);
        }
        // A ClothGravity of 5 is reported as "was 5, set to 2". An option registered under several
        // masks is counted once, because it is already in range when the loop meets it again.
        if (Now[0] != 0) {
            comms::cLog::Warning("\"%s\": option %s was %s, set to %s", PresetFile, m->Name, Was, Now);
            Changed++;
        }
    }
    return Changed;
}

} // namespace

// Adds a button for each primitive whose SubIndex is 0, with a layout entry at each change of
// category and another before each row of up to three buttons. The list must keep a category's
// entries together, or its heading appears again.
void RegisterVoxPrimButtons(VoxelSculptTool *T, unsigned Mask) {
    DynArray<VoxPrimEntry> List;
    // The list is taken once, at registration; the buttons stay as they were then until the
    // members are registered anew.
    cVoxel_Services::ListPrimitives(List);
    Reg r{T, Mask};
    std::string Category;
    int Pending = 0;
    for (int i = 0; i < List.Count(); i++) {
        const VoxPrimEntry &p = List[i];
        if (p.SubIndex != 0) {
            continue;
        }
        // Null gets the same substitute here and in the count below, so both comparisons agree and
        // no string is built from a null pointer.
        const char *Cat = p.Category != nullptr ? p.Category : "";
        bool Recount = false;
        if (Category != Cat) {
            r.D(Cat);
            Category = Cat;
            Recount = true;
        } else if (Pending <= 0) {
            Recount = true;
        }
        if (Recount) {
            Pending = 0;
            // Counts the main entries from this one to the end of the category; entries with
            // another SubIndex belong to the run but get no button. With five in a category, the
            // first pass finds 5 and opens a row of 3. When those are used up the count is 2,
            // which opens a row of 2.
            for (int k = i; k < List.Count(); k++) {
                const char *c = List[k].Category != nullptr ? List[k].Category : "";
                if (Category != c) {
                    break;
                }
                Pending += List[k].SubIndex == 0 ? 1 : 0;
            }
            // Three is both the widest row and the last index of Rows.
            Pending = std::min(Pending, 3);
            if (Pending > 0) {
                static const char *const Rows[] = {"", "1", "2", "3"};
                r.D(Rows[Pending]);
            }
        }
        r.X(p.Name != nullptr ? p.Name : "", nullptr, true);
        Pending--;
    }
}

void VoxelSculptTool::RegisterMembers() {
    // Makes repeated calls cheap and free of duplicates, which is why RestoreState and
    // ClampOptions can call this without checking first.
    if (Registered(this)) {
        return;
    }
    Enumerator *Border = FilledEnum("VOXBORDERSTYLE", BorderKeys, 3);
    Enumerator *Profile = FilledEnum("CURV_PROF_3D", ProfileKeys, 12);
    Enumerator *Transpose = FilledEnum("TRN_MODE", TransposeKeys, 5);
    Reg r{this};

    r.M = 0x80000000u;
    // Run is a plain function pointer, so these lambdas cannot capture this and go through the
    // global tool instead.
    r.X("NewInstance", [] { m_VoxelSculptTool.NewInstance(); });
    r.X("NewMirrorInstance", [] { m_VoxelSculptTool.NewMirrorInstance(); }), r.D("2");
    r.X("NewMirrorX", [] { m_VoxelSculptTool.NewMirrorX(); });
    r.X("NewMirrorY", [] { m_VoxelSculptTool.NewMirrorY(); }), r.D("2");
    r.X("NewMirrorZ", [] { m_VoxelSculptTool.NewMirrorZ(); });
    r.X("NewInverse", [] { m_VoxelSculptTool.NewInverse(); }), r.B(InstInSubtree, "InstInSubtree"), r.D("D");
    r.M = 0x100;
    r.C(&VoxelSculptTool::Apply, "Apply");
    r.M = 0x40000;
    Member<WrapToolParams>(this, WrapParams, "WrapParams", nullptr, r.M);
    r.D("D");
    Member<StrightHandlers>(this, SHandler, "SHandler", nullptr, r.M);
    r.M = 0x2000000;
    r.F(BareliefCoef, "BareliefCoef", UnitRange);
    Member<StrightHandlers>(this, SHandler, "SHandler", nullptr, r.M);
    r.M = 0x80000;
    // CHandler is kept out of the preset file, unlike SHandler and WrapParams.
    BaseClass::NoSaveMode = true;
    Member<CubPrim>(this, CHandler, "CHandler", nullptr, r.M);
    r.M = 0x80000000u;
    r.D("D"), r.X("UnInstanceAll", [] { m_VoxelSculptTool.UnInstanceAll(); });
    r.X("UnInstanceThis", [] { m_VoxelSculptTool.UnInstanceThis(); });
    r.X("UnInstanceLikeThis", [] { m_VoxelSculptTool.UnInstanceLikeThis(); });
    r.M = 0x200000;
    r.L(BorderStyle, "BorderStyle", Border), r.D("D");
    r.M = 0x400000;
    r.F(BorderFormParam, "BorderFormParam", BorderFormRange);
    r.M = 0x4000000;
    r.F(MrgYaw, "MrgYaw", AngleRange), r.F(MrgYawJitter, "MrgYawJitter", AngleRange);
    r.F(MrgPitch, "MrgPitch", AngleRange), r.F(MrgPitchJitter, "MrgPitchJitter", AngleRange);
    r.F(MrgRoll, "MrgRoll", AngleRange), r.F(MrgRollJitter, "MrgRollJitter", AngleRange);
    r.M = 0x2;
    r.D("231"), r.N(EstimatedPolycount, "EstimatedPolycount"), r.X("AutoScale");
    r.B(MergeToSeparateInstances, "MergeToSeparateInstances"), r.B(MergeWithoutVoxelizing, "MergeWithoutVoxelizing");
    r.M = 0x10000;
    r.F(ExtraIntanceDensity, "ExtraIntanceDensity", DensityRange);
    r.M = 0x20000;
    r.B(MergeToSeparateVolumes, "MergeToSeparateVolumes");
    // This mask joins the bits for merging to instances and to volumes, so the two options appear
    // whichever way MergeToSeparateInstances is set. GetClassMask gives mode 30 exactly one of the
    // two bits.
    r.M = 0x30000;
    r.B(RespectNegativeVolumes, "RespectNegativeVolumes"), r.B(CutThroughVolumes, "CutThroughVolumes");
    r.M = 0x20000;
    r.B(MergeAsSkin, "MergeAsSkin");
    r.M = 0x8000000;
    r.F(InSkinThickness, "InSkinThickness", SkinRange), r.F(OutSkinThickness, "OutSkinThickness", SkinRange);
    r.M = 0x2;
    r.D("2"), r.X("SEL_MESH"), r.X("SUBD_MESH"), r.D("2"), r.X("MRG_PEN", PlaceByPen);
    r.X("MRG_TRANSFORM", PlaceByGizmo), r.X("MAKE_CLOSED"), r.C(&VoxelSculptTool::PICK_RETOPO, "PICK_RETOPO");
    // Two cloth groups follow, and GetClassMask picks one by whether the simulation has started.
    // Entries needed in both states are registered twice on the same variables, so a change to a
    // range or name has to be made in both.
    r.M = 0x10000000;
    r.D("2"), r.X("SEL_MESH"), r.X("SUBD_MESH"), r.D("2"), r.C(&VoxelSculptTool::START_CLOTH, "START_CLOTH");
    r.C(&VoxelSculptTool::RESET_CLOTH, "RESET_CLOTH"), r.D("2"), r.C(&VoxelSculptTool::PICK_RETOPO, "PICK_RETOPO");
    r.X("DROP_TO_RETOPO"), r.X("RESET_PLANE"), r.B(InfiniteFriction, "InfiniteFriction");
    r.F(ClothGravity, "ClothGravity", GravityRange), r.F(ClothFriction, "ClothFriction", UnitRange);
    r.F(ClothThickness, "ClothThickness", ThicknessRange);
    r.M = 0x20000000;
    r.D("2"), r.C(&VoxelSculptTool::START_CLOTH, "START_CLOTH"), r.C(&VoxelSculptTool::PAUSE_CLOTH, "PAUSE_CLOTH");
    r.D("2"), r.C(&VoxelSculptTool::END_CLOTH, "END_CLOTH"), r.C(&VoxelSculptTool::RESET_CLOTH, "RESET_CLOTH");
    r.B(InfiniteFriction, "InfiniteFriction"), r.F(ClothGravity, "ClothGravity", GravityRange);
    r.F(ClothFriction, "ClothFriction", UnitRange), r.F(ClothThickness, "ClothThickness", ThicknessRange);
    r.M = 0x10;
    r.D("3"), r.B(MRG_MOVE, "MRG_MOVE"), r.B(MRG_ROT, "MRG_ROT"), r.B(MRG_SCALE, "MRG_SCALE");
    r.M = 0x4000000;
    r.F(ShiftX, "ShiftX", ShiftRange), r.F(ShiftY, "ShiftY", ShiftRange), r.F(ShiftZ, "ShiftZ", ShiftRange);
    r.M = 0x4;
    r.F(SnakeSmoothSpeed1, "SnakeSmoothSpeed1", SnakeRange), r.X("SPL_TUBE");
    r.M = 0x8;
    r.F(SnakeSmoothSpeed2, "SnakeSmoothSpeed2", SnakeRange), r.X("SPL_TUBE");
    r.B(DiveEndsIntoSurface, "DiveEndsIntoSurface"), r.B(OnlyOneSegment, "OnlyOneSegment");
    r.L(ProfileType, "ProfileType", Profile);
    // The three bits stand for the three states of mode 32: 0x20 without a current curve, 0x40
    // with one, and 0x40000000 while the brush runs along the curve. Entries here appear in all of
    // them, those under 0x60 only in the first two.
    r.M = 0x40000060;
    r.D("2"), r.B(cmExtrudeMode, "Extrude::1"), r.B(cmMoveMode, "Move::1"), r.D("2");
    r.B(cmRotateMode, "xRotate::1"), r.B(cmScaleMode, "Scale::1"), r.D("D");
    r.B(CurveFilledInside, "CurveFilledInside"), r.B(RunBrushAlongCurve, "RunBrushAlongCurve");
    r.B(StickCurveToGround, "StickCurveToGround"), r.B(JaggedLineByDefault, "JaggedLineByDefault");
    r.B(SnapCurveToSymmPlane, "SnapCurveToSymmPlane"), r.B(CurvInvertShiftAction, "CurvInvertShiftAction");
    r.B(CurvExtrudeUniformly, "CurvExtrudeUniformly"), r.D("2"), r.X("SPL_NEW_CURVE"), r.X("SPL_TUBE"), r.D("2");
    r.X("SPL_RESET_SCALE"), r.X("SPL_RESET_ANGLES"), r.D("2"), r.X("SPL_HARDNESS"), r.X("SPL_CLOSENESS"), r.D("2");
    r.X("SPL_DEL_CURVE"), r.X("SPL_DEL_POINT"), r.D("2"), r.X("SPL_CLEARALL"), r.X("SPL_EXPORT"), r.D("D");
    r.D("2"), r.X("SAVE_CURVE"), r.X("LOAD_CURVE"), r.L(ProfileType, "ProfileType", Profile);
    r.F(ProfileParam, "ProfileParam", TwoRange), r.F(SplOverallScale, "SplOverallScale", TwoRange);
    r.M = 0x60;
    r.F(SplOverallRotation, "SplOverallRotation", AngleRange);
    r.M = 0x40000060;
    r.B(ApplyToWholeCurve, "ApplyToWholeCurve");
    r.M = 0x40000000;
    r.B(RotateAlongMotion, "RotateAlongMotion"), r.F(Spacing, "Spacing", SpacingRange);
    r.F(PosJitter, "PosJitter", TwoRange), r.F(RotJitter, "RotJitter", RotJitterRange);
    r.F(RadiusJitter, "RadiusJitter", UnitRange), r.F(DepthJitter, "DepthJitter", UnitRange);
    r.M = 0x80;
    r.D("2"), r.B(SpDependsOnPressure, "SpDependsOnPressure"), r.F(SphereExtrusion, "SphereExtrusion", ExtrusionRange);
    r.B(ContinueFromFirstPoint, "ContinueFromFirstPoint"), r.B(CubicInterpolation, "CubicInterpolation");
    // Mask 1000: the picking-plane parameters.
    r.M = 0x1000;
    BaseClass::StaticMode = true;
    Member<PickPlaneParams>(this, PickPlParams, "PickPlParams", nullptr, r.M);
    r.M = 0x2000;
    r.N(EstimatedPolycount, "EstimatedPolycount"), r.D("2"), r.X("HowToUseSketch");
    r.C(&VoxelSculptTool::ApplySketch, "ApplySketch"), r.D("2"), r.Visible(0), r.X("ChooseXRefImage"), r.D("2");
    r.Visible(1), r.X("ChooseYRefImage"), r.D("2"), r.Visible(2), r.X("ChooseZRefImage");
    r.I(SketchPreSmoothSteps, "SketchPreSmoothSteps", SmoothStepsRange), r.B(SketchBevel, "SketchBevel");
    r.F(SketchSoftness, "SketchSoftness", SoftnessRange);
    // Kept apart from the 0x4000 group because GetClassMask adds this bit only when TRN_MODE is 3.
    r.M = 0x8000;
    r.B(AsAirbrush, "AsAirbrush");
    r.M = 0x4000;
    r.L(TRN_MODE, "TRN_MODE", Transpose), r.X("ClearSelection");
    Member<StrightHandlers>(this, SHandler, "SHandler", nullptr, r.M);
    r.M = 0x100000;
    Member<StrightHandlers>(this, SHandler, "SHandler", nullptr, r.M);
    r.I(NumAxialClones, "NumAxialClones", AxialRange), r.B(MergeAxialAsInstances, "MergeAxialAsInstances");
    r.C(&VoxelSculptTool::Apply, "Apply");
    r.M = 0x800000;
    RegisterVoxPrimButtons(this, r.M);
    r.D("D"), r.X("MorePrimitives"), r.D("2"), r.X("PrimUsage"), r.X("PRefresh");
    // The current primitive's own entries (PrimParam, registered under "") follow here.
    r.M = 0x1000000;
    r.D("2"), r.B(cmExtrudeMode, "Extrude::1"), r.B(cmMoveMode, "Move::1"), r.D("2");
    r.B(cmRotateMode, "Rotate::1"), r.B(cmScaleMode, "Scale::1"), r.D("D");
    r.B(StickCurveToGround, "StickCurveToGround"), r.B(JaggedLineByDefault, "JaggedLineByDefault");
    r.B(SnapCurveToSymmPlane, "SnapCurveToSymmPlane"), r.B(CurvInvertShiftAction, "CurvInvertShiftAction");
    r.D("2"), r.X("SPL_DEL_CURVE"), r.X("SPL_DEL_POINT"), r.D("2"), r.X("SPL_RESET_SCALE");
    r.X("SPL_RESET_ANGLES"), r.D("2"), r.X("SPL_HARDNESS"), r.X("SPL_CLOSENESS"), r.D("D"), r.D("2");
    r.X("SAVE_CURVE"), r.X("LOAD_CURVE"), r.B(FlipSpline, "FlipSpline");
    r.F(TextThickness, "TextThickness", TextThicknessRange), r.F(SplOverallRotation, "SplOverallRotation", AngleRange);
    r.B(ApplyToWholeCurve, "ApplyToWholeCurve");
}

// Turns the current mode and options into the set of groups to show; an entry belongs when its
// mask shares a bit with the result. Because it reads live options, a toggle such as MergeAsSkin
// changes which other entries appear.
unsigned int VoxelSculptTool::GetClassMask() {
    // All bits are set during a preset save or load, so options of every mode are covered,
    // whichever mode is current.
    if (PresetMode) {
        return 0xFFFFFFFFu;
    }
    const int m = CurrentMode;
    auto In = [m](std::initializer_list<int> l) {
        for (int v : l) {
            if (v == m) {
                return true;
            }
        }
        return false;
    };
    unsigned b = In({0, 5, 6, 12, 13, 40, 41, 42, 43, 45, 46}) ? 0x800u : 0u;
    if (GeneralPen::SelectionMode != 0 && !In({27, 28, 29}) && !SupportSurfaceApprach() && !In({5, 6, 7})) {
        b |= 0x200000u;
        // The form slider goes only with border style 2, and only where the style list itself is
        // shown.
        if (BorderStyle == 2) {
            b |= 0x400000u;
        }
    }
    // Modes that return here are finished. Modes 22 and 30 only collect bits and go on to the
    // second switch, where TransformMode has its say.
    switch (m) {
    case 12:
        return b | 0x200u;
    case 13:
        return b | 0x400u;
    case 30:
        // With MergeAsSkin and MergeToSeparateInstances off and TransformMode 0, this gives
        // 0x4020102, and the last line makes it 0x4020103. With TransformMode 1 it gives 0x20102,
        // and the second switch returns 0xA0102; bits already in b are added to either.
        b |= 0x102u;
        b |= MergeAsSkin ? 0x8000000u : 0u;
        b |= TransformMode == 0 ? 0x4000000u : 0u;
        b |= MergeToSeparateInstances ? 0x10000u : 0x20000u;
        break;
    case 22:
        b |= 0x80080000u;
        break;
    case 39:
        return b | (IsClothSimulationStarted() ? 0x20000000u : 0x10000000u);
    case 33:
        return b | 0x8u;
    case 34:
        return b | 0x4u;
    case 32:
        if (RunBrushAlongCurve) {
            return b | 0x40000100u;
        }
        // CurCurve may be negative or past the end when no curve is current, so both bounds are
        // tested before the curve group is chosen.
        return b | (CurvesBox.CurCurve >= 0 && CurvesBox.CurCurve < CurvesBox.Curves.Count() ? 0x140u : 0x120u);
    case 38:
        return b | 0x1000100u;
    case 8:
        return b | 0x80u;
    default:
        break;
    }
    switch (m) {
    case 9:
    case 10:
        return b | 0x1000u;
    case 31:
        return b | 0x2000u;
    case 16:
        return b | (TRN_MODE == 3 ? 0xC000u : 0x4000u);
    case 21:
        return b | 0x80000u;
    case 22:
    case 30:
        // Mode 22 already has 0x80000 from the first switch, so there TransformMode only decides
        // whether bit 1 is added. For mode 30 this is where CHandler's group comes in.
        if (TransformMode != 0) {
            return b | 0x80000u;
        }
        break;
    case 24:
        return b | 0x100100u;
    case 37:
        return b | 0x800100u;
    case 23:
        return b | 0x40100u;
    case 25:
        return b | 0x2000100u;
    default:
        break;
    }
    return b | 1u;
}

int VoxelSculptTool::StoreState() {
    // Both flags must be up before the write and down after it, whether it succeeded or not. If
    // PresetMode stayed set, the panel would go on showing the groups of every mode at once.
    PresetMode = true;
    SHandler.PresetFlag = true;
    const bool Ok = WriteToFile(comms::cIO::ResolveWritePath(PresetFile, true).ToCharPtr());
    SHandler.PresetFlag = false;
    PresetMode = false;
    return Ok ? 1 : 0;
}

bool VoxelSculptTool::RestoreState() {
    const comms::cStr Path = comms::cIO::ResolveReadPath(PresetFile);
    // A missing or unreadable file returns false before any option or flag has been touched.
    if (access(Path.ToCharPtr(), R_OK) != 0) {
        return false;
    }
    RegisterMembers();
    Snapshot Before;
    // Has to happen before the read, as afterwards the old bytes of the embedded objects are gone
    // and a changed value could not be told from a default.
    Take(this, 0, Before);
    // The line gizmo's members are read under the same flag they were written with.
    PresetMode = true;
    SHandler.PresetFlag = true;
    const bool Ok = SafeReadFromFile(Path.ToCharPtr());
    SHandler.PresetFlag = false;
    PresetMode = false;
    // The file is the user's to edit: values outside what the panel allows are brought back.
    ClampMembers(this, 0, &Before);
    // The result is that of the read alone. Clamping runs even after a failed read, which may
    // already have set some of the options, and its count is not returned.
    return Ok;
}

// Checks the tool's own options without a file being read and returns how many were changed. With
// no snapshot to compare against, embedded objects are left untouched.
int VoxelSculptTool::ClampOptions() {
    RegisterMembers();
    return ClampMembers(this, 0, nullptr);
}
