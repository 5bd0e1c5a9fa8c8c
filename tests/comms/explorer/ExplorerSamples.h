// Reflected objects for the class explorer tests: a record with one member of each kind the
// tests look at, and an entry class for its list. The record's owner answers (enabled,
// read-only) are set by the tests.
#pragma once

#include "comms/class/cClassList.h"
#include "comms/class/cClassTypes.h"
#include "comms/class/cColorEdit.h"

#include <cstring>

namespace explorertest {

using comms::cClass;
using comms::cOneClassStorage;

class Entry : public comms::cClass {
public:
    Entry() { CallCtor(this); }
    ~Entry() override { CallDtor(this); }
    COMMS_MEMBER_TYPE(Entry, "ExplorerEntry")
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override {
        if (NeedsMemberRegistration()) {
            RegValue("_cInt", &Weight, "Weight");
        }
    }
    int Weight = 0;
};

class Sample : public comms::cClass {
public:
    Sample() { CallCtor(this); }
    ~Sample() override { CallDtor(this); }
    COMMS_MEMBER_TYPE(Sample, "ExplorerSample")
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override {
        if (!NeedsMemberRegistration()) {
            return;
        }
        static float SlideRange[2] = {0, 10};
        RegValue("_cFloat3", &Pos, "Pos");
        RegValue("_cSliderRangedF", Range, "Range");
        RegValue("_cSliderF", &Slide, "Slide", SlideRange);
        RegValue("_cFloat", &Amount, "Amount");
        RegValue("_cInt", &Count, "Count");
        RegValue("_cBool", &Flag, "Flag");
        RegValue("_cStr", &Text, "Text");
        RegComposite(Tint, "Tint");
        RegComposite(Items, "Items");
    }
    bool IsEnabled(const char *Name) override { return Disabled == nullptr || std::strcmp(Name, Disabled) != 0; }
    bool IsReadOnly(const char *Name) override { return ReadOnly != nullptr && std::strcmp(Name, ReadOnly) == 0; }

    float Pos[3] = {0, 0, 0};
    float Range[3] = {0, 0, 1};
    float Slide = 0;
    float Amount = 0;
    int Count = 0;
    bool Flag = false;
    comms::cStr Text;
    comms::cColorEdit Tint;
    comms::cClassList<Entry> Items;

    // The member the owner reports disabled or read-only; null for none.
    const char *Disabled = nullptr;
    const char *ReadOnly = nullptr;
};

} // namespace explorertest
