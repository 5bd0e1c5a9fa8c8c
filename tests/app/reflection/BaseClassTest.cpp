/*
 * Exercises the reflection registry with a three-level class hierarchy, a property and an array of
 * objects. Each class registers its members once into a record kept under the class name, and the
 * tests then find members, addresses, types and flags through that record instead of through C++.
 * The registry and the ENUM tables are shared by the whole process, so what one test registers
 * stays for later ones. GetClass creates a missing record, while FindClass only looks.
 */
#include "app/reflection/BaseClass.h"

#include "app/reflection/ClassArray.h"
#include "app/reflection/Enumerator.h"
#include "app/reflection/MemberTypes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Members belong to the class and not to an object, so they are registered once. The order of the
// calls fixes the member indices that FindMember and GetElementPtr work with.
class Level1 : public BaseClass {
public:
    PELM_CLASS_BASICS(Level1)
    void RegisterMembers() override {
        static bool Done = false;
        if (Done) {
            return;
        }
        // Set before the work, so a call that comes back here during registration returns at once.
        Done = true;
        if (GetClassStorage()->Members.Count() == 0) {
            // The null pointer only carries the type. &Count is a field of this one object, but
            // the record must serve every object, as the check of GetElementPtr on a new object
            // shows.
            RegisterOneMember(_get_cmemb(static_cast<_int *>(nullptr), "_int"), &Count, "Count", nullptr,
                              GetClassName(), false, 0xFFFFFFFFu);
            reg_auto(this, Name, "Name", nullptr, 0xFFFFFFFFu);
            // Applies to the next registration only, so it must stand directly before the member
            // it is meant for.
            BaseClass::ReadOnlyMode = true;
            RegisterOneMember(_get_cmemb(static_cast<_bool *>(nullptr), "_bool"), &Flag, "Flag", nullptr,
                              GetClassName(), false, 0xFFFFFFFFu);
        }
    }
    int Count = 0;
    _str Name;
    bool Flag = false;
};

class Level2 : public Level1 {
public:
    PELM_CLASS_BASICS(Level2)
    void RegisterMembers() override {
        // Each override has its own Done, so registering Level1 does not stop Level2. The base
        // version is not called; inherited members come in through reg_parent.
        static bool Done = false;
        if (Done) {
            return;
        }
        Done = true;
        if (GetClassStorage()->Members.Count() == 0) {
            // Must come before the class's own members: this puts Count, Name and Flag at indices
            // 0 to 2 and Weight at 3.
            reg_parent(this, _get_cmemb(static_cast<Level1 *>(nullptr), "Level1"));
            RegisterOneMember(_get_cmemb(static_cast<_float *>(nullptr), "_float"), &Weight, "Weight", nullptr,
                              GetClassName(), false, 0xFFFFFFFFu);
            RegisterOneMember(_get_cmemb(static_cast<ClassArray<_str> *>(nullptr), "ClassArray<_str>"), &Tags,
                              "Tags", nullptr, GetClassName(), false, 0xFFFFFFFFu);
        }
    }
    bool CheckDirectCasting() override { return true; }
    float Weight = 0;
    ClassArray<_str> Tags;
};

class Level3 : public Level2 {
public:
    PELM_CLASS_BASICS(Level3)
    void RegisterMembers() override {
        static bool Done = false;
        if (Done) {
            return;
        }
        Done = true;
        if (GetClassStorage()->Members.Count() == 0) {
            reg_parent(this, _get_cmemb(static_cast<Level2 *>(nullptr), "Level2"));
            // Get hands out a table by name, and the same name gives the same table later. The
            // member keeps it as Extra, which ties the numbers in Shape to "circle" and "square".
            Enumerator *Shapes = ENUM.Get("test_shapes");
            Shapes->Add("circle", 0);
            Shapes->Add("square", 1);
            RegisterOneMember(_get_cmemb(static_cast<_index *>(nullptr), "_index"), &Shape, "Shape", Shapes,
                              GetClassName(), false, 0xFFFFFFFFu);
            // Like ReadOnlyMode it is used up by the next registration. Without it the address of
            // Shared, which lies outside the object, would be taken as that of a field inside it.
            BaseClass::StaticMode = true;
            RegisterOneMember(_get_cmemb(static_cast<_int *>(nullptr), "_int"), &Shared, "Shared", nullptr,
                              GetClassName(), false, 0xFFFFFFFFu);
        }
    }
    int Shape = 0;
    static int Shared;
};
int Level3::Shared = 0;

} // namespace

TEST(ConvTypeNameTest, Table) {
    struct Row {
        const char *In;
        const char *Out;
    } Rows[] = {
        {"ClassArray<_str>", "ClassArray._str"},
        {"class Foo", "Foo"},
        {"struct Bar", "Bar"},
        {"Map<class A,struct B>", "Map.A.B"},
        {"_int", "_int"},
    };
    for (const Row &r : Rows) {
        DString s(r.In);
        // Converts in place: an opening bracket or a comma becomes a dot, the closing bracket
        // goes, and "class " and "struct " are dropped inside the brackets too.
        ConvTypeName(s);
        EXPECT_STREQ(s.cpchar(), r.Out) << r.In;
    }
}

