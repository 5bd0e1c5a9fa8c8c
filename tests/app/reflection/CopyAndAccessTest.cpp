/*
 * Tests copying, references and element access on reflected objects. Small local classes register
 * their members once, and the tests drive them, together with the shared sample classes, through
 * copy calls and through lookups by position or by name. Positions count the members visible under
 * the class mask, so they can differ from the order of registration. Named objects meet in the
 * global CPGARB table, which makes the reference test a strict sequence: its steps rely on the
 * record state left by the steps above.
 */
#include "app/reflection/ReferableBaseClass.h"
#include "tests/app/reflection/ReflectionSamples.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Pairs with FloatX: both register X and Y, but X is an int here and a float there, while Y has
// one type in both. A copy between them can therefore show a skipped member next to a copied one.
class IntX : public BaseClass {
public:
    PELM_CLASS_BASICS(IntX)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override {
        // Shared by all objects of the class, so members are registered once however many objects
        // exist. It is set before the registration calls, so a nested call returns at once.
        static bool Done = false;
        if (!Done) {
            Done = true;
            SAMPLE_MEMBER(_int, X, "X", nullptr);
            SAMPLE_MEMBER(_int, Y, "Y", nullptr);
        }
    }
    int X = 0;
    int Y = 0;
};

class FloatX : public BaseClass {
public:
    PELM_CLASS_BASICS(FloatX)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override {
        static bool Done = false;
        if (!Done) {
            Done = true;
            SAMPLE_MEMBER(_float, X, "X", nullptr);
            SAMPLE_MEMBER(_int, Y, "Y", nullptr);
        }
    }
    float X = 0;
    int Y = 0;
};

// Members masked 1, 2 and 4 under class mask 6; one integer property.
class Masked : public BaseClass {
public:
    PELM_CLASS_BASICS(Masked)
    bool CheckDirectCasting() override { return true; }
    // 6 is binary 110. A has mask 1, and 6 & 1 is 0, so A is hidden. B (2), C (4) and P (2) stay
    // visible and take positions 0, 1 and 2.
    unsigned int GetClassMask() override { return 6; }
    void RegisterMembers() override {
        static bool Done = false;
        if (!Done) {
            Done = true;
            _int *t = static_cast<_int *>(_get_cmemb(static_cast<_int *>(nullptr), "_int"));
            RegisterOneMember(t, &A, "A", nullptr, GetClassName(), false, 1);
            RegisterOneMember(t, &B, "B", nullptr, GetClassName(), false, 2);
            // Must stay between B and C: the members registered before it remain writable, and C
            // becomes read-only. The two CheckIfElementReadOnly checks below depend on this order.
            BaseClass::ReadOnlyMode = true;
            RegisterOneMember(t, &C, "C", nullptr, GetClassName(), false, 4);
            RegisterOneMemberIntProperty(t, &GetP, &SetP, "P", nullptr, GetClassName(), 2);
        }
    }
    // P is registered by this getter and setter instead of by address, so reads and writes of the
    // property go through them. The object arrives as an untyped pointer.
    static int GetP(void *o) { return static_cast<Masked *>(static_cast<BaseClass *>(o))->P; }
    static void SetP(void *o, int v) { static_cast<Masked *>(static_cast<BaseClass *>(o))->P = v; }
    int A = 1, B = 2, C = 3, P = 0;
};

// The name field is inherited, and it is registered here under the text "Name" beside Value.
class Named : public ReferableBaseClass {
public:
    PELM_CLASS_BASICS(Named)
    void RegisterMembers() override {
        static bool Done = false;
        if (!Done) {
            Done = true;
            SAMPLE_MEMBER(_str, name, "Name", nullptr);
            SAMPLE_MEMBER(_int, Value, "Value", nullptr);
        }
    }
    int Value = 0;
};
} // namespace

