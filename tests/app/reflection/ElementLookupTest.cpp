// Lookups of elements by name answer what comparing the name with every element's name in order
// answers: for classes whose elements are their members (many members, repeated names, masks
// that change per object), for a class that reorders its elements, and for an array.
#include "app/reflection/xmlQuote.h"
#include "tests/app/reflection/ReflectionSamples.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int WideCount = 48;

// Member i is "M<i>" with mask 1 for even i and 2 for odd i, except the repeated names: "Dup" at
// 5 (mask 1) and 30 (mask 2), "M3" again at 40 (mask 4), "" at 44 (mask 3). The class mask is
// the object's.
std::string WideName(int i) {
    switch (i) {
    case 5:
    case 30:
        return "Dup";
    case 40:
        return "M3";
    case 44:
        return "";
    default:
        return "M" + std::to_string(i);
    }
}
unsigned int WideMask(int i) {
    switch (i) {
    case 5:
        return 1;
    case 30:
        return 2;
    case 40:
        return 4;
    case 44:
        return 3;
    default:
        return i % 2 == 0 ? 1 : 2;
    }
}

class LookupWide : public BaseClass {
public:
    PELM_CLASS_BASICS(LookupWide)
    bool CheckDirectCasting() override { return true; }
    unsigned int GetClassMask() override { return Mask; }
    void RegisterMembers() override {
        static bool Done = false;
        if (Done) {
            return;
        }
        Done = true;
        BaseClass *t = _get_cmemb(static_cast<_int *>(nullptr), "_int");
        for (int i = 0; i < WideCount; i++) {
            RegisterOneMember(t, &Values[i], WideName(i).c_str(), nullptr, GetClassName(), false, WideMask(i));
        }
    }
    unsigned int Mask = 0xFFFFFFFFu;
    int Values[WideCount] = {};
};

// The same record, elements in reverse order.
class LookupReversed : public LookupWide {
public:
    const char *GetElementID(int Index) override {
        const int n = GetAmountOfElements();
        return Index >= 0 && Index < n ? BaseClass::GetElementID(n - 1 - Index) : nullptr;
    }
};

int WalkedIndex(BaseClass &Object, const char *Name) {
    const int n = Object.GetAmountOfElements();
    for (int k = 0; k < n; k++) {
        const char *id = Object.GetElementID(k);
        if (id != nullptr && std::strcmp(id, Name) == 0) {
            return k;
        }
    }
    return -1;
}

std::vector<std::string> Probes() {
    std::vector<std::string> Names = {"Missing", "M", "M30x", "Dup2"};
    for (int i = 0; i < WideCount; i++) {
        Names.push_back(WideName(i));
    }
    return Names;
}

TEST(ElementLookup, NamesAreFoundAsTheElementWalkFindsThem) {
    LookupWide Wide;
    LookupReversed Reversed;
    for (const unsigned int Mask : {0xFFFFFFFFu, 1u, 2u, 3u, 4u, 0u}) {
        Wide.Mask = Reversed.Mask = Mask;
        for (const std::string &Name : Probes()) {
            const char *n = Name.c_str();
            EXPECT_EQ(Wide.FindElementIndex(n), WalkedIndex(Wide, n)) << "mask " << Mask << " name '" << Name << "'";
            EXPECT_EQ(Reversed.FindElementIndex(n), WalkedIndex(Reversed, n))
                << "reordered elements, mask " << Mask << " name '" << Name << "'";
        }
    }
    // The rows that matter most, spelled out.
    Wide.Mask = 0xFFFFFFFFu;
    EXPECT_EQ(Wide.FindElementIndex("Dup"), 5) << "the first of a repeated name";
    EXPECT_EQ(Wide.FindElementIndex("M3"), 3);
    Wide.Mask = 2;
    EXPECT_EQ(Wide.FindElementIndex("Dup"), 14) << "the first visible one, ranked among the visible";
    EXPECT_EQ(Wide.FindElementIndex("M4"), -1) << "hidden by the mask";
    Wide.Mask = 4;
    EXPECT_EQ(Wide.FindElementIndex("M3"), 0);
    EXPECT_EQ(Wide.FindElementIndex(nullptr), -1);
}

TEST(ElementLookup, RecordLookupIsTheFirstMemberOfThatName) {
    LookupWide Wide;
    Wide.RegisterMembers();
    OneClassStorage *s = Wide.GetClassStorage();
    ASSERT_EQ(s->Members.Count(), WideCount);
    for (const std::string &Name : Probes()) {
        int First = -1;
        for (int i = 0; i < s->Members.Count() && First < 0; i++) {
            First = Name == s->Members[i]->Name ? i : -1;
        }
        EXPECT_EQ(s->FindMember(Name.c_str()), First) << "'" << Name << "'";
        EXPECT_EQ(Wide.GetElementStorage(Name.c_str()), First >= 0 ? s->Members[First] : nullptr);
    }
}

TEST(ElementLookup, TextReadUnderAMaskSetsTheVisibleMember) {
    LookupWide Wide;
    Wide.Mask = 2;
    xmlQuote Root;
    ASSERT_GT(Root.Load("<LookupWide><Dup>7</Dup><M1>9</M1><M2>4</M2></LookupWide>"), 0);
    ErrorPager Errors;
    Wide.Load(Root, &Wide, &Errors, nullptr);
    EXPECT_EQ(Wide.Values[5], 0);
    EXPECT_EQ(Wide.Values[30], 7);
    EXPECT_EQ(Wide.Values[1], 9);
    EXPECT_EQ(Wide.Values[2], 0) << "a member the mask hides is unknown";
    EXPECT_STREQ(Errors.text.cpchar(), "Unknown identifier M2 of class LookupWide.\n");
}

TEST(ElementLookup, ArrayElementsAreFoundByTheirClassNames) {
    SampleAll Registers; // makes the node classes known by name
    ClassArray<SampleNode> List;
    List.Add(new SampleNode);
    List.Add(new SampleLeaf);
    List.Add(new SampleLeaf);
    EXPECT_EQ(List.FindElementIndex("SampleNode"), 0);
    EXPECT_EQ(List.FindElementIndex("SampleLeaf"), 1);
    EXPECT_EQ(List.FindElementIndex("Name"), -1) << "an array's elements are its items, not members";
}

} // namespace