TEST(RegistryTest, ThreeLevelHierarchy) {
    Level3 Seed;
    // Only Level3 is registered by hand; the records of Level1 and Level2, which are checked
    // further down, come from the reg_parent calls.
    reg_class(&Seed, "Third level");
    OneClassStorage *s = GetCGARB().GetClass("Level3");
    ASSERT_NE(s->OneMemb, nullptr);
    EXPECT_STREQ(s->Description, "Third level");

    // Constructed by class name.
    BaseClass *b = s->OneMemb->new_element();
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b->GetClassName(), "Level3");
    // The registry hands out BaseClass pointers. The cast proves the real type and gives the field
    // addresses to compare with.
    Level3 *o = dynamic_cast<Level3 *>(b);
    ASSERT_NE(o, nullptr);

    // Members in registration order: inherited first.
    const std::vector<std::string> Expected = {"Count", "Name", "Flag", "Weight", "Tags", "Shape", "Shared"};
    ASSERT_EQ(b->GetAmountOfElements(), int(Expected.size()));
    for (int i = 0; i < int(Expected.size()); i++) {
        EXPECT_EQ(Expected[size_t(i)], b->GetElementID(i));
        EXPECT_EQ(s->FindMember(Expected[size_t(i)].c_str()), i);
    }
    EXPECT_EQ(s->FindMember("Missing"), -1);
    struct Row {
        const char *Member;
        void *Address;
        const char *Type;
    } Rows[] = {
        {"Count", &o->Count, "_int"},         {"Name", &o->Name, "_str"},
        {"Flag", &o->Flag, "_bool"},          {"Weight", &o->Weight, "_float"},
        {"Tags", &o->Tags, "ClassArray._str"}, {"Shape", &o->Shape, "_index"},
        {"Shared", &Level3::Shared, "_int"},
    };
    for (const Row &r : Rows) {
        const int i = s->FindMember(r.Member);
        EXPECT_EQ(b->GetElementPtr(i, b), r.Address) << r.Member;
        EXPECT_STREQ(s->Members[i]->Member->GetClassName(), r.Type) << r.Member;
    }
    // The object member is asked directly, the value members through their prototypes.
    EXPECT_EQ(b->GetElementClass(s->FindMember("Tags")), &o->Tags);
    EXPECT_EQ(b->GetElementClass(s->FindMember("Shape")), _getClassFromPalette("_index"));
    EXPECT_STREQ(b->GetElementClass(s->FindMember("Count"))->GetClassName(), "_int");

    // Flags: the read-only mode applied to one member only; the static member is shared.
    EXPECT_TRUE(s->Members[s->FindMember("Flag")]->ReadOnly);
    EXPECT_FALSE(s->Members[s->FindMember("Weight")]->ReadOnly);
    EXPECT_TRUE(s->Members[s->FindMember("Shared")]->Static);
    EXPECT_EQ(s->Members[s->FindMember("Shape")]->Extra, ENUM.Get("test_shapes"));
    // The record lies in Level3's list but still names the class that registered the member.
    EXPECT_EQ(s->Members[s->FindMember("Count")]->HostClass, std::string("Level1"));
    EXPECT_EQ(BaseClass::StaticMode, false);
    Level3 Other;
    // Written through the class and read through another object, so there is one address for all
    // objects.
    Level3::Shared = 9;
    EXPECT_EQ(*static_cast<int *>(Other.GetElementPtr(s->FindMember("Shared"), &Other)), 9);

    // Parents and children.
    EXPECT_TRUE(s->CheckParent("Level2"));
    // Only the direct parent counts, not a grandparent.
    EXPECT_FALSE(s->CheckParent("Level1"));
    EXPECT_TRUE(GetCGARB().GetClass("Level1")->CheckChildren("Level2"));
    // "Level" is only part of the class names and still matches.
    EXPECT_TRUE(GetCGARB().GetClass("Level2")->CheckAll("Level", true, true, false));
    EXPECT_FALSE(s->CheckAll("", true, true, false));

    // SetParent reaches object members; GetRoot walks up.
    o->SetParent(nullptr);
    EXPECT_EQ(o->Tags.GetParent(), o);
    // An object without a parent has no root, not even itself, while its member Tags has o as
    // root.
    EXPECT_EQ(o->GetRoot(), nullptr);
    EXPECT_EQ(o->Tags.GetRoot(), o);

    // reset_class resets every member through its type.
    o->Count = 4;
    o->Name.Assign("n");
    o->Tags.Add(new _str("t"));
    o->reset_class(o);
    EXPECT_EQ(o->Count, 0);
    // Reset leaves no buffer behind, not even one for an empty text.
    EXPECT_EQ(o->Name.str, nullptr);
    EXPECT_EQ(o->Tags.Count(), 0);
    delete b;
}