TEST(CopyTest, CopyKeepsOrResetsTheTarget) {
    // The source holds a plain number, a text, an array element, a child inside a node and an
    // owned pointer, so one Copy call goes through all these kinds of member.
    SampleAll a;
    a.Int = 5;
    a.Text.Assign("src");
    a.Tags.Add(new _str("s"));
    a.Node.Children.Add(new SampleLeaf);
    a.Ptr.ExpandWith("SampleNode", &a.Ptr);
    a.Ptr.Pointee->Weight = 3;

    // Short is set only here and has its default in the source, which shows that a default value
    // also overwrites the target.
    SampleAll b;
    b.Short = 9;
    b.Tags.Add(new _str("old"));
    ASSERT_TRUE(a.Copy(&b, true));
    EXPECT_EQ(b.Int, 5);
    EXPECT_EQ(b.Short, 0) << "every member of the same class is copied, default or not";
    EXPECT_EQ(b.Tags.Count(), 2) << "kept elements stay, copies are appended";
    EXPECT_STREQ(b.Tags[1]->cpchar(), "s");
    ASSERT_EQ(b.Node.Children.Count(), 1);
    EXPECT_STREQ(b.Node.Children[0]->GetClassName(), "SampleLeaf");
    ASSERT_NE(b.Ptr.Pointee, nullptr);
    // The pointee must be a new object whose parent is the target's own pointer. A ClassPtr
    // deletes what it points to, so sharing one pointee would delete it twice.
    EXPECT_NE(b.Ptr.Pointee, a.Ptr.Pointee);
    EXPECT_EQ(b.Ptr.Pointee->Weight, 3.0f);
    EXPECT_EQ(b.Ptr.Pointee->GetParent(), &b.Ptr);

    SampleAll c;
    c.Tags.Add(new _str("old"));
    // With false the target's old element is dropped before the copy is added, so the count is 1,
    // where the call with true gave 2.
    ASSERT_TRUE(a.Copy(&c, false));
    EXPECT_EQ(c.Tags.Count(), 1);

    IntX i;
    FloatX f;
    EXPECT_FALSE(i.Copy(&f, false)) << "different classes";
    _int Value;
    EXPECT_FALSE(Value.Copy(&Value, false)) << "a value class is not an object";
}

TEST(CopyTest, MembersOfDifferentTypesAreSkipped) {
    IntX i;
    i.X = 7;
    i.Y = 8;
    FloatX f;
    f.X = 1.5f;
    CopyContext Context;
    // Called directly because Copy refuses objects of different classes. X is skipped for its
    // type, so f.X keeps 1.5, while Y goes from 8 to 8.
    EXPECT_TRUE(i.FullCopy(&i, nullptr, &f, &f, nullptr, &Context));
    EXPECT_EQ(f.X, 1.5f);
    EXPECT_EQ(f.Y, 8);
}

TEST(CopyTest, ValueClassCopiesThroughItsText) {
    BaseClass *Float = _get_cmemb(static_cast<_float *>(nullptr), "_float");
    float Src = 1.23456789f, Dst = 0;
    CopyContext Context;
    // The qualified call runs the base class version even if _float overrides it. A float may need
    // nine significant digits to survive a trip through text: 1.23457 would read back as another
    // value.
    EXPECT_TRUE(Float->BaseClass::FullCopy(&Src, nullptr, Float, &Dst, nullptr, &Context));
    EXPECT_EQ(Dst, Src) << "the text keeps every digit the value needs";
}

TEST(CopyTest, NamedCopiesAndReferences) {
    EXPECT_EQ(ClassPointersGarbage::GetBranch("AB"), 197);

    Named a;
    a.name.Assign("word_copy#2");
    a.Value = 4;
    Named b;
    CopyContext Context;
    Context.copy_number = -3;
    ASSERT_TRUE(a.FullCopy(&a, nullptr, &b, &b, nullptr, &Context));
    // The name already ends in a copy number, so the number is replaced: "#2" becomes "#3", and no
    // second suffix is added.
    EXPECT_STREQ(b.name.cpchar(), "word_copy#3");
    EXPECT_EQ(b.Value, 4);

    // A reference made before its object exists is linked when the object appears.
    SampleAll Requester;
    // With no such object yet, AddRef still returns a record index, and the record's object stays
    // null until one is linked.
    const int Ref = CPGARB.AddRef("Named", "target", &Requester);
    ASSERT_NE(Ref, -1);
    EXPECT_EQ(CPGARB.Record(unsigned(Ref))->object, nullptr);
    EXPECT_EQ(CPGARB.AddRef("Named", "target", &Requester), Ref) << "the same unresolved record";
    {
        // This block ends the life of t before the record is read again. The reference r is
        // declared after t, so it is destroyed first.
        Named t;
        // The name has to be set before TryToLinkClass, because the waiting record is matched by
        // it. The object then takes that record's index as its global ID.
        t.name.Assign("target");
        CPGARB.TryToLinkClass(&t);
        EXPECT_EQ(CPGARB.Record(unsigned(Ref))->object, &t);
        EXPECT_EQ(t.GetObjectGlobalID(), Ref);
        EXPECT_EQ(CPGARB.AddRef("Named", "target", &Requester), Ref);

        _str_ref r;
        r.SetRef("target", unsigned(Ref));
        EXPECT_EQ(r.Get(), &t);
    }
    // The object is gone: the record waits for its references to be released.
    EXPECT_EQ(CPGARB.Record(unsigned(Ref))->object, nullptr);
    // The references must be released before the next AddRef, since a record still in use could
    // not be handed to another name.
    for (int i = 0; i < 4; i++) {
        CPGARB.DelRef(unsigned(Ref));
    }
    EXPECT_EQ(CPGARB.AddRef("Named", "other", &Requester), Ref) << "a released record is reused";
    CPGARB.DelRef(unsigned(Ref));

    // Copying collects the ids of named objects.
    ScanForRC(&a, &Context);
    // Context already served the FullCopy above and may hold earlier ids, so only the last entry
    // is compared.
    ASSERT_GT(Context.ids.Count(), 0);
    EXPECT_EQ(Context.ids[Context.ids.Count() - 1], a.GetObjectGlobalID());
}

