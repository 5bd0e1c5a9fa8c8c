// The primitive list, the primitive mode's active primitive and its undo record, on small test
// kinds (a box with a size, a sphere with a radius, a kind with named variants).
#include "app/MC/prims/BasePrim.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/core/BinStream.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/render/PlatformShims.h"
#include "app/scene/UndoMaster.h"
#include "app/reflection/MemberTypes.h"
#include "comms/core/cIO.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace voxprims {

using namespace recordmembers;
using VST = VoxelSculptTool;

// Live instances, less the class registry's prototypes (kept for the process).
int g_Live = 0;
// Set in SetUp to the live count minus the list's own entries, so Live() starts each test equal to
// PrimList.Count(). With three kinds listed it reads 3, and an active primitive on top makes it 4.
int g_Base = 0;
int Live() { return g_Live - g_Base; }

// Counts live instances; the placer is stood in for by the value SetParams pushes.
class CountedPrim : public BasePrim {
public:
    CountedPrim() { g_Live++; }
    ~CountedPrim() override { g_Live--; }
    bool CheckDirectCasting() override { return true; }
    // Keeps a copy of what was last pushed, so a test can tell an undo that also pushed the
    // parameters on from one that changed Value alone.
    void SetParams() override { Pushed = Value; }
    void InitEnum() override { Enums++; }
    float Value = 1.0f;
    float Pushed = 0.0f;
    int Enums = 0;
};

class TBoxPrim : public CountedPrim {
public:
    PELM_CLASS_BASICS(TBoxPrim)
    void RegisterMembers() override {
        // Value is entered under a name of this class's own, so the same C++ field is saved as
        // "Size" here and as "Radius" in the sphere.
        if (!Registered(this)) {
            Member<_float>(this, Value, "Size");
        }
    }
};

class TSpherePrim : public CountedPrim {
public:
    PELM_CLASS_BASICS(TSpherePrim)
    void RegisterMembers() override {
        if (!Registered(this)) {
            Member<_float>(this, Value, "Radius");
        }
    }
};

// Entries of one class told apart by their item names.
class TVariantPrim : public CountedPrim {
public:
    PELM_CLASS_BASICS(TVariantPrim)
    void RegisterMembers() override {}
    // The first name comes from the class and is the same for all instances; this second one tells
    // them apart, and it is what Eq2 compares on top of Eq.
    void GetName2(comms::cStr &Out) override { Out = Item.c_str(); }
    // The cast is unchecked, so To must already be a TVariantPrim.
    void CopyInfoTo(BasePrim *To) override { static_cast<TVariantPrim *>(To)->Item = Item; }
    std::string Item;
};

// Each instantiation is a plain function without captures, which is what the slots of
// cVoxPrim_Kinds::Make take.
template <class T> BasePrim *Make() { return new T; }

