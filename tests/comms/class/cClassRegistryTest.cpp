// The registry's tables: class registration, member records and their flags, masks, and
// the error lines.
#include "ClassSamples.h"

#include "comms/class/cClass.h"
#include "comms/class/cClassGarbage.h"
#include "comms/platform/cLog.h"

#include <gtest/gtest.h>

#include <string>

using namespace samples;
using comms::cClass;
using comms::cClassGarbage;
using comms::cOneClassMemberStorage;
using comms::cOneClassStorage;

namespace {

// A value type whose name the test chooses.
class Named : public cClass {
public:
    // Only the pointer is kept, so the text must outlive the object. The prototype made by
    // new_element shares that pointer and stays in the registry after the test ends, which is why
    // the tests pass string literals or null.
    explicit Named(const char *Name = "") : m_Name(Name) {}
    const char *GetClassName() override { return m_Name; }
    cClass *new_element() override { return new (std::nothrow) Named(m_Name); }
    // GetClass creates a storage for a name it has not met, so asking a Named for its storage is
    // enough to make one. With a null name it returns null, which gives the tests a class without
    // storage.
    cOneClassStorage *GetClassStorage() override { return cClassGarbage::Get().GetClass(m_Name); }
    const char *m_Name;
};

// Members for the flag, address and mask cases; GetClassMask answers Mask.
class Panel : public cClass {
public:
    // Each plain member is registered with its own address, from which the registry works out an
    // offset that then serves every Panel.
    int A = 0, B = 0, C = 0, D = 0;
    static int Shared;
    static int Mask;
    SAMPLE_CLASS(Panel, "Panel")
    Panel() { CallCtor(this); }
    ~Panel() override { CallDtor(this); }
    bool CheckDirectCasting() override { return true; }
    int GetClassMask() override { return Mask; }
    // The order of the calls fixes the raw indexes that the tests use: A 0, B 1, C 2, Shared 3,
    // NoAddress 4, TwiceA 5, D 6. Adding or moving a call means changing those tests too. The last
    // argument is the member's mask bit, matched against GetClassMask.
    void RegisterMembers() override {
        // Records belong to the class and not to the object, so later constructions must leave
        // here. Without the return, each further Panel would go through the registrations again.
        if (!NeedsMemberRegistration()) {
            return;
        }
        RegValue("SampleInt", &A, "A", nullptr, 1);
        // A mode byte holds for the next registration only. It marks B and is back to 0 before C
        // is registered.
        ReadOnlyMode = 1;
        RegValue("SampleInt", &B, "B", nullptr, 2);
        RegValue("SampleInt", &C, "C", nullptr, 1);
        StaticMode = 1;
        RegValue("SampleInt", &Shared, "Shared", nullptr, 4);
        RegValue("SampleInt", nullptr, "NoAddress", nullptr, 4);
        // A property has no address, only a getter and a setter. The new type object is handed
        // over to the record, which deletes it along with itself.
        RegisterOneMemberIntProperty(comms::cClass_GetClassFromPalette("SampleInt")->new_element(), &GetTwiceA,
                                     &SetA, "TwiceA", nullptr, GetClassName(), 8);
        // No type of this name is in the palette, so no record is made and no index is used up. D
        // therefore follows TwiceA directly.
        RegValue("NoSuchType", &D, "Skipped");
        RegValue("SampleInt", &D, "D", nullptr, 8);
    }
    static int GetTwiceA(cClass *o) { return static_cast<Panel *>(o)->A * 2; }
    // The division drops an odd remainder: writing 7 stores 3, which reads back as 6.
    static void SetA(cClass *o, int v) { static_cast<Panel *>(o)->A = v / 2; }
};
int Panel::Shared = 0;
// With -1 every bit is set, so each member's mask matches and nothing is hidden.
int Panel::Mask = -1;

// The registry and the log are shared by the whole process and keep what earlier tests put there.
// Tests therefore use class names of their own, compare counts with a starting value, and search
// only the log text written since SetUp.
class Registry : public testing::Test {
protected:
    void SetUp() override {
        comms::cLog::Init();
        RegisterValueTypes();
        Panel::Mask = -1;
        // Taken last, so that anything logged while the value types are registered stays out of
        // Logged.
        m_LogStart = comms::cLog::GetLog().size();
    }
    // Mask is static, so a value left behind would hide members from whatever uses Panel next.
    void TearDown() override { Panel::Mask = -1; }
    std::string Logged() const { return comms::cLog::GetLog().substr(m_LogStart); }
    size_t m_LogStart = 0;
};

// The first object registered under a name supplies the prototype for good. Later registrations
// under that name can only fill in a category that is still empty.
TEST_F(Registry, SecondRegistrationKeepsThePrototype) {
    Named First("KeepsFirst"), Second("KeepsFirst"), Third("KeepsFirst");
    comms::cClass_RegClass(&First, "");
    cClass *Prototype = comms::cClass_GetClassFromPalette("KeepsFirst");
    ASSERT_NE(Prototype, nullptr);
    EXPECT_NE(Prototype, &First) << "the prototype is a new object";
    // The same storage pointer is read again after each later registration, so the test also shows
    // that the storage is updated in place and not replaced.
    cOneClassStorage *s = cClassGarbage::Get().FindClass("KeepsFirst");
    EXPECT_TRUE(s->Category.IsEmpty());
    comms::cClass_RegClass(&Second, "Tools");
    EXPECT_EQ(comms::cClass_GetClassFromPalette("KeepsFirst"), Prototype);
    EXPECT_TRUE(s->Category == "Tools") << "an empty category is filled";
    comms::cClass_RegClass(&Third, "Other");
    EXPECT_TRUE(s->Category == "Tools") << "a set category stays";
}

TEST_F(Registry, DottedNamesAreSkippedOnlyByTheAutomaticForm) {
    Named d("cClassList.Dotted");
    // The automatic form has to be tried first. The explicit call below does register the dotted
    // name, after which a check that nothing exists could no longer succeed.
    comms::cClass_RegClassAuto(&d, nullptr);
    EXPECT_EQ(cClassGarbage::Get().FindClass("cClassList.Dotted"), nullptr) << "not even a storage";
    comms::cClass_RegClass(&d, nullptr);
    EXPECT_NE(comms::cClass_GetClassFromPalette("cClassList.Dotted"), nullptr);

    Named u("Undotted");
    comms::cClass_RegClassAuto(&u, nullptr);
    EXPECT_NE(comms::cClass_GetClassFromPalette("Undotted"), nullptr);
}

TEST_F(Registry, NamesAreCaseSensitive) {
    Named n("CaseName");
    comms::cClass_RegClass(&n, nullptr);
    EXPECT_NE(comms::cClass_GetClassFromPalette("CaseName"), nullptr);
    EXPECT_EQ(comms::cClass_GetClassFromPalette("casename"), nullptr);
    EXPECT_EQ(comms::cClass_GetClassFromPalette("CASENAME"), nullptr);
    // FindClass only looks while GetClass creates, so this check must come before the GetClass
    // call on the next line.
    EXPECT_EQ(cClassGarbage::Get().FindClass("casename"), nullptr) << "looking never creates";
    cOneClassStorage *Own = cClassGarbage::Get().GetClass("casename");
    EXPECT_NE(Own, cClassGarbage::Get().FindClass("CaseName")) << "a storage of its own";
    EXPECT_EQ(cClassGarbage::Get().GetClass("casename"), Own);
    EXPECT_EQ(cClassGarbage::Get().GetClass(nullptr), nullptr);
    EXPECT_EQ(comms::cClass_GetClassFromPalette(nullptr), nullptr);
}

TEST_F(Registry, ModeBytesMarkOneMemberOnly) {
    Panel p;
    struct Row {
        const char *Name;
        unsigned char ReadOnly, Static, NotSavable;
        const char *Why;
    } Rows[] = {
        {"A", 0, 0, 0, "registered before any mode"},
        {"B", 1, 0, 0, "ReadOnlyMode set just before"},
        {"C", 0, 0, 0, "the mode was reset by B"},
        {"Shared", 0, 1, 0, "StaticMode set just before"},
        {"NoAddress", 0, 0, 1, "a null address is never savable"},
        {"TwiceA", 0, 0, 0, "a property"},
        {"D", 0, 0, 0, "after a skipped member"},
    };
    for (const Row &r : Rows) {
        cOneClassMemberStorage *m = nullptr;
        for (cOneClassMemberStorage *x : p.GetClassStorage()->Members) {
            // Names are unique within Panel, so running on after a match does no harm.
            if (x->Name == r.Name) {
                m = x;
            }
        }
        ASSERT_NE(m, nullptr) << r.Name;
        EXPECT_EQ(m->ReadOnly, r.ReadOnly) << r.Why;
        EXPECT_EQ(m->Static, r.Static) << r.Why;
        EXPECT_EQ(m->NotSavable, r.NotSavable) << r.Why;
        EXPECT_EQ(m->Invisible + m->Simple, 0) << r.Why;
    }
    // A byte left at 1 would mark the next member registered by any class, since the mode bytes
    // are static members of cClass shared by all of them.
    EXPECT_EQ(cClass::ReadOnlyMode + cClass::InvisibleMode + cClass::StaticMode + cClass::NoSaveMode +
                  cClass::SimpleMode,
              0);
    // RegisterMembers makes eight registration calls, and the one with the unknown type leaves no
    // record.
    EXPECT_EQ(p.GetClassStorage()->Members.Count(), 7) << "a member of an unknown type is skipped";
}

// Each row pairs a static mode byte with the record flag it must set, the flag being given as a
// pointer to member so that one loop covers all five pairs.
TEST_F(Registry, EachModeByte) {
    struct Row {
        unsigned char *Mode;
        unsigned char cOneClassMemberStorage::*Flag;
        const char *Name;
    } Rows[] = {
        {&cClass::ReadOnlyMode, &cOneClassMemberStorage::ReadOnly, "ReadOnly"},
        {&cClass::InvisibleMode, &cOneClassMemberStorage::Invisible, "Invisible"},
        {&cClass::StaticMode, &cOneClassMemberStorage::Static, "Static"},
        {&cClass::NoSaveMode, &cOneClassMemberStorage::NotSavable, "NotSavable"},
        {&cClass::SimpleMode, &cOneClassMemberStorage::Simple, "Simple"},
    };
    Named Owner("ModeOwner");
    // The addresses must not be null, because a null address sets NotSavable by itself and would
    // spoil the check that the second record has no flags.
    static int Field1, Field2;
    for (const Row &r : Rows) {
        *r.Mode = 1;
        Owner.RegisterOneMember(nullptr, &Field1, r.Name, nullptr, "ModeOwner", false, 0xFFFFFFFF);
        Owner.RegisterOneMember(nullptr, &Field2, "next", nullptr, "ModeOwner", false, 0xFFFFFFFF);
        EXPECT_EQ(*r.Mode, 0) << r.Name;
        cOneClassStorage *s = Owner.GetClassStorage();
        // The storage gains two records per row and is never emptied, so the pair is found from
        // the end: n - 2 was registered with the mode set, n - 1 right after it.
        const int n = s->Members.Count();
        EXPECT_EQ(s->Members[n - 2]->*r.Flag, 1) << r.Name;
        const cOneClassMemberStorage *Next = s->Members[n - 1];
        EXPECT_EQ(Next->ReadOnly + Next->Invisible + Next->Static + Next->NotSavable + Next->Simple, 0) << r.Name;
    }
}

TEST_F(Registry, StaticMembersHaveOneAddress) {
    Panel p, q;
    const int i = 3;
    ASSERT_STREQ(p.GetElementID(i), "Shared");
    EXPECT_EQ(p.GetElementPtr(i, &p), &Panel::Shared);
    EXPECT_EQ(p.GetElementPtr(i, &q), &Panel::Shared);
    // A static member needs no object, so null is accepted here, whereas the plain member below
    // yields null without one.
    EXPECT_EQ(q.GetElementPtr(i, nullptr), &Panel::Shared);
    EXPECT_EQ(p.GetElementPtr(0, &q), &q.A) << "a plain member is found by offset";
    EXPECT_EQ(p.GetElementPtr(0, nullptr), nullptr);
    EXPECT_EQ(p.GetElementInfo(i, &q).IsStatic(), true);
}

// The getter's result is put in one static integer that all reads of such properties share. A
// caller must use or copy the value before the next read, even when that read concerns another
// object.
TEST_F(Registry, IntegerPropertiesReadThroughTheGetter) {
    Panel p, q;
    p.A = 10;
    q.A = 21;
    const int i = 5;
    ASSERT_STREQ(p.GetElementID(i), "TwiceA");
    int *pv = static_cast<int *>(p.GetElementPtr(i, &p));
    EXPECT_EQ(*pv, 20);
    int *qv = static_cast<int *>(p.GetElementPtr(i, &q));
    // Reading q gives 21 * 2 = 42 in the same integer that held p's 20, so the pointer obtained
    // for p now shows q's value.
    EXPECT_EQ(qv, pv) << "one static integer";
    EXPECT_EQ(*pv, 42) << "overwritten by the next call";

    int Value = 60;
    // The loaded value passes through SetA, which stores 60 / 2 = 30 in A.
    EXPECT_TRUE(p.LoadMemberDirect(&Value, nullptr, i));
    EXPECT_EQ(p.A, 30);

    comms::cOneClassMemberInfo Info = p.GetElementInfo(i, &p);
    *static_cast<int *>(Info.GetData()) = 8;
    // Writing through GetData changes only the static integer. This call hands the 8 to the
    // setter, which stores 8 / 2 = 4; without it A would still be 30.
    Info.AcceptAfterWrite();
    EXPECT_EQ(p.A, 4);
    EXPECT_EQ(Info.GetStorage()->Location, 0);
}

// A member is visible when its mask shares a bit with the class mask. Visible members are numbered
// from 0 without gaps, so an index means something different under each mask.
TEST_F(Registry, MasksSelectVisibleMembers) {
    Panel p;
    struct Row {
        int Mask;
        int Count;
        const char *First;
        const char *Why;
    } Rows[] = {
        {-1, 7, "A", "every member"},
        {1, 2, "A", "A and C"},
        {2, 1, "B", "B alone"},
        {4 | 8, 4, "Shared", "two bits"},
        {0, 0, nullptr, "nothing visible"},
    };
    for (const Row &r : Rows) {
        // RegisterMembers gives A and C bit 1, B bit 2, Shared and NoAddress bit 4, TwiceA and D
        // bit 8. The mask 4 | 8 therefore shows four members, starting with Shared.
        Panel::Mask = r.Mask;
        EXPECT_EQ(p.GetAmountOfElements(), r.Count) << r.Why;
        if (r.First != nullptr) {
            EXPECT_STREQ(p.GetElementID(0), r.First) << r.Why;
        }
    }
    Panel::Mask = 1;
    EXPECT_EQ(p.GetRealMaskedPosition(1), 2) << "second visible member is C";
    // Out of range gives 0, which is also the valid answer for the first member. A caller has to
    // compare the index with GetAmountOfElements beforehand.
    EXPECT_EQ(p.GetRealMaskedPosition(5), 0) << "past the visible members";
    Panel::Mask = 0;
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(p.GetRealMaskedPosition(i), 0);
    }
    // A raw index reaches a member the mask hides.
    EXPECT_EQ(p.GetRealMaskedPosition(cClass::RawIndex + 1), 1);
    EXPECT_STREQ(p.GetElementID(cClass::RawIndex + 1), "B");
    // Adding RawIndex bypasses the mask, so 6 counts all records and reaches D although the mask
    // is 0.
    EXPECT_EQ(p.GetElementPtr(cClass::RawIndex + 6, &p), &p.D);
}