TEST(ElementAccessTest, MasksAndRawIndexes) {
    Masked m;
    ASSERT_EQ(m.GetAmountOfElements(), 3);
    EXPECT_STREQ(m.GetElementID(0), "B");
    EXPECT_STREQ(m.GetElementID(1), "C");
    EXPECT_STREQ(m.GetElementID(2), "P");
    // RawIndex addresses the record itself and ignores the mask, so it reaches the hidden A, while
    // position 0 means B.
    EXPECT_EQ(m.GetElementPtr(BaseClass::RawIndex, &m), &m.A);
    // Visible position 1 is C, which is third in the record, so its real index is 2.
    EXPECT_EQ(m.GetRealMaskedPosition(1), 2);
    EXPECT_EQ(m.GetElementPtr(0, &m), &m.B);

    // An integer property is read into one holder.
    m.P = 10;
    // The pointer leads to the shared holder and not to P, so the next read overwrites what First
    // points at. A caller has to use the value before reading again.
    int *First = static_cast<int *>(m.GetElementPtr(2, &m));
    m.P = 11;
    int *Second = static_cast<int *>(m.GetElementPtr(2, &m));
    EXPECT_EQ(First, Second);
    EXPECT_EQ(*Second, 11);
    int v = 12;
    m.LoadMemberDirect(&v, nullptr, 2);
    EXPECT_EQ(m.P, 12);

    EXPECT_EQ(m.GetIntField("C", -1), 3);
    // A hidden member is treated like a missing one, so the caller's default comes back.
    EXPECT_EQ(m.GetIntField("A", -1), -1) << "masked out";
    EXPECT_EQ(m.GetFloatField("Missing", 2.5f), 2.5f);
    BaseClass *Class = nullptr;
    void *Data = nullptr;
    EXPECT_TRUE(m.GetElementByName("C", &Class, &Data, nullptr, &m));
    EXPECT_EQ(Data, &m.C);
    EXPECT_FALSE(m.GetElementByName(nullptr, &Class, &Data, nullptr, &m));
    OneClassMemberInfo Info = m.GetElementInfo("A", &m);
    EXPECT_EQ(Info.GetData(), &m.A) << "by record name, whatever the mask";
    EXPECT_EQ(m.GetElementInfo("Nope", &m).GetData(), nullptr);
    EXPECT_TRUE(m.CheckIfElementReadOnly(1, &m, 3));
    EXPECT_FALSE(m.CheckIfElementReadOnly(0, &m, 3));
    EXPECT_STREQ(m.GetElementHostClass("B"), "Masked");
    EXPECT_TRUE(m.HasParentClass("Masked"));
}