TEST(RegistryTest, LookupAndAutoRegistration) {
    EXPECT_EQ(_getClassFromPalette("NeverRegistered"), nullptr);
    EXPECT_EQ(GetCGARB().FindClass("NeverRegistered"), nullptr) << "a lookup creates no record";
    ClassArray<Delimiter> a;
    reg_class_auto(&a, nullptr);
    EXPECT_EQ(GetCGARB().FindClass("ClassArray.Delimiter"), nullptr) << "dotted names are not registered automatically";
    // The explicit call registers what the automatic one left out. The lookup below uses the C++
    // spelling with brackets and finds the record stored under the dotted name.
    reg_class(&a, nullptr);
    EXPECT_NE(_getClassFromPalette("ClassArray<Delimiter>"), nullptr);
    // Creates an empty record, without a prototype, and the second call returns the same one.
    OneClassStorage *s = GetCGARB().GetClass("FreshName");
    EXPECT_EQ(s->OneMemb, nullptr);
    EXPECT_EQ(GetCGARB().GetClass("FreshName"), s);
    EXPECT_EQ(GetCGARB().GetClass(nullptr), nullptr);
    EXPECT_EQ(KillUnusableClassRegistrations(), 0);
}

TEST(RegistryTest, Properties) {
    struct Holder : BaseClass {
        PELM_CLASS_BASICS(Holder)
        int Hidden = 0;
    };
    Holder h;
    static int Seen = 0;
    // The void pointer goes back to BaseClass first and then down to Holder, since a void pointer
    // may only be turned back into the type it came from. The lambdas capture nothing, as they
    // must become plain function pointers; that is why Seen is static.
    int (*Get)(void *) = [](void *o) { return static_cast<Holder *>(static_cast<BaseClass *>(o))->Hidden; };
    void (*Set)(void *, int) = [](void *o, int v) {
        static_cast<Holder *>(static_cast<BaseClass *>(o))->Hidden = v;
        Seen++;
    };
    BaseClass::StaticMode = true; // not allowed for properties: reported and dropped
    h.RegisterOneMemberIntProperty(_get_cmemb(static_cast<_int *>(nullptr), "_int"), Get, Set, "Prop", nullptr,
                                   "Holder", 0xFFFFFFFFu);
    OneClassStorage *s = h.GetClassStorage();
    ASSERT_EQ(s->Members.Count(), 1);
    OneClassMemberStorage *m = s->Members[0];
    EXPECT_FALSE(m->Static);
    // A property has no storage that the record could point at, so there is no address to give.
    EXPECT_EQ(m->GetData(&h), nullptr);
    OneClassMemberInfo Info;
    int Temp = 12;
    Info.ParentPtr = &h;
    Info.Data = &Temp;
    Info.Record = m;
    // Writing a property takes two steps: the new value goes into a temporary that Data points at,
    // then this call passes it to the setter. ParentPtr, Data and Record must be set before.
    Info.AcceptAfterWrite();
    EXPECT_EQ(h.Hidden, 12);
    EXPECT_EQ(Seen, 1);
    EXPECT_STREQ(Info.Name(), "Prop");
}

TEST(ClassArrayTest, Elements) {
    reg_class(&GDLM, nullptr);
    _str Proto;
    reg_class(&Proto, nullptr);
    ClassArray<_str> a;
    EXPECT_STREQ(a.GetClassName(), "ClassArray._str");
    EXPECT_STREQ(a.GetExpansionBaseClass(), "_str");
    EXPECT_EQ(a.Add(new _str("x")), 0);
    // Creates the element by class name, appends it, returns its index and makes the array its
    // parent. A class of the wrong type or an unknown one gives -1 and adds nothing.
    EXPECT_EQ(a.ExpandWith("_str", &a), 1);
    EXPECT_EQ(a[1]->GetParent(), &a);
    EXPECT_EQ(a.ExpandWith("Delimiter", &a), -1) << "not a _str";
    EXPECT_EQ(a.ExpandWith("NoSuchClass", &a), -1);
    // Null elements are allowed and counted: the array now has three entries, and index 3 is the
    // first past the end.
    a.Add(nullptr);
    EXPECT_STREQ(a.GetElementID(0), "_str");
    EXPECT_STREQ(a.GetElementID(2), "NULL");
    EXPECT_EQ(a.GetElementID(3), nullptr);
    EXPECT_FALSE(a.MoveElement(5, 1)) << "the last element onto itself";
    // "x" goes from index 0 to index 2, the end of the array.
    EXPECT_TRUE(a.MoveElement(0, 2));
    EXPECT_STREQ(a[2]->cpchar(), "x");
    EXPECT_TRUE(a.MoveElement(1, 0));

    ClassArray<_str> b;
    // Of three elements the null one is left out, so "x" lies at index 2 in a and at index 1 in b.
    // The elements are copied, not shared, as the differing pointers show.
    EXPECT_TRUE(a.FullCopy(&a, nullptr, &b, &b, nullptr, nullptr));
    ASSERT_EQ(b.Count(), 2) << "null elements are not copied";
    EXPECT_STREQ(b[1]->cpchar(), "x");
    EXPECT_NE(b[1], a[2]);

    EXPECT_FALSE(a.DelElement(3));
    EXPECT_TRUE(a.DelElement(0));
    EXPECT_EQ(a.Count(), 2);
    a.reset_class(&a);
    EXPECT_EQ(a.Count(), 0);
}