// Static mode makes no sense for a member without an address, so the registration goes ahead,
// drops the flag and logs a warning that names the type and the member.
TEST_F(Registry, PropertiesRefuseStaticMode) {
    Named Owner("PropertyOwner");
    cClass::StaticMode = 1;
    Owner.RegisterOneMemberProperty(new Named("SampleInt"), nullptr, nullptr, "Prop", nullptr, "PropertyOwner",
                                    0xFFFFFFFF);
    // The byte is cleared even though the mode was refused; otherwise it would fall on the next
    // registered member.
    EXPECT_EQ(cClass::StaticMode, 0);
    const cOneClassMemberStorage *m = Owner.GetClassStorage()->Members.GetLast();
    EXPECT_EQ(m->Static, 0);
    EXPECT_EQ(m->Location, 0);
    EXPECT_NE(Logged().find("--------------------------------------------------\r\nClass engine warning!\r\n"
                            "cClassMode_Static Not allowed for properties: <SampleInt Prop>\r\n"),
              std::string::npos)
        << Logged();
}

TEST_F(Registry, ClassesWithoutStorageAreReported) {
    // A null name gets no storage from GetClass, so each query has to fall back to 0 or null, and
    // the log shows the name as an empty string.
    Named Nameless(nullptr);
    EXPECT_EQ(Nameless.GetAmountOfElements(), 0);
    EXPECT_EQ(Nameless.GetElementID(0), nullptr);
    EXPECT_EQ(Nameless.GetElementHostClass(0), nullptr);
    EXPECT_EQ(Nameless.GetElementStorage("x"), nullptr);
    const std::string Log = Logged();
    EXPECT_NE(Log.find("Undefined class found: \"\"\r\n"), std::string::npos) << Log;
    EXPECT_NE(Log.find("class not registered: \"\""), std::string::npos) << Log;
}