class VoxPrims : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static pelmtest::TempDir Write;
        comms::cIO::SetDefaultSourceWriteFolder(Write.Path().c_str());
        s_Write = Write.Path();
    }
    // Order matters here. The kinds are installed before PRefresh, which builds the list from
    // them, and g_Base is taken after it, when the list's own instances can be subtracted.
    void SetUp() override {
        cVoxel_Services::ResetAll();
        for (auto &m : cVoxPrim_Kinds::Make) {
            m = nullptr;
        }
        cVoxPrim_Kinds::Make[0] = Make<TSpherePrim>;
        cVoxPrim_Kinds::Make[1] = Make<TBoxPrim>;
        // Slots 2 to 4 stay null on purpose. Empty slots are passed over, so this kind stands at
        // list position 2, not 5.
        cVoxPrim_Kinds::Make[5] = Make<TVariantPrim>;
        // No free-form folders unless a test lays out its own.
        m_FreeForm = cVoxPrim_Kinds::MakeFreeForm;
        cVoxPrim_Kinds::MakeFreeForm = nullptr;
        m_Mode = VST::CurrentMode;
        VST::PrimIndex = 0;
        VST::PRefresh();
        g_Base = g_Live - VST::PrimList.Count();
        // Mode 37 is the one in which ProcessPrimitivesCreation keeps an active primitive; in mode
        // 0 it hands the primitive back to the list.
        VST::CurrentMode = 37;
    }
    // PRefresh frees the active primitive and DeleteAll then empties the rebuilt list, so the
    // closing check finds a leaked or doubly owned primitive in whichever test caused it. It needs
    // g_Base from this test's SetUp.
    void TearDown() override {
        VST::PRefresh();
        for (auto &m : cVoxPrim_Kinds::Make) {
            m = nullptr;
        }
        VST::PrimList.DeleteAll();
        VST::PrimIndex = 0;
        VST::CurrentMode = m_Mode;
        cVoxPrim_Kinds::MakeFreeForm = m_FreeForm;
        EXPECT_EQ(Live(), 0);
    }
    // The downcast holds because the three installed kinds derive from CountedPrim. With no active
    // primitive the result is null, so tests check it before use.
    static CountedPrim *Active() { return static_cast<CountedPrim *>(VST::PrimParam.Pointee); }
    static void Select(int i) {
        VST::PrimIndex = i;
        VST::ProcessPrimitivesCreation();
    }
    // The record without its tag, as the undo store hands it over.
    static void Replay(const std::vector<unsigned char> &Bytes) {
        // The first four bytes are the tag and are dropped. An input of four bytes or fewer gives
        // an empty stream, which is how the shortest damaged records are replayed.
        MemoryBinStream In;
        if (Bytes.size() > 4) {
            In.Write(Bytes.data() + 4, unsigned(Bytes.size() - 4));
        }
        In.SetReadPos(0);
        VoxPrimUndo().Undo(In);
    }
    static std::vector<unsigned char> Record() {
        MemoryBinStream Out;
        VoxPrimUndo::Write(Out);
        return {Out.GetData(), Out.GetData() + Out.Size()};
    }
    static std::string s_Write;
    int m_Mode = 0;
    decltype(cVoxPrim_Kinds::MakeFreeForm) m_FreeForm = nullptr;
};
std::string VoxPrims::s_Write;

TEST_F(VoxPrims, TheListHoldsTheBuiltKindsInOrderWithTheirPositions) {
    ASSERT_EQ(VST::PrimList.Count(), 3);
    const char *Names[] = {"prm_TSpherePrim", "prm_TBoxPrim", "prm_TVariantPrim"};
    for (int i = 0; i < 3; i++) {
        BasePrim *p = VST::PrimList[i];
        comms::cStr n;
        p->GetName(n);
        EXPECT_STREQ(n.ToCharPtr(), Names[i]);
        EXPECT_EQ(p->GeneralIndex, i);
        EXPECT_EQ(p->BaseIndex, i);
        EXPECT_EQ(p->CurIndex, i);
        EXPECT_EQ(p->SubIndex, 0);
        // Registered, so a saved primitive can be made again by its class name.
        EXPECT_NE(GetCGARB().FindClass(p->GetClassName()), nullptr) << Names[i];
    }
    DynArray<VoxPrimEntry> Panel;
    // ResetAll comes first and the install second; the other way round the ListPrimitives hook
    // would be cleared before the call below.
    cVoxel_Services::ResetAll();
    VoxPrim_InstallHooks();
    cVoxel_Services::ListPrimitives(Panel);
    ASSERT_EQ(Panel.Count(), 3);
    EXPECT_STREQ(Panel[1].Name, "prm_TBoxPrim");
}

TEST_F(VoxPrims, EqComparesNamesAndEq2TheSecondNamesToo) {
    TSpherePrim s;
    TBoxPrim b;
    TVariantPrim a1, a2, c;
    a1.Item = a2.Item = "Head";
    c.Item = "Hand";
    // a1 and c share a class, so their first names match and Eq holds, while "Head" against "Hand"
    // makes Eq2 fail. A null partner compares unequal in both.
    struct Row {
        BasePrim *x, *y;
        bool Eq, Eq2;
    } Rows[] = {{&s, &b, false, false}, {&b, &b, true, true}, {&a1, &a2, true, true}, {&a1, &c, true, false},
                {&s, nullptr, false, false}};
    for (const Row &r : Rows) {
        EXPECT_EQ(r.x->Eq(r.y), r.Eq);
        EXPECT_EQ(r.x->Eq2(r.y), r.Eq2);
    }
}

