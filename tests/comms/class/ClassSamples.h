// Reflected sample classes for the registry tests: two value types, a three-level tree of
// composite classes (Trunk holds a Branch, which holds a Leaf), and a class derived from
// Trunk. Every constructor, destructor and walk step is appended to Journal() so the tests
// can check the order.
#pragma once

#include "comms/class/cClass.h"
#include "comms/class/cEnum.h"

#include <new>
#include <string>
#include <utility>
#include <vector>

namespace samples {

using comms::cClass;
using comms::cOneClassStorage;

// (event, address) in the order they happened.
typedef std::vector<std::pair<std::string, const void *>> Events;
inline Events &Journal() {
    static Events e;
    return e;
}
inline void Note(const char *Event, const void *Where) { Journal().emplace_back(Event, Where); }

// Boilerplate every registered class carries.
#define SAMPLE_CLASS(Type, Name)                                                                                     \
    const char *GetClassName() override { return Name; }                                                             \
    cClass *new_element() override { return new (std::nothrow) Type; }                                               \
    cOneClassStorage *GetClassStorage() override {                                                                   \
        static cOneClassStorage *Cache = nullptr;                                                                    \
        return comms::cClass_CachedStorage(Cache, GetClassName());                                                   \
    }

// Value type of an int: default 7.
class SampleInt : public cClass {
public:
    SAMPLE_CLASS(SampleInt, "SampleInt")
    void CallCtor(void *Data) override {
        *static_cast<int *>(Data) = 7;
        Note("int ctor", Data);
    }
    void CallDtor(void *Data) override { Note("int dtor", Data); }
};

// Value type of a float: default 0.5.
class SampleFloat : public cClass {
public:
    SAMPLE_CLASS(SampleFloat, "SampleFloat")
    void CallCtor(void *Data) override {
        *static_cast<float *>(Data) = 0.5f;
        Note("float ctor", Data);
    }
    void CallDtor(void *Data) override { Note("float dtor", Data); }
};

// Registers the value types once.
inline void RegisterValueTypes() {
    SampleInt i;
    SampleFloat f;
    comms::cClass_RegClass(&i, "Samples");
    comms::cClass_RegClass(&f, "Samples");
}

// The composite boilerplate: registration on construction, destruction through the registry,
// and a journal entry for CustomCtor, CustomDtor and OnProcess.
#define SAMPLE_COMPOSITE(Type, Name)                                                                                 \
    SAMPLE_CLASS(Type, Name)                                                                                         \
    Type() { CallCtor(this); }                                                                                       \
    ~Type() override { CallDtor(this); }                                                                             \
    bool CheckDirectCasting() override { return true; }                                                              \
    void CustomCtor() override { Note(Name " custom ctor", this); }                                                  \
    void CustomDtor() override { Note(Name " custom dtor", this); }                                                  \
    void OnProcess() override { Note(Name " process", this); }

class Leaf : public cClass {
public:
    int Depth = 0;
    SAMPLE_COMPOSITE(Leaf, "Leaf")
    void RegisterMembers() override {
        if (NeedsMemberRegistration()) {
            RegValue("SampleInt", &Depth, "Depth");
        }
    }
};

class Branch : public cClass {
public:
    float Weight = 0;
    Leaf Tip;
    SAMPLE_COMPOSITE(Branch, "Branch")
    void RegisterMembers() override {
        if (NeedsMemberRegistration()) {
            RegValue("SampleFloat", &Weight, "Weight");
            RegComposite(Tip, "Tip");
        }
    }
};

class Trunk : public cClass {
public:
    int Count = 0;
    Branch Arm;
    int Mode = -1;
    int Pings = 0;
    const char *Pinged = nullptr;

    SAMPLE_CLASS(Trunk, "Trunk")
    Trunk() { CallCtor(this); }
    ~Trunk() override { CallDtor(this); }
    bool CheckDirectCasting() override { return true; }
    // Overrides a member default: CustomCtor runs after the member types.
    void CustomCtor() override {
        Count = 42;
        Note("Trunk custom ctor", this);
    }
    void CustomDtor() override { Note("Trunk custom dtor", this); }
    void OnProcess() override { Note("Trunk process", this); }

    virtual void Ping() {
        Pings++;
        Pinged = "Trunk";
    }

    void RegisterMembers() override {
        if (NeedsMemberRegistration()) {
            RegValue("SampleInt", &Count, "Count");
            RegComposite(Arm, "Arm");
            RegEnum(&Mode, "Mode", "SampleModes");
            RegMethod(&Trunk::Ping, "&Trunk::Ping");
            RegSeparator();
        }
    }
};

// Derives from Trunk: its members follow Trunk's, and its Ping overrides Trunk's.
class Tower : public Trunk {
public:
    int Height = 0;

    SAMPLE_CLASS(Tower, "Tower")
    Tower() { CallCtor(this); }
    ~Tower() override { CallDtor(this); }

    void Ping() override {
        Pings++;
        Pinged = "Tower";
    }

    void RegisterMembers() override {
        if (NeedsMemberRegistration()) {
            comms::cClass_RegParent(this, comms::cClass_GetClassMember<Trunk>(nullptr, "Trunk"));
            RegValue("SampleInt", &Height, "Height");
        }
    }
};

} // namespace samples