TEST_F(Registry, MemberRecordsAreCounted) {
    // The counter covers the records of every class in the process, so only the difference from
    // this value means anything.
    const int Before = comms::num_cOneClassMemberStorage;
    {
        cOneClassStorage s;
        cOneClassMemberStorage *m = s.CreateMember(nullptr);
        ASSERT_NE(m, nullptr);
        EXPECT_TRUE(m->Name.IsEmpty());
        m->Class = new Named("Owned"); // deleted with the record
        EXPECT_EQ(comms::num_cOneClassMemberStorage, Before + 1);
        delete m;
    }
    EXPECT_EQ(comms::num_cOneClassMemberStorage, Before);
}

TEST_F(Registry, StringChecks) {
    comms::cList<comms::cStr> List;
    // The empty entry comes first so that the search has to pass over it and still find the one
    // behind it.
    List.Add(comms::cStr(""));
    List.Add(comms::cStr("cMaterial"));
    comms::cList<comms::cStr> Empty;
    struct Row {
        comms::cList<comms::cStr> *List;
        const char *Name;
        bool Exact, Found;
        const char *Why;
    } Rows[] = {
        {&List, "cMaterial", true, true, "equal"},
        {&List, "Material", true, false, "contained is not equal"},
        {&List, "Material", false, true, "contained"},
        {&List, "material", false, false, "case-sensitive"},
        {&List, "", false, false, "empty name"},
        {&List, nullptr, false, false, "null name"},
        {&Empty, "x", false, false, "empty list"},
        {nullptr, "x", false, false, "null list"},
    };
    for (const Row &r : Rows) {
        EXPECT_EQ(cOneClassStorage::CheckString(r.List, r.Name, r.Exact), r.Found) << r.Why;
    }
    cOneClassStorage s;
    s.ParentClasses.Add(comms::cStr("Base"));
    s.ChildClasses.Add(comms::cStr("Derived"));
    // The first flag admits the parents, the second the children, and the last asks for equality.
    // "Derived" is a child, so it is lost when the second flag is off, while "Bas" is found inside
    // "Base" once equality is not required.
    EXPECT_TRUE(s.CheckAll("Derived", true, true, true));
    EXPECT_FALSE(s.CheckAll("Derived", true, false, true));
    EXPECT_TRUE(s.CheckAll("Bas", true, false, false));
    EXPECT_TRUE(s.CheckParent("Base"));
    EXPECT_FALSE(s.CheckChildren("Base"));
}

TEST_F(Registry, KillUnusableRegistrationsChangesNothing) {
    Panel p;
    cClassGarbage &g = cClassGarbage::Get();
    // Both totals are taken after Panel has been built, so its own registration cannot disturb the
    // comparison.
    const int Storages = g.Storages.Count(), Records = comms::num_cOneClassMemberStorage;
    comms::KillUnusableClassRegistrations();
    EXPECT_EQ(g.Storages.Count(), Storages);
    EXPECT_EQ(comms::num_cOneClassMemberStorage, Records);
    EXPECT_EQ(&comms::COMMS_CGARB, &g);
}

TEST_F(Registry, ErrorLinesAreFramed) {
    // The message is formatted in printf style and gets a separator line and a heading before it
    // and a line end after it. The comparison includes the exact \r\n endings.
    comms::cClassPrintError("value %d of \"%s\"", 5, "x");
    EXPECT_NE(Logged().find("--------------------------------------------------\r\nClass engine warning!\r\n"
                            "value 5 of \"x\"\r\n"),
              std::string::npos)
        << Logged();
}

} // namespace
