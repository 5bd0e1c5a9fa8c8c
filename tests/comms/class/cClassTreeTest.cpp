// A three-level tree of reflected objects: construction, walks, destruction and buttons.
#include "ClassSamples.h"

#include "comms/class/cClass.h"
#include "comms/class/cEnum.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>

using namespace samples;
using comms::cClass;

namespace {

// The sample classes note each constructor, destructor and process step in a shared journal as an
// event name and an address. Tests clear it right before the step they watch, then compare the
// order of events. The tree is a Trunk holding Count and Arm, a Branch holding Weight and Tip, and
// a Leaf holding Depth.
class ClassTree : public testing::Test {
protected:
    void SetUp() override {
        RegisterValueTypes();
        // The first object of a class also registers its members, which can add events of its own.
        // Doing that here lets the tests see construction alone.
        Trunk WarmUp; // registers every class of the tree
        Journal().clear();
    }

    // The journal with addresses replaced by the member they belong to.
    std::vector<std::string> Named(const std::map<const void *, std::string> &Names) const {
        std::vector<std::string> Out;
        for (const auto &[Event, Where] : Journal()) {
            auto it = Names.find(Where);
            // An address outside the map becomes "?", so an event on an unexpected object shows up
            // as a mismatch in the comparison.
            Out.push_back(Event + " " + (it != Names.end() ? it->second : std::string("?")));
        }
        return Out;
    }
    static std::map<const void *, std::string> NamesOf(Trunk &t) {
        // The map holds one name per address, so it relies on no member sharing the address of the
        // object it lies in. It is valid only as long as t is alive and stays in place.
        return {{&t, "t"},           {&t.Count, "Count"}, {&t.Arm, "Arm"},
                {&t.Arm.Weight, "Weight"}, {&t.Arm.Tip, "Tip"}, {&t.Arm.Tip.Depth, "Depth"}};
    }
};

TEST_F(ClassTree, MembersAreRegisteredInOrder) {
    Trunk t;
    // The index in this list is the element index used throughout the tests: 2 is the enumeration,
    // 3 the button and 4 the separator, whose name is empty.
    const char *Expected[] = {"Count", "Arm", "Mode", "&Trunk::Ping", ""};
    ASSERT_EQ(t.GetAmountOfElements(), 5);
    for (int i = 0; i < 5; i++) {
        EXPECT_STREQ(t.GetElementID(i), Expected[i]) << i;
    }
    EXPECT_STREQ(t.GetElementClass(0)->GetClassName(), "SampleInt");
    EXPECT_STREQ(t.GetElementClass(1)->GetClassName(), "Branch");
    EXPECT_STREQ(t.GetElementClass(2)->GetClassName(), "_cIndex");
    EXPECT_STREQ(t.GetElementClass(3)->GetClassName(), "_cButton");
    EXPECT_STREQ(t.GetElementClass(4)->GetClassName(), "_cSeparator");
    EXPECT_EQ(t.GetElementExtraPtr(2), comms::cEnums::Get("SampleModes")) << "an enumeration member's extra";
    EXPECT_EQ(t.GetElementPtr(1, &t), static_cast<cClass *>(&t.Arm));
    EXPECT_EQ(t.GetElementPtr(3, &t), static_cast<void *>(static_cast<cClass *>(&t))) << "a method's address is the object";

    comms::cOneClassMemberInfo Sep = t.GetElementInfo(4, &t);
    EXPECT_TRUE(Sep.IsNotSavable()) << "a separator has no address";
    comms::cOneClassMemberInfo Arm = t.GetElementInfo(1, &t);
    EXPECT_EQ(Arm.GetClass(), &t.Arm) << "a composite member's type object is the member itself";
    EXPECT_TRUE(Arm.IsDirectCasting());
    // Arm serves as its own type object and is marked Automatic. Count is a plain integer
    // described by a separate SampleInt object and is not.
    EXPECT_TRUE(t.GetElementCMS(1)->Automatic);
    EXPECT_FALSE(t.GetElementCMS(0)->Automatic);
    EXPECT_STREQ(t.GetElementHostClass(1), "Trunk");
}

TEST_F(ClassTree, ConstructionRunsMemberDefaultsThenCustomCtor) {
    Trunk t;
    EXPECT_EQ(t.Count, 42) << "CustomCtor overrides the member type's default 7";
    EXPECT_EQ(t.Mode, 0) << "an enumeration member starts at 0";
    EXPECT_FLOAT_EQ(t.Arm.Weight, 0.5f);
    EXPECT_EQ(t.Arm.Tip.Depth, 7);
    EXPECT_EQ(t.Arm.GetParent(), &t);
    EXPECT_EQ(t.Arm.Tip.GetParent(), &t.Arm);

    Journal().clear();
    t.Count = 1;
    // CallCtor is run again on a finished object, so the journal holds exactly one pass. Count
    // goes from 1 to the type's default 7 and then to 42 in Trunk's custom constructor.
    t.CallCtor(&t);
    // Value members are set on the way down, and the custom constructors run on the way back up,
    // innermost first. Each can thus rely on its members being ready. Mode leaves no event.
    const std::vector<std::string> Expected = {
        "int ctor Count",         "float ctor Weight",       "int ctor Depth",
        "Leaf custom ctor Tip",   "Branch custom ctor Arm", "Trunk custom ctor t",
    };
    EXPECT_EQ(Named(NamesOf(t)), Expected);
    EXPECT_EQ(t.Count, 42);
}

// The hook has to run before any member is registered, since members look up their types by name
// and the built-in ones must already be there.
TEST_F(ClassTree, BuiltInRegistrationComesFirst) {
    // Static, because the lambda captures nothing and can still reach it. It is set to 0
    // separately so that a repeated run starts afresh.
    static int Calls;
    Calls = 0;
    cClass::RegisterBuiltIns = [] {
        Calls++;
        Note("built-ins", nullptr);
    };
    Journal().clear();
    {
        Leaf l;
        ASSERT_GE(Journal().size(), 3u);
        EXPECT_EQ(Journal()[0].first, "built-ins");
        EXPECT_EQ(Journal()[1].first, "int ctor");
    }
    // The hook is a static member of cClass, so left in place it would run for objects built in
    // later tests.
    cClass::RegisterBuiltIns = nullptr;
    EXPECT_GE(Calls, 1);
}

TEST_F(ClassTree, DestructionRunsCustomDtorThenMembers) {
    Trunk t;
    Journal().clear();
    t.CallDtor(&t);
    // An object's custom destructor runs before its members are touched, so it can still use them.
    // Members then follow in the order of registration, not in reverse as C++ would destroy them.
    const std::vector<std::string> Expected = {
        "Trunk custom dtor t", "int dtor Count",   "Branch custom dtor Arm",
        "float dtor Weight",   "Leaf custom dtor Tip", "int dtor Depth",
    };
    EXPECT_EQ(Named(NamesOf(t)), Expected);
}

TEST_F(ClassTree, HeapObjectsComeAndGoCleanly) {
    // The sanitizers watch this: construction and destruction through the registry, also
    // of prototypes' new_element copies.
    cClass *Prototype = comms::cClass_GetClassMember<Trunk>(nullptr, "Trunk");
    ASSERT_EQ(Prototype, comms::cClass_GetClassFromPalette("Trunk"));
    // The copy belongs to the caller and is deleted through a cClass pointer, which works because
    // the destructor is virtual. The prototype itself stays with the registry and must not be
    // deleted.
    std::unique_ptr<cClass> a(Prototype->new_element());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(static_cast<Trunk *>(a.get())->Count, 42);
    std::unique_ptr<Tower> b(new Tower);
    EXPECT_EQ(b->Count, 42);
    Journal().clear();
    b.reset();
    ASSERT_FALSE(Journal().empty());
    EXPECT_EQ(Journal().front().first, "Trunk custom dtor") << "the derived object's first step";
}

TEST_F(ClassTree, WalksArePreOrder) {
    Trunk t;
    Journal().clear();
    t.CallOnProcess(&t);
    const std::vector<std::string> Expected = {"Trunk process t", "Branch process Arm", "Leaf process Tip"};
    EXPECT_EQ(Named(NamesOf(t)), Expected);

    // Each object starts with different bits, so the results show that each one masks its own
    // flags: 0xF3 & 0x0F is 0x03 and 0x3C & 0x0F is 0x0C. Copying the parent's result would give
    // 0x0F everywhere.
    t.Flags = 0xFF;
    t.Arm.Flags = 0xF3;
    t.Arm.Tip.Flags = 0x3C;
    t.AndFlags(&t, 0x0F);
    EXPECT_EQ(t.Flags, 0x0F);
    EXPECT_EQ(t.Arm.Flags, 0x03);
    EXPECT_EQ(t.Arm.Tip.Flags, 0x0C);
}

TEST_F(ClassTree, ButtonsCallVirtualMethodsThroughTheObject) {
    Trunk t;
    Tower w;
    cClass *Button = t.GetElementClass(3);
    ASSERT_TRUE(Button->CheckIfFunction());
    EXPECT_FALSE(Button->CheckDirectCasting());
    // The button holds the method but no object. The object comes in as the element's data
    // pointer, which is why a method member's address is the object itself.
    Button->call(t.GetElementPtr(3, &t), nullptr);
    EXPECT_EQ(t.Pings, 1);
    EXPECT_STREQ(t.Pinged, "Trunk");

    // The same method called on a derived object runs the override.
    Button->call(static_cast<cClass *>(&w), nullptr);
    EXPECT_STREQ(w.Pinged, "Tower");

    // Tower's own copy of the inherited button still calls the method.
    const int i = 3;
    ASSERT_STREQ(w.GetElementID(i), "&Trunk::Ping");
    // Cleared so that the next check cannot succeed on the text left by the call above. Pings is
    // not reset and reaches 2 with this second call.
    w.Pinged = nullptr;
    w.GetElementClass(i)->call(w.GetElementPtr(i, &w), nullptr);
    EXPECT_STREQ(w.Pinged, "Tower");
    EXPECT_EQ(w.Pings, 2);

    Button->call(nullptr, nullptr); // nothing for a null object
    comms::_cButton<Trunk> Empty;
    Empty.call(&t, nullptr); // nor without a method
    EXPECT_EQ(t.Pings, 1);
}

TEST_F(ClassTree, DerivedClassListsParentMembersFirst) {
    Tower w;
    // The five members of Trunk keep their indexes 0 to 4, and Tower's own Height is added after
    // them.
    ASSERT_EQ(w.GetAmountOfElements(), 6);
    const char *Names[] = {"Count", "Arm", "Mode", "&Trunk::Ping", "", "Height"};
    const char *Hosts[] = {"Trunk", "Trunk", "Trunk", "Trunk", "Trunk", "Tower"};
    for (int i = 0; i < 6; i++) {
        EXPECT_STREQ(w.GetElementID(i), Names[i]) << i;
        EXPECT_STREQ(w.GetElementHostClass(i), Hosts[i]) << i;
    }
    EXPECT_TRUE(w.HasParentClass("Trunk"));
    // A class counts as its own parent in this query.
    EXPECT_TRUE(w.HasParentClass("Tower"));
    EXPECT_FALSE(w.HasParentClass("Branch"));
    EXPECT_EQ(w.GetElementPtr(1, &w), static_cast<cClass *>(&w.Arm)) << "inherited offsets hold";
    EXPECT_EQ(w.Arm.GetParent(), &w);
    EXPECT_EQ(w.Height, 7);

    comms::cOneClassStorage *Tw = w.GetClassStorage();
    comms::cOneClassStorage *Tr = comms::cClassGarbage::Get().FindClass("Trunk");
    ASSERT_NE(Tr, nullptr);
    EXPECT_TRUE(Tw->CheckParent("Trunk"));
    EXPECT_TRUE(Tr->CheckChildren("Tower"));
    EXPECT_EQ(Tr->ChildClasses.Count(), 1) << "entered once however often Tower registers";
    EXPECT_NE(Tw->Members[1]->Class, Tr->Members[1]->Class) << "the child's records own copies of the type objects";
}

TEST_F(ClassTree, ParentsAndRoots) {
    Trunk t;
    Leaf &Tip = t.Arm.Tip;
    EXPECT_EQ(t.GetRoot(), nullptr) << "no parent";
    // Levels 0 and 1 both mean the direct parent, 2 means the one above it, and climbing past the
    // top gives null.
    EXPECT_EQ(Tip.GetParent(0), &t.Arm);
    EXPECT_EQ(Tip.GetParent(1), &t.Arm);
    EXPECT_EQ(Tip.GetParent(2), &t);
    EXPECT_EQ(Tip.GetParent(3), nullptr);
    EXPECT_EQ(Tip.GetRoot(), &t);
    EXPECT_EQ(t.Arm.GetRoot(), &t);
    // GetRoot has to stop at an object that is its own parent, or the climb would never end.
    t.SetParent(&t); // a self-parent ends the climb
    EXPECT_EQ(Tip.GetRoot(), &t);
}

TEST_F(ClassTree, ElementsByName) {
    Trunk t;
    cClass *Type = nullptr;
    // The odd starting value is never dereferenced. It only makes sure that Extra is not null
    // before the call, so a lookup that left it alone would be noticed.
    void *Data = nullptr, *Extra = reinterpret_cast<void *>(1);
    cClass::CurrentContext = nullptr;
    ASSERT_TRUE(t.GetElementByName("Mode", &Type, &Data, &Extra, &t));
    EXPECT_EQ(cClass::CurrentContext, &t);
    EXPECT_EQ(Data, &t.Mode);
    EXPECT_STREQ(Type->GetClassName(), "_cIndex");
    EXPECT_EQ(Extra, comms::cEnums::Get("SampleModes"));
    // Outputs that are not wanted may be passed as null.
    EXPECT_TRUE(t.FindElementByName("Arm", &Type, &Data, nullptr, &t));
    EXPECT_EQ(Data, static_cast<cClass *>(&t.Arm));
    EXPECT_FALSE(t.GetElementByName("mode", &Type, &Data, &Extra, &t)) << "names are case-sensitive";
    EXPECT_FALSE(t.GetElementByName(nullptr, &Type, &Data, &Extra, &t));
    EXPECT_EQ(t.GetElementStorage("Count"), t.GetElementCMS(0));
    EXPECT_EQ(t.GetElementStorage("Nothing"), nullptr);
    EXPECT_STREQ(t.GetElementHostClass("Arm"), "Trunk");

    comms::cOneClassMemberInfo Info = t.GetElementInfo("Count", &t);
    EXPECT_EQ(Info.GetData(), &t.Count);
    EXPECT_STREQ(Info.Name(), "Count");
    // An unknown name gives an empty info and no error, so callers must check GetData or
    // GetStorage before use. Name stays usable as an empty string.
    comms::cOneClassMemberInfo None = t.GetElementInfo("Nothing", &t);
    EXPECT_EQ(None.GetData(), nullptr);
    EXPECT_EQ(None.GetClass(), nullptr);
    EXPECT_EQ(None.GetStorage(), nullptr);
    EXPECT_STREQ(None.Name(), "");

    cClass::CurrentContext = nullptr;
    t.Arm.GetElementPtr(0, &t.Arm);
    EXPECT_EQ(cClass::CurrentContext, &t.Arm) << "element access enters the object";
}

TEST_F(ClassTree, SecondRegisterMembersReparentsOnly) {
    Branch b;
    const int n = b.GetAmountOfElements();
    const int Records = comms::num_cOneClassMemberStorage;
    // The parent link belongs to each object while the records belong to the class. Clearing it
    // shows that a second RegisterMembers restores the link without adding any records.
    b.Tip.SetParent(nullptr);
    b.RegisterMembers();
    EXPECT_EQ(b.GetAmountOfElements(), n);
    EXPECT_EQ(comms::num_cOneClassMemberStorage, Records);
    EXPECT_EQ(b.Tip.GetParent(), &b);
}

} // namespace
