// A settings-like reflected object for the XML tests and the fuzz target: one member of every
// member type, an enumeration, a method, a separator, two composite members and a list of
// items of two classes.
#pragma once

#include "comms/class/cClassList.h"
#include "comms/class/cClassTypes.h"
#include "comms/class/cColorEdit.h"
#include "comms/class/cEnum.h"

#include <cstring>
#include <new>

namespace xmlsamples {

using comms::cClass;
using comms::cOneClassStorage;
using comms::cStr;

// Cache is a function-local static, so each class that expands this macro gets a storage slot of
// its own. The constructor body runs after the in-class member initialisers, so whatever CallCtor
// sets replaces them.
#define XML_SAMPLE(Type, Name)                                                                                       \
    const char *GetClassName() override { return Name; }                                                             \
    cClass *new_element() override { return new (std::nothrow) Type; }                                               \
    cOneClassStorage *GetClassStorage() override {                                                                   \
        static cOneClassStorage *Cache = nullptr;                                                                    \
        return comms::cClass_CachedStorage(Cache, Name);                                                             \
    }                                                                                                                \
    Type() { CallCtor(this); }                                                                                       \
    ~Type() override { CallDtor(this); }                                                                             \
    bool CheckDirectCasting() override { return true; }

class Item : public cClass {
public:
    cStr Title;
    // The 0 lasts only until the constructor body runs. CustomCtor makes 1 the default, and so an
    // untouched item writes no Weight.
    float Weight = 0;
    XML_SAMPLE(Item, "XmlItem")
    void CustomCtor() override { Weight = 1; }
    void RegisterMembers() override {
        if (NeedsMemberRegistration()) {
            RegValue("_cStr", &Title, "Title");
            RegValue("_cFloat", &Weight, "Weight");
        }
    }
};

// Shares a list with plain Items, so loading has to pick the class from the element's name and not
// from the list's type.
class HeavyItem : public Item {
public:
    int Mass = 0;
    XML_SAMPLE(HeavyItem, "XmlHeavyItem")
    void RegisterMembers() override {
        if (NeedsMemberRegistration()) {
            // The link to the parent comes before the class's own member. Through it the inherited
            // Title is written and read for a HeavyItem too.
            comms::cClass_RegParent(this, comms::cClass_GetClassMember<Item>(nullptr, "XmlItem"));
            RegValue("_cInt", &Mass, "Mass");
        }
    }
};

// A composite member with a composite member of its own.
class Inner : public cClass {
public:
    int Depth = 0;
    comms::cColorEdit Tint;
    XML_SAMPLE(Inner, "XmlInner")
    void RegisterMembers() override {
        if (NeedsMemberRegistration()) {
            RegValue("_cInt", &Depth, "Depth");
            RegComposite(Tint, "Tint");
        }
    }
};

// Runs before every test of the fixture, so it has to bear repetition. Lists create their elements
// by class name, which means that both classes must be registered before a document with Items is
// read.
inline void RegisterItems() {
    Item i;
    HeavyItem h;
    comms::cClass_RegClass(&i, "Things");
    comms::cClass_RegClass(&h, "Things");
    comms::cClass_RegBase(&h, &i);
    comms::cEnum *e = comms::cEnums::Get("XmlModes");
    // The enumeration outlives a single test. Entries are added only while it is empty, so later
    // calls don't append them again.
    if (e->Count() == 0) {
        e->Add("Off", 0);
        e->Add("On", 1);
        // Auto is the third entry but has the value 7, so code that mixes up position and value is
        // caught.
        e->Add("Auto", 7);
    }
}

class Settings : public cClass {
public:
    int I = 0;
    float F = 0;
    bool B = false;
    cStr S;
    float F2[2] = {}, F3[3] = {}, F4[4] = {};
    comms::cColor Color;
    int V2[2] = {}, V3[3] = {};
    int Bind = 0, Image = 0;
    cStr Label;
    int SliderI = 0, EditSliderI = 0;
    float SliderF = 0, EditSliderF = 0;
    int RangedI[3] = {};
    float RangedF[3] = {};
    cStr Files[7];
    int Mode = 0;
    Inner Nested;
    comms::cClassList<Item> Items;
    int Presses = 0;
    int Scratch = 0; // not a member: only CustomCtor resets it

    XML_SAMPLE(Settings, "XmlSettings")
    void CustomCtor() override {
        // These values are the defaults that the short form is measured against: an object left at
        // them writes no members at all. They differ from the initialisers above, so comparing
        // with zeros would give a different text.
        I = 5;
        F = 0.5f;
        S = "hello";
        // Starts at "On", not at the first entry, so a test can tell a Mode that was read as 0
        // from one that was never touched.
        Mode = 1;
        Scratch = 0;
    }
    void Press() { Presses++; }
    void RegisterMembers() override {
        if (!NeedsMemberRegistration()) {
            return;
        }
        // Static, so the ranges outlive this call and a pointer to them stays valid after
        // registration.
        static int IntRange[2] = {0, 100};
        static float FloatRange[2] = {0, 1};
        RegValue("_cInt", &I, "I");
        RegValue("_cFloat", &F, "F");
        RegValue("_cBool", &B, "B");
        RegValue("_cStr", &S, "S");
        RegValue("_cFloat2", F2, "F2");
        RegValue("_cFloat3", F3, "F3");
        RegValue("_cFloat4", F4, "F4");
        RegValue("_cColor", &Color, "Color");
        RegValue("_cVec2i", V2, "V2");
        RegValue("_cVec3i", V3, "V3");
        RegValue("_cBind", &Bind, "Bind");
        RegValue("_cImageID", &Image, "Image");
        RegValue("_cLabel", &Label, "Label");
        // Takes no data pointer and leaves nothing in the text.
        RegSeparator();
        RegValue("_cSliderI", &SliderI, "SliderI", IntRange);
        RegValue("_cSliderF", &SliderF, "SliderF", FloatRange);
        RegValue("_cEditSliderI", &EditSliderI, "EditSliderI", IntRange);
        RegValue("_cEditSliderF", &EditSliderF, "EditSliderF", FloatRange);
        RegValue("_cSliderRangedI", RangedI, "RangedI");
        RegValue("_cSliderRangedF", RangedF, "RangedF");
        const char *FileTypes[7] = {"_cImageFile", "_cModelFile", "_cAnimFile", "_cCameraFile",
                                    "_cBspFile",   "_cSoundFile", "_cXmlFile"};
        for (int k = 0; k < 7; k++) {
            // Adding 2 skips the "_c", so "_cImageFile" registers a member named "ImageFile". The
            // list of types, the loop bound and the size of Files must stay at the same length.
            RegValue(FileTypes[k], &Files[k], FileTypes[k] + 2);
        }
        // The set is looked up by the name that RegisterItems fills, and the text holds the
        // entry's name: 7 is written as "Auto".
        RegEnum(&Mode, "Mode", "XmlModes");
        RegMethod(&Settings::Press, "&Settings::Press");
        RegComposite(Nested, "Nested");
        RegComposite(Items, "Items");
    }
};

#undef XML_SAMPLE

} // namespace xmlsamples
