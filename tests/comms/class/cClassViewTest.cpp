/*
 * Registers small sample classes and checks how objects list, name, flag, expand and copy their
 * elements. The fixture registers the shared XML samples and the local families before each test,
 * because palette lookups and list expansion depend on what is registered. The view calls take a
 * bit mask: 1 selects leaves, 2 selects nodes and 4 adds the "add..." entry of a list. A view
 * index counts only what the mask lets through, so it can differ from the element index. The later
 * tests read fields by name and copy whole objects, with fallbacks and refusals for bad input.
 */
#include "comms/class/cClass.h"

#include "comms/class/cClassCopyContext.h"
#include "comms/class/cClassExpParams.h"
#include "comms/platform/cLog.h"
#include "tests/comms/class/XmlSamples.h"

#include <gtest/gtest.h>

#include <string>

using namespace comms;
using xmlsamples::HeavyItem;
using xmlsamples::Inner;
using xmlsamples::Item;
using xmlsamples::Settings;

namespace {

// Defines a complete class for the registry under the text Name. Cache is a static inside the
// method, so each generated class keeps its own storage pointer. In a derived sample CallCtor runs
// once per level, base first, and virtual calls made meanwhile resolve to the level under
// construction. The nothrow form makes new_element return null when memory runs out instead of
// throwing.
#define VIEW_SAMPLE(Type, Base, Name)                                                                                \
    class Type : public Base {                                                                                       \
    public:                                                                                                          \
        const char *GetClassName() override { return Name; }                                                         \
        cClass *new_element() override { return new (std::nothrow) Type; }                                           \
        cOneClassStorage *GetClassStorage() override {                                                               \
            static cOneClassStorage *Cache = nullptr;                                                                \
            return cClass_CachedStorage(Cache, Name);                                                                \
        }                                                                                                            \
        Type() { CallCtor(this); }                                                                                   \
        ~Type() override { CallDtor(this); }                                                                         \
        bool CheckDirectCasting() override { return true; }                                                          \
    };

// Two families of list element classes: one whose derived classes share a category, one
// with two categories.
VIEW_SAMPLE(OneBase, cClass, "ViewOneBase")
VIEW_SAMPLE(OneA, OneBase, "ViewOneA")
VIEW_SAMPLE(OneB, OneBase, "ViewOneB")
VIEW_SAMPLE(TwoBase, cClass, "ViewTwoBase")
VIEW_SAMPLE(TwoA, TwoBase, "ViewTwoA")
VIEW_SAMPLE(TwoB, TwoBase, "ViewTwoB")
VIEW_SAMPLE(TwoC, TwoBase, "ViewTwoC")
VIEW_SAMPLE(Lonely, cClass, "ViewLonely")

template <class T> void Reg(const char *Category, cClass *Base) {
    // Registration needs an instance, not just a type, so a temporary one stands for the class. A
    // null Base skips the link to a base class; the two family roots and Lonely are registered
    // that way.
    T t;
    cClass_RegClass(&t, Category);
    if (Base != nullptr) {
        cClass_RegBase(&t, Base);
    }
}

// The expectations in ExpansionLists follow this order: TwoA, TwoB and TwoC meet "Shapes" first
// and "Lights" second, which gives the category indices 0, 1, 0. SetUp repeats these calls for
// each test, so registering a class again must not make it appear twice in an expansion list.
void RegisterFamilies() {
    OneBase ob;
    TwoBase tb;
    Reg<OneBase>(nullptr, nullptr);
    Reg<OneA>("Shapes", &ob);
    Reg<OneB>("Shapes", &ob);
    Reg<TwoBase>(nullptr, nullptr);
    Reg<TwoA>("Shapes", &tb);
    Reg<TwoB>("Lights", &tb);
    Reg<TwoC>("Shapes", &tb);
    Reg<Lonely>(nullptr, nullptr);
}

// An object with a read-only value, a simple value and an invisible composite.
class Holder : public cClass {
public:
    int Locked = 0, Plain = 0;
    // Both composites have the same type, so the invisible flag alone decides whether
    // ContainsMember looks inside them.
    Inner Hidden;
    Inner Shown;
    const char *GetClassName() override { return "ViewHolder"; }
    cClass *new_element() override { return new (std::nothrow) Holder; }
    cOneClassStorage *GetClassStorage() override {
        static cOneClassStorage *Cache = nullptr;
        return cClass_CachedStorage(Cache, "ViewHolder");
    }
    Holder() { CallCtor(this); }
    ~Holder() override { CallDtor(this); }
    bool CheckDirectCasting() override { return true; }
    // Registration order fixes the element indices that FlagsAndContainment uses: Locked 0, Plain
    // 1, Hidden 2, Shown 3. InvisibleMode covers just the next registration: Shown follows Hidden
    // without touching the mode and is visible again. Inserting or moving a member here shifts
    // those indices.
    void RegisterMembers() override {
        if (NeedsMemberRegistration()) {
            ReadOnlyMode = 1;
            RegValue("_cInt", &Locked, "Locked");
            SimpleMode = 1;
            RegValue("_cInt", &Plain, "Plain");
            InvisibleMode = 1;
            RegComposite(Hidden, "Hidden");
            RegComposite(Shown, "Shown");
        }
    }
};

class ClassView : public ::testing::Test {
protected:
    void SetUp() override {
        cLog::Init();
        xmlsamples::RegisterItems();
        RegisterFamilies();
    }
};

} // namespace