TEST_F(VoxPrims, RefreshFreesTheActivePrimitiveAndTheNextFrameStartsAfresh) {
    Select(1);
    ASSERT_NE(Active(), nullptr);
    Active()->Value = 4.0f;
    // The rebuilt list has three entries, so 7 is pulled back to the last index, 2.
    VST::PrimIndex = 7; // past the end of the rebuilt list
    VST::PRefresh();
    EXPECT_EQ(VST::PrimParam.Pointee, nullptr);
    EXPECT_EQ(Live(), VST::PrimList.Count());
    EXPECT_EQ(VST::PrimIndex, 2);
    Select(1);
    ASSERT_NE(Active(), nullptr);
    EXPECT_STREQ(Active()->GetClassName(), "TBoxPrim");
    // A fresh instance has the default 1.0; the 4.0 set above went with the freed primitive.
    EXPECT_EQ(Active()->Value, 1.0f);
}

TEST_F(VoxPrims, ActivationKeepsParametersAcrossKindsAndLeavingTheMode) {
    Select(1);
    CountedPrim *Box = Active();
    ASSERT_NE(Box, nullptr);
    EXPECT_EQ(Box->Enums, 1);
    EXPECT_NE(VST::PrimList[1], Box); // the slot holds a fresh copy
    // Three list entries and the active primitive, which has left its slot to a copy.
    EXPECT_EQ(Live(), 4);
    Box->Value = 3.0f;
    Select(1); // the same kind is not made again
    EXPECT_EQ(Active(), Box);
    // Switching kinds puts the edited box back into slot 1 and frees the copy that stood in for
    // it. That is why selecting 1 again returns the same pointer with its 3.0 intact.
    Select(0);
    EXPECT_STREQ(Active()->GetClassName(), "TSpherePrim");
    EXPECT_EQ(VST::PrimList[1], Box);
    Select(1);
    EXPECT_EQ(Active(), Box);
    EXPECT_EQ(Box->Value, 3.0f);
    VST::CurrentMode = 0;
    VST::ProcessPrimitivesCreation();
    EXPECT_EQ(VST::PrimParam.Pointee, nullptr);
    EXPECT_EQ(VST::PrimList[1], Box);
    EXPECT_EQ(Live(), 3); // the copy that held the slot is gone
}

TEST_F(VoxPrims, ActivatePrimSkipsOnePrefixCharacter) {
    // The first character is dropped unseen and the rest is compared with the entry names.
    // "_prm_TBoxPrim" becomes "prm_TBoxPrim" and matches entry 1, while "prm_TBoxPrim" becomes
    // "rm_TBoxPrim" and matches nothing, so the index stays at 0.
    struct Row {
        const char *Id;
        int Index;
    } Rows[] = {{"_prm_TBoxPrim", 1}, {"_prm_TVariantPrim", 2}, {"prm_TBoxPrim", 0}, {"_prm_", 0},
                {"_prm_Nothing", 0},  {"", 0},                    {nullptr, 0}};
    for (const Row &r : Rows) {
        VST::PrimIndex = 0;
        VST::ActivatePrim(r.Id);
        EXPECT_EQ(VST::PrimIndex, r.Index) << (r.Id != nullptr ? r.Id : "null");
    }
}

std::vector<unsigned char> Bytes(const std::string &s) { return {s.begin(), s.end()}; }

TEST_F(VoxPrims, TheRecordsBytes) {
    // A record is the tag in little-endian order, the index, the text length with its closing
    // zero, and the text. "<a/>" counts 5, giving 4 + 4 + 4 + 5 = 17 bytes; the empty text still
    // counts 1, giving 13.
    struct Row {
        int Index;
        const char *Text;
        std::string Expected;
    } Rows[] = {{5, "<a/>", std::string("MRPV\x05\0\0\0\x05\0\0\0<a/>\0", 17)},
                {-1, "", std::string("MRPV\xff\xff\xff\xff\x01\0\0\0\0", 13)}};
    for (const Row &r : Rows) {
        MemoryBinStream Out;
        VoxPrimUndo::WriteRecord(Out, r.Index, r.Text);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(Out.GetData()), Out.Size()), r.Expected);
    }
    EXPECT_EQ(VoxPrimUndo().GetMagic(), BinTag("VPRM"));
}