TEST(ElementAccessTest, EditableView) {
    SampleAll o;
    const int n = o.GetAmountOfElements();
    EXPECT_EQ(o.GetAmountOfEditableElements(&o, 3), n);
    // An array: its expansion rules add the "add..." entry.
    ClassArray<SampleNode> &Array = o.Node.Children;
    Array.Add(new SampleNode);
    // 7 differs from 3 by the bit 4, which brings in the extra entry: the one real element is at
    // position 0 and "add..." follows at 1. No element stands behind that entry, so its class is
    // null.
    EXPECT_EQ(Array.GetAmountOfEditableElements(&Array, 3), 1);
    EXPECT_EQ(Array.GetAmountOfEditableElements(&Array, 7), 2);
    EXPECT_STREQ(Array.GetEditableElementName(1, &Array, 7), "add...");
    EXPECT_STREQ(Array.GetEditableElementView(1, &Array, "", 7), "add...");
    EXPECT_EQ(Array.GetEditableElementClass(1, &Array, 7), nullptr);
    EXPECT_TRUE(o.CheckIfElementIsNode(o.FindElementIndex("Node"), &o));
    EXPECT_FALSE(o.CheckIfElementIsNode(o.FindElementIndex("Int"), &o));
    // n is one past the last position and must give a plain false.
    EXPECT_FALSE(o.CheckIfElementIsNode(n, &o));

    // The array offers SampleNode's children; one display text is dropped.
    ClassExpParams List;
    EXPECT_TRUE(Array.GetEditableElementExpansionList(List, 1, &Array, 7, nullptr, nullptr));
    ASSERT_EQ(List.names.Count(), 1);
    EXPECT_STREQ(List.names[0], "SampleLeaf");
    EXPECT_EQ(List.texts.Count(), 0);
    ClassExpParams None;
    EXPECT_FALSE(Array.GetEditableElementExpansionList(None, 0, &Array, 7, nullptr, nullptr)) << "an element";

    // Both texts start non-empty to show that the call clears them when the member has nothing to
    // offer.
    DString Message("m"), Hint("h");
    o.GetElementMessageAndHintInEditor(Message, Hint, &o, const_cast<char *>("Int"));
    EXPECT_TRUE(Message.IsEmpty());
    EXPECT_TRUE(Hint.IsEmpty());
}

TEST(MethodMembersTest, MethodsAndPointers) {
    SampleAll o;
    BaseClass *Press = o.GetElementClass(o.FindElementIndex("PRESS"));
    ASSERT_NE(Press, nullptr);
    EXPECT_TRUE(Press->CheckIfFunction());
    // A method member is run through its class object, which gets the address that GetElementPtr
    // returns for it.
    Press->call(o.GetElementPtr(o.FindElementIndex("PRESS"), &o), nullptr);
    EXPECT_EQ(o.Presses, 1);

    ClassPtr<SampleNode> &p = o.Ptr;
    EXPECT_STREQ(p.GetClassName(), "ClassPtr.SampleNode");
    EXPECT_EQ(p.GetAmountOfElements(), 0);
    // An empty pointer has no elements, yet position 0 still has the id "NULL". In binary form it
    // is a single zero byte.
    EXPECT_STREQ(p.GetElementID(0), "NULL");
    EXPECT_STREQ(p.GetExpansionBaseClass(), "SampleNode");
    MemoryBinStream m;
    p.SaveBin(&p, nullptr, &m, nullptr, nullptr);
    EXPECT_EQ(m.Size(), 1u);
    EXPECT_EQ(m.GetData()[0], 0);

    ASSERT_EQ(p.ExpandWith("SampleLeaf", &p), 0);
    SampleNode *First = p.Pointee;
    EXPECT_EQ(p.ExpandWith("SampleNode", &p), 0);
    EXPECT_NE(p.Pointee, nullptr);
    EXPECT_STREQ(p.Pointee->GetClassName(), "SampleNode");
    (void)First; // deleted by the replacement (leak detection checks it)
    // Only an empty pointer names a base class to expand with; a filled one gives null.
    EXPECT_EQ(p.GetExpansionBaseClass(), nullptr);
    // A failed expansion does not keep the old object: the pointer ends up empty.
    EXPECT_EQ(p.ExpandWith("NotAClass", &p), -1);
    EXPECT_EQ(p.Pointee, nullptr);

    // Text: an unknown class name leaves the pointer empty.
    xmlQuote q;
    ASSERT_GT(q.Load("<SampleAll><Ptr><Unknown></Unknown></Ptr></SampleAll>"), 0);
    ErrorPager Errors;
    o.Load(q, &o, &Errors);
    EXPECT_EQ(p.Pointee, nullptr);
    EXPECT_FALSE(Errors.text.IsEmpty());
}