TEST_F(ClassView, LeavesAndNodes) {
    Settings s;
    Inner &n = s.Nested;
    // The leaf and node checks need an object with a parent. A root object offers its plain values
    // as nodes too, as the checks on s further down show, so Depth would not count as a leaf
    // there.
    ASSERT_EQ(n.GetParent(), &s);
    // Depth is a value (leaf); Tint a composite with elements (node).
    EXPECT_FALSE(n.CheckIfElementIsNode(0, &n));
    EXPECT_TRUE(n.CheckIfElementIsNode(1, &n));
    // Index 2 lies past Depth and Tint; an index out of range answers false.
    EXPECT_FALSE(n.CheckIfElementIsNode(2, &n));
    EXPECT_EQ(n.GetAmountOfEditableElements(&n, 1), 1);
    EXPECT_EQ(n.GetAmountOfEditableElements(&n, 2), 1);
    // With mask 2 the view holds Tint alone, so view index 0 maps to element index 1. View index 1
    // is already past the end and gives -1. With mask 1 the same view index 0 means Depth, which
    // is element 0.
    EXPECT_EQ(n.GetIndexOfEditableElement(0, &n, 2), 1);
    EXPECT_EQ(n.GetIndexOfEditableElement(1, &n, 2), -1);
    EXPECT_STREQ(n.GetEditableElementName(0, &n, 1), "Depth");
    EXPECT_TRUE(n.CheckIfEditableElementIsNode(0, &n, 2));
    EXPECT_EQ(n.GetEditableElementData(0, &n, 2), &n.Tint);
    EXPECT_EQ(n.GetEditableElementClass(0, &n, 1), n.GetElementClass(0));

    // Mask 3 counts everything and maps k to k.
    const int All = s.GetAmountOfElements();
    EXPECT_EQ(s.GetAmountOfEditableElements(&s, 3), All);
    for (int k = 0; k < All; k++) {
        EXPECT_EQ(s.GetIndexOfEditableElement(k, &s, 3), k);
    }
    EXPECT_EQ(s.GetIndexOfEditableElement(All, &s, 3), -1);
    // A root object offers all its elements as nodes.
    EXPECT_EQ(s.GetAmountOfEditableElements(&s, 2), All);
    EXPECT_EQ(s.GetAmountOfEditableElements(&s, 1), 0);

    // A value type's own view of a value is empty.
    cClass *Int = cClass_GetClassFromPalette("_cInt");
    // The value is a plain int with no methods of its own, so the class object comes from the
    // palette and the address of the value is passed beside it.
    EXPECT_EQ(Int->GetAmountOfEditableElements(&s.I, 7), 0);
}

TEST_F(ClassView, ListEndsWithAddEntry) {
    Settings s;
    s.Items.Add(new Item);
    s.Items.Add(new HeavyItem);
    // Mask 7 joins the bits 1, 2 and 4: two items plus the "add..." entry make 3. Items take the
    // view indices 0 and 1 and are named by their class, and the entry comes last at 2. It has
    // neither data nor class behind it, so code walking a list view must be ready for null from
    // both calls.
    EXPECT_EQ(s.Items.GetAmountOfEditableElements(&s.Items, 7), 3);
    EXPECT_STREQ(s.Items.GetEditableElementName(1, &s.Items, 7), "XmlHeavyItem");
    EXPECT_STREQ(s.Items.GetEditableElementName(2, &s.Items, 7), "add...");
    EXPECT_STREQ(s.Items.GetEditableElementView(2, &s.Items, "", 7), "add...");
    EXPECT_EQ(s.Items.GetEditableElementData(2, &s.Items, 7), nullptr);
    EXPECT_EQ(s.Items.GetEditableElementClass(2, &s.Items, 7), nullptr);
    EXPECT_FALSE(s.Items.CheckIfEditableElementIsNode(2, &s.Items, 7));
    // Without bit 4 there is no entry.
    EXPECT_EQ(s.Items.GetAmountOfEditableElements(&s.Items, 3), 2);
}

