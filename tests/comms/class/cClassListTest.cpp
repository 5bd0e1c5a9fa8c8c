/*
 * Exercises a list of reflected objects: how it names and registers itself, exposes its elements
 * as members, grows by class name, removes, moves, resets and copies. The fixture registers the
 * element classes first, because growing by name depends on them. Range and order checks write the
 * list as a string of depths, which makes each expected result a short literal. A process-wide
 * flag decides whether constructing a list empties it, so the fixture clears that flag on both
 * sides of a test.
 */
#include "ClassSamples.h"

#include "comms/class/cClassList.h"
#include "comms/platform/cLog.h"

#include <gtest/gtest.h>

#include <string>

using namespace samples;
using comms::cClass;
using comms::cClassList;

namespace {

// A Leaf of another kind, to be offered to a list of Leaf.
class BigLeaf : public Leaf {
public:
    SAMPLE_CLASS(BigLeaf, "BigLeaf")
    BigLeaf() { CallCtor(this); }
    ~BigLeaf() override { CallDtor(this); }
};

typedef cClassList<Leaf> Leaves;

class ClassList : public testing::Test {
protected:
    void SetUp() override {
        comms::cLog::Init();
        RegisterValueTypes();
        // Called for the registration and not for the result: ExpandWith can only create classes
        // that can be found by name.
        comms::cClass_GetClassMember<Leaf>(nullptr, "Leaf");
        comms::cClass_GetClassMember<BigLeaf>(nullptr, "BigLeaf");
        comms::cClass_GetClassMember<Branch>(nullptr, "Branch");
        comms::cClassList_CtorNoClear = 0;
    }
    // Runs even after a failed ASSERT, so a test that returned early can't leave the flag set for
    // the next one.
    void TearDown() override { comms::cClassList_CtorNoClear = 0; }