TEST_F(VoxPrims, UndoRestoresTheRecordedPrimitive) {
    Select(1);
    Active()->Value = 2.0f;
    VST::PrimIndex = 1;
    const std::vector<unsigned char> R = Record();
    // Only the two low bytes of the length are read, enough for a text below 65536 bytes. The size
    // check that follows would fail on a longer one.
    const uint32_t n = uint32_t(R[8]) | uint32_t(R[9]) << 8;
    const std::string Text(reinterpret_cast<const char *>(R.data()) + 12, n - 1);
    EXPECT_EQ(R.size(), 12 + n);
    EXPECT_EQ(R.back(), 0);
    EXPECT_NE(Text.find("TBoxPrim"), std::string::npos) << Text;
    Active()->Value = 5.0f;
    VST::PrimIndex = 0; // replayed at another entry: the index stays
    Replay(R);
    ASSERT_NE(Active(), nullptr);
    EXPECT_STREQ(Active()->GetClassName(), "TBoxPrim");
    EXPECT_EQ(Active()->Value, 2.0f);
    EXPECT_EQ(Active()->Pushed, 2.0f);
    EXPECT_EQ(VST::PrimIndex, 0);
    EXPECT_EQ(pelmtest::ReadFile(s_Write + "/tet.xml").find("TBoxPrim") != std::string::npos, true);
}

TEST_F(VoxPrims, DamagedRecordsLeaveTheActivePrimitive) {
    Select(1);
    Active()->Value = 6.0f;
    const std::vector<unsigned char> R = Record();
    std::vector<std::vector<unsigned char>> Cases;
    // The cuts fall after nothing, after the tag, after the index, inside the length, before the
    // text, and just before the closing zero, so every field of the record is once the one that is
    // missing.
    for (size_t Cut : {size_t(0), size_t(4), size_t(8), size_t(11), size_t(12), R.size() - 1}) {
        Cases.emplace_back(R.begin(), R.begin() + long(Cut));
    }
    std::vector<unsigned char> Long = R;
    // Byte 11 is the top byte of the length, so the record now claims more than two thousand
    // million bytes of text.
    Long[11] = 0x7f; // a length far past the record
    Cases.push_back(Long);
    Cases.push_back(Bytes(std::string("MRPV\0\0\0\0\x04\0\0\0<<<\0", 16)));
    Cases.push_back(Bytes(std::string("MRPV\0\0\0\0\x01\0\0\0\0", 13)));
    // The length 0x14 is right: 19 characters and the zero. What is wrong is the text, an opening
    // tag that is never closed. The next case is well formed but names no primitive.
    Cases.push_back(Bytes(std::string("MRPV\0\0\0\0\x14\0\0\0<ClassPtr.BasePrim>\0", 32)));
    Cases.push_back(Bytes(std::string("MRPV\0\0\0\0\x08\0\0\0<a></a>\0", 20)));
    // Comparing the pointer as well as the value shows that a rejected record does not even
    // replace the primitive by an equal one.
    CountedPrim *Before = Active();
    for (size_t i = 0; i < Cases.size(); i++) {
        Replay(Cases[i]);
        EXPECT_EQ(Active(), Before) << "case " << i;
        EXPECT_EQ(Active()->Value, 6.0f) << "case " << i;
    }
}

} // namespace voxprims

namespace voxprims {

// Through the undo store: the step dropped before a drag brings the primitive back.
TEST_F(VoxPrims, AStoredStepUndoesTheDrag) {
    static pelmtest::TempDir Home;
    cMain_WorkPath = Home.Path().c_str();
    ForgetSafeUserFolders();
    SetTempFileFolder(Home.Path().c_str());
    UndoMaster::ResetFolder();
    // The hooks go in before UndoMaster::Init, and the steps on disk are removed before the level
    // is read, so the stored record finds its handler and the store holds no steps of earlier
    // tests.
    VoxPrim_InstallHooks();
    UndoMaster::Init();
    UndoMaster::RemoveAllFromDisk();
    UndoMaster_Services::ResetAll();
    Select(1);
    Active()->Value = 2.0f;
    const int Level = UndoMaster::UndoLevel;
    VoxPrimUndo::Drop(); // the grab
    EXPECT_EQ(UndoMaster::UndoLevel, Level + 1);
    Active()->Value = 9.0f; // the drag
    UndoMaster::Undo();
    ASSERT_NE(Active(), nullptr);
    EXPECT_EQ(Active()->Value, 2.0f);
    EXPECT_EQ(Active()->Pushed, 2.0f);
    UndoMaster::RemoveAllFromDisk();
    UndoMaster::ResetFolder();
    // No active primitive: nothing is stored.
    VST::PRefresh();
    // PRefresh has just freed the active primitive, so Drop has nothing to record and must leave
    // the level where it was.
    const int Before = UndoMaster::UndoLevel;
    VoxPrimUndo::Drop();
    EXPECT_EQ(UndoMaster::UndoLevel, Before);
}

} // namespace voxprims