TEST_F(ClassView, ExpansionLists) {
    cClassList<OneBase> Ones;
    cClassExpParams p;
    // The list is empty, so the "add..." entry sits at view index 0. Expanding it fills p with the
    // registered classes derived from the list's element type; the base itself is not offered.
    EXPECT_TRUE(Ones.GetEditableElementExpansionList(&p, 0, &Ones, 7, nullptr, nullptr));
    ASSERT_EQ(p.ClassNames.Count(), 2);
    EXPECT_STREQ(p.ClassNames[0].ToCharPtr(), "ViewOneA");
    EXPECT_STREQ(p.ClassNames[1].ToCharPtr(), "ViewOneB");
    EXPECT_EQ(p.CategoryNames.Count(), 0) << "a single category is not shown";

    cClassList<TwoBase> Twos;
    cClassExpParams q;
    EXPECT_TRUE(Twos.GetEditableElementExpansionList(&q, 0, &Twos, 7, nullptr, nullptr));
    ASSERT_EQ(q.ClassNames.Count(), 3);
    ASSERT_EQ(q.CategoryNames.Count(), 2);
    EXPECT_STREQ(q.CategoryNames[0].ToCharPtr(), "Shapes");
    EXPECT_STREQ(q.CategoryNames[1].ToCharPtr(), "Lights");
    // CategoryIndices runs parallel to ClassNames, and its numbers point into CategoryNames. The
    // third class has 0 again because it shares "Shapes" with the first.
    ASSERT_EQ(q.CategoryIndices.Count(), 3);
    EXPECT_EQ(q.CategoryIndices[0], 0);
    EXPECT_EQ(q.CategoryIndices[1], 1);
    EXPECT_EQ(q.CategoryIndices[2], 0);

    // A base without derived classes offers nothing.
    cClassList<Lonely> None;
    cClassExpParams r;
    EXPECT_FALSE(None.GetEditableElementExpansionList(&r, 0, &None, 7, nullptr, nullptr));
    EXPECT_EQ(r.ClassNames.Count(), 0);

    // Only the "add..." entry expands.
    Twos.Add(new TwoA);
    cClassExpParams t;
    // The new item takes view index 0 and pushes the entry to 1, so the index that expanded on the
    // empty list is refused now.
    EXPECT_FALSE(Twos.GetEditableElementExpansionList(&t, 0, &Twos, 7, nullptr, nullptr));
    EXPECT_TRUE(Twos.GetEditableElementExpansionList(&t, 1, &Twos, 7, nullptr, nullptr));
}

TEST_F(ClassView, FlagsAndContainment) {
    Settings Root;
    Holder h;
    // Root is declared before h, so h is destroyed before the parent it was given. The parent link
    // also serves the last Holder check: containment runs downwards only, and a parent is not a
    // member of its child.
    h.SetParent(&Root);
    EXPECT_TRUE(h.CheckIfElementReadOnly(0, &h, 3));
    EXPECT_FALSE(h.CheckIfElementSimple(0, &h, 3));
    EXPECT_TRUE(h.CheckIfElementSimple(1, &h, 3));
    EXPECT_TRUE(h.CheckIfElementInvisible(2, &h, 3));
    EXPECT_FALSE(h.CheckIfElementInvisible(3, &h, 3));
    // Holder registers four elements, so 9 is out of range, and the flag query answers false.
    EXPECT_FALSE(h.CheckIfElementReadOnly(9, &h, 3));

    EXPECT_TRUE(h.ContainsMember(&h.Shown.Tint)) << "two levels down";
    EXPECT_TRUE(h.ContainsMember(&h.Hidden)) << "the invisible element itself is an element";
    EXPECT_FALSE(h.ContainsMember(&h.Hidden.Tint)) << "nothing inside an invisible element";
    EXPECT_FALSE(h.ContainsMember(&Root));

    Settings s;
    Item *i = new Item;
    s.Items.Add(i);
    // Items of a list count as members of the object that holds the list, so the search passes
    // through s.Items to reach i.
    EXPECT_TRUE(s.ContainsMember(i));
    EXPECT_TRUE(s.ContainsMember(&s.Nested.Tint));

    // The "name" view gives the name of the element instead of its value; element 0 of Settings is
    // I.
    EXPECT_STREQ(s.GetElementView(0, "name"), "I");
}