    // A list of three leaves with depths 1, 2, 3.
    static void Fill(Leaves &l) {
        // Depths 1 to 3 tell the elements apart and differ from a Leaf's default of 7, so a reset
        // shows.
        for (int i = 1; i <= 3; i++) {
            Leaf *e = new Leaf;
            e->Depth = i;
            l.Add(e);
        }
    }
    // One digit per element and a dash for an empty slot: three filled leaves and a null give
    // "123-". It works only while depths have a single digit.
    static std::string Depths(Leaves &l) {
        std::string s;
        for (int i = 0; i < l.Count(); i++) {
            s += l[i] != nullptr ? std::to_string(l[i]->Depth) : "-";
        }
        return s;
    }
};

TEST_F(ClassList, NamesAndRules) {
    Leaves l;
    EXPECT_STREQ(l.GetClassName(), "cClassList.Leaf");
    EXPECT_TRUE(l.CheckDirectCasting());
    EXPECT_EQ(l.GetExpansionRules(), 2);
    EXPECT_STREQ(l.GetExpansionBaseClass(), "Leaf");
    EXPECT_EQ(l.GetAmountOfElements(), 0);

    // The automatic form has to be tried first. After the explicit registration below, the name
    // would be in the palette either way.
    comms::cClass_RegClassAuto(&l, nullptr);
    EXPECT_EQ(comms::cClass_GetClassFromPalette("cClassList.Leaf"), nullptr) << "the automatic form skips it";
    comms::cClass_RegClass(&l, nullptr);
    cClass *Prototype = comms::cClass_GetClassFromPalette("cClassList.Leaf");
    ASSERT_NE(Prototype, nullptr);
    EXPECT_EQ(Prototype->GetAmountOfElements(), 0) << "a new list is empty";
}

TEST_F(ClassList, ElementsAreTheirObjects) {
    Leaves l;
    Fill(l);
    l.Add(nullptr);
    ASSERT_EQ(l.GetAmountOfElements(), 4);
    EXPECT_STREQ(l.GetElementID(0), "Leaf");
    EXPECT_STREQ(l.GetElementID(3), "NULL") << "how an empty slot is saved";
    EXPECT_EQ(l.GetElementID(4), nullptr);
    EXPECT_EQ(l.GetElementClass(1), l[1]);
    EXPECT_EQ(l.GetElementPtr(1, &l), static_cast<cClass *>(l[1]));
    EXPECT_EQ(l.GetElementPtr(9, &l), nullptr);
    EXPECT_EQ(l[0]->GetParent(), &l);
    EXPECT_EQ(l.IndexOf(static_cast<cClass *>(l[2])), 2);
    EXPECT_EQ(l.IndexOf(&l), -1);

    // Building the leaves may already have written to the journal, so it is cleared to leave only
    // the walk's entries.
    Journal().clear();
    l.CallOnProcess(&l);
    ASSERT_EQ(Journal().size(), 3u) << "the walk visits every element, not the empty slot";
    EXPECT_EQ(Journal()[0].second, l[0]);
}

TEST_F(ClassList, ExpandWithTakesOnlyElementClasses) {
    Leaves l;
    struct Case {
        const char *Class;
        int Index;
        const char *Why;
    } Cases[] = {
        {"Leaf", 0, "the element class"},
        {"BigLeaf", 1, "a class derived from it"},
        {"Branch", -1, "a registered class that is no Leaf"},
        {"NoSuchClass", -1, "not registered"},
        {nullptr, -1, "no name"},
    };
    const size_t LogStart = comms::cLog::GetLog().size();
    // The cases build on one another in a single list: the second index is 1 because the first
    // case added an element, and refused names add nothing.
    for (const Case &c : Cases) {
        EXPECT_EQ(l.ExpandWith(c.Class, &l), c.Index) << c.Why;
    }
    ASSERT_EQ(l.Count(), 2);
    EXPECT_STREQ(l[1]->GetClassName(), "BigLeaf");
    EXPECT_EQ(l[1]->GetParent(), &l);
    EXPECT_EQ(l[1]->Depth, 7) << "a default object";
    EXPECT_EQ(comms::cClassGarbage::Get().FindClass("NoSuchClass"), nullptr) << "a file's name creates no storage";
    EXPECT_NE(comms::cLog::GetLog().find("Branch", LogStart), std::string::npos) << "the refusal is logged";

    // Loading an element by its class name goes through ExpandWith.
    cClass *Type = nullptr;
    void *Data = nullptr;
    ASSERT_TRUE(l.GetElementByName("Leaf", &Type, &Data, nullptr, &l));
    EXPECT_EQ(l.Count(), 3);
    // Data is an untyped pointer, so it is compared with the element's address as a cClass, the
    // type it stands for.
    EXPECT_EQ(Data, static_cast<cClass *>(l[2]));
    EXPECT_FALSE(l.GetElementByName("Branch", &Type, &Data, nullptr, &l));
}

// A range that does not fit is refused whole and not cut to size: {2, 2} leaves the last leaf in
// place. With the huge count, start plus count would overflow an int, so the check can't rely on
// that sum.
TEST_F(ClassList, RemoveAtChecksTheRange) {
    struct Case {
        int Start, Count;
        const char *Left;
        const char *Why;
    } Cases[] = {
        {1, 1, "13", "middle"},
        {0, 3, "", "all"},
        {2, 2, "123", "runs past the end"},
        {-1, 1, "123", "negative start"},
        {3, 1, "123", "start past the end"},
        {0, 0, "123", "nothing"},
        {1, 0x7FFFFFFF, "123", "huge count"},
    };
    for (const Case &c : Cases) {
        Leaves l;
        Fill(l);
        l.RemoveAt(c.Start, c.Count);
        EXPECT_EQ(Depths(l), c.Left) << c.Why;
    }
}

// A move swaps two elements and does not shift those between: 0 with step 2 turns 123 into 321,
// not 231. Both ends are checked, so index 5 with step -4 fails although its target, 1, exists. A
// zero step succeeds before any check of the index.
TEST_F(ClassList, MoveElement) {
    struct Case {
        int Index;
        signed char Step;
        bool Moved;
        const char *Order;
        const char *Why;
    } Cases[] = {
        {1, -1, true, "213", "up one"},
        {0, 2, true, "321", "swap with two down"},
        {1, 0, true, "123", "no step"},
        {0, -1, false, "123", "above the first"},
        {2, 1, false, "123", "below the last"},
        {5, -4, false, "123", "index outside"},
        {-1, 0, true, "123", "no step, whatever the index"},
    };
    for (const Case &c : Cases) {
        Leaves l;
        Fill(l);
        EXPECT_EQ(l.MoveElement(c.Index, c.Step), c.Moved) << c.Why;
        EXPECT_EQ(Depths(l), c.Order) << c.Why;
    }
}

TEST_F(ClassList, ConstructionEmptiesOrResets) {
    Leaves l;
    Fill(l);
    l.Add(nullptr);
    // With the flag set, constructing again keeps the element count and resets each leaf to depth
    // 7. The empty slot stays empty.
    comms::cClassList_CtorNoClear = 1;
    l.CallCtor(&l);
    EXPECT_EQ(Depths(l), "777-") << "kept and reset to defaults in place";
    comms::cClassList_CtorNoClear = 0;
    l.CallCtor(&l);
    EXPECT_EQ(l.Count(), 0);
}

TEST_F(ClassList, FullCopyMakesNewElements) {
    Leaves a, b;
    Fill(a);
    a.Add(nullptr);
    // Puts something into the target beforehand, so a count of three after the copy proves that it
    // was emptied and not appended to.
    Leaf *Old = new Leaf;
    b.Add(Old);
    EXPECT_TRUE(a.FullCopy(&a, nullptr, &b, &b, nullptr, nullptr));
    ASSERT_EQ(b.Count(), 3) << "emptied, then one copy per element; empty slots are not copied";
    for (int i = 0; i < 3; i++) {
        EXPECT_NE(b[i], a[i]);
        EXPECT_EQ(b[i]->GetParent(), &b);
    }
    // Emptying the target first would destroy the source here, so a copy onto itself has to be
    // recognised before that step.
    EXPECT_TRUE(a.FullCopy(&a, nullptr, &a, &a, nullptr, nullptr));
    EXPECT_EQ(Depths(a), "123-") << "copying onto itself changes nothing";

    cClass *n = a.new_element();
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->GetAmountOfElements(), 0);
    // The new list belongs to the caller.
    delete n;
}

} // namespace