TEST_F(ClassView, FieldQueries) {
    Settings s;
    // Values come back in their text form, so 0.5 reads as "0.500". A missing field gives an empty
    // string and not null, so the result can be used without a null check.
    EXPECT_STREQ(s.GetStringField("F"), "0.500");
    EXPECT_STREQ(s.GetStringField("Mode"), "On");
    EXPECT_STREQ(s.GetStringField("Missing"), "");
    // The second argument is the fallback. It is returned for a missing field and for text that
    // does not parse as a number, and the varying fallback values show which call produced the
    // result.
    EXPECT_EQ(s.GetIntField("I", -1), 5);
    EXPECT_EQ(s.GetIntField("Missing", -3), -3);
    EXPECT_EQ(s.GetIntField("S", -4), -4) << "text that is no number";
    EXPECT_FLOAT_EQ(s.GetFloatField("F", 9), 0.5f);
    EXPECT_FLOAT_EQ(s.GetFloatField("Missing", 9), 9);
    // A query by an element class name does not add to a list.
    EXPECT_STREQ(s.Items.GetStringField("XmlItem"), "");
    EXPECT_EQ(s.Items.Count(), 0);

    cStr Out("unchanged");
    cClass *Float = cClass_GetClassFromPalette("_cFloat");
    // The return value is false even when the "value" mask fills Out, so it cannot tell a caller
    // whether text was written. The preset "unchanged" shows that an unknown mask and a null mask
    // leave Out alone.
    EXPECT_FALSE(Float->GetClassPresentationMask(Out, &s.F, nullptr, "value", 0));
    EXPECT_STREQ(Out.ToCharPtr(), "0.500");
    Out = "unchanged";
    EXPECT_FALSE(Float->GetClassPresentationMask(Out, &s.F, nullptr, "other", 0));
    EXPECT_FALSE(Float->GetClassPresentationMask(Out, &s.F, nullptr, nullptr, 0));
    EXPECT_STREQ(Out.ToCharPtr(), "unchanged");
}

TEST_F(ClassView, Copy) {
    Settings a;
    a.I = 11;
    a.S = "copied";
    a.Nested.Tint.Color = cColor(0.5f, 0.5f, 0.5f, 0.5f);
    HeavyItem *h = new HeavyItem;
    h->Mass = 8;
    h->Title = "heavy";
    a.Items.Add(h);

    Settings b;
    b.Scratch = 7;
    // Two items are placed in the destination so that the count of 1 after copying proves the list
    // was replaced, not appended to, even with keep.
    b.Items.Add(new Item);
    b.Items.Add(new Item);
    EXPECT_TRUE(a.Copy(&b, true));
    // Scratch is not carried over by Copy, so its value shows what happened to the destination
    // beforehand: 7 survives with keep, and a reset turns it into 0.
    EXPECT_EQ(b.Scratch, 7) << "keep leaves the destination as it was first";
    EXPECT_EQ(b.I, 11);
    EXPECT_STREQ(b.S.ToCharPtr(), "copied");
    EXPECT_EQ(b.Nested.Tint.Color.a, 0.5f);
    ASSERT_EQ(b.Items.Count(), 1);
    // This has to be an ASSERT: the static_cast below is valid only if the copied item kept its
    // derived class. The later pointer comparison shows that the item is a new object and not
    // shared between the lists.
    ASSERT_STREQ(b.Items[0]->GetClassName(), "XmlHeavyItem");
    EXPECT_EQ(static_cast<HeavyItem *>(b.Items[0])->Mass, 8);
    EXPECT_STREQ(b.Items[0]->Title.ToCharPtr(), "heavy");
    EXPECT_NE(b.Items[0], a.Items[0]);

    b.Scratch = 7;
    EXPECT_TRUE(a.Copy(&b, false));
    EXPECT_EQ(b.Scratch, 0) << "without keep the destination is reset first";

    Holder Other;
    // Copy refuses a destination of another class and a null destination, and below also a source
    // whose class differs from the destination's.
    EXPECT_FALSE(a.Copy(&Other, false));
    EXPECT_FALSE(a.Copy(nullptr, false));
    cClass *Int = cClass_GetClassFromPalette("_cInt");
    EXPECT_FALSE(Int->Copy(&b, false));

    // A value type without a copy of its own goes through its text form.
    int x = 4, y = 0;
    cClass *Index = cClass_GetClassMember<_cIndex>(nullptr, "_cIndex");
    // The source data comes first and the destination data fourth, so the 4 in x arrives in y. The
    // last call passes one object as both and must still succeed.
    EXPECT_TRUE(Index->FullCopy(&x, nullptr, Index, &y, nullptr, nullptr));
    EXPECT_EQ(y, 4);
    EXPECT_TRUE(a.FullCopy(&a, nullptr, &a, &a, nullptr, nullptr));

    cClassCopyContext Context;
    ScanForRC(&a, &Context);
    EXPECT_EQ(Context.IDs.Count(), 0) << "no named objects inside";
}
