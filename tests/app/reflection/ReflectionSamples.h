// Reflected classes shared by the reflection tests and fuzz targets: one member of every
// value type, strings, arrays, a nested object, a pointer member, a separator and a method.
#pragma once

#include "app/reflection/BaseClass.h"
#include "app/reflection/ClassArray.h"
#include "app/reflection/Enumerator.h"
#include "app/reflection/MemberTypes.h"
#include "app/reflection/MethodMembers.h"

#define SAMPLE_MEMBER(Type, Field, Name, Extra)                                                                \
    RegisterOneMember(_get_cmemb(static_cast<Type *>(nullptr), #Type), &Field, Name, Extra, GetClassName(), false, \
                      0xFFFFFFFFu)

// A list node: a name, a weight and child nodes of its own class (recursive structure).
class SampleNode : public BaseClass {
public:
    PELM_CLASS_BASICS(SampleNode)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    _str Name;
    float Weight = 0;
    ClassArray<SampleNode> Children;
};

// A node kind with one more member, offered to arrays and pointers of SampleNode.
class SampleLeaf : public SampleNode {
public:
    PELM_CLASS_BASICS(SampleLeaf)
    void RegisterMembers() override;
    int Extra = 0;
};

class SampleAll : public BaseClass {
public:
    // Registered on construction, so that the node classes are known by name at once.
    SampleAll() { SampleAll::RegisterMembers(); }
    PELM_CLASS_BASICS(SampleAll)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    void Press() { Presses++; }

    int32_t Int = 0;
    uint32_t Dword = 0;
    float Float = 0;
    uint8_t Bool = 0;
    uint32_t Color = 0;
    uint16_t Word = 0;
    int16_t Short = 0;
    int8_t Char = 0;
    uint8_t Byte = 0;
    int32_t Index = 0;
    uint8_t ByteIndex = 0;
    uint16_t WordIndex = 0;
    int32_t Acc = 0;
    _str Text;
    ClassArray<_str> Tags;
    SampleNode Node;
    ClassPtr<SampleNode> Ptr;
    int Presses = 0; // not registered
};

// The list used by the enumerated members: "red" 0, "green" 1, "blue" 2.
Enumerator *SampleColours();

inline Enumerator *SampleColours() {
    Enumerator *e = ENUM.Get("sample_colours");
    if (e->GetAmount() == 0) {
        e->Add("red", 0);
        e->Add("green", 1);
        e->Add("blue", 2);
    }
    return e;
}

inline void SampleNode::RegisterMembers() {
    static bool Done = false;
    if (Done) {
        return;
    }
    Done = true;
    if (GetClassStorage()->Members.Count() == 0) {
        SAMPLE_MEMBER(_str, Name, "Name", nullptr);
        SAMPLE_MEMBER(_float, Weight, "Weight", nullptr);
        SAMPLE_MEMBER(ClassArray<SampleNode>, Children, "Children", nullptr);
    }
}

inline void SampleLeaf::RegisterMembers() {
    static bool Done = false;
    if (Done) {
        return;
    }
    Done = true;
    if (GetClassStorage()->Members.Count() == 0) {
        reg_parent(this, _get_cmemb(static_cast<SampleNode *>(nullptr), "SampleNode"));
        SAMPLE_MEMBER(_int, Extra, "Extra", nullptr);
    }
}

inline void SampleAll::RegisterMembers() {
    static bool Done = false;
    if (Done) {
        return;
    }
    Done = true;
    if (GetClassStorage()->Members.Count() == 0) {
        // Pointer and array elements are created by class name, so both kinds must be known.
        reg_class(&Node, "Node");
        SampleLeaf Leaf;
        reg_class(&Leaf, "Leaf");
        Enumerator *Colours = SampleColours();
        SAMPLE_MEMBER(_int, Int, "Int", nullptr);
        SAMPLE_MEMBER(_DWORD, Dword, "Dword", nullptr);
        SAMPLE_MEMBER(_float, Float, "Float", nullptr);
        SAMPLE_MEMBER(_bool, Bool, "Bool", nullptr);
        SAMPLE_MEMBER(_color, Color, "Color", nullptr);
        SAMPLE_MEMBER(_WORD, Word, "Word", nullptr);
        SAMPLE_MEMBER(_short, Short, "Short", nullptr);
        SAMPLE_MEMBER(_char, Char, "Char", nullptr);
        SAMPLE_MEMBER(_BYTE, Byte, "Byte", nullptr);
        SAMPLE_MEMBER(_index, Index, "Index", Colours);
        SAMPLE_MEMBER(_byte_index, ByteIndex, "ByteIndex", Colours);
        SAMPLE_MEMBER(_word_index, WordIndex, "WordIndex", Colours);
        SAMPLE_MEMBER(_accamulator, Acc, "Acc", ENUM.Get("sample_growing"));
        SAMPLE_MEMBER(_str, Text, "Text", nullptr);
        SAMPLE_MEMBER(ClassArray<_str>, Tags, "Tags", nullptr);
        BaseClass::NoSaveMode = true;
        BaseClass::StaticMode = true;
        reg_auto(this, GDLM, "2", nullptr, 0xFFFFFFFFu);
        SAMPLE_MEMBER(SampleNode, Node, "Node", nullptr);
        SAMPLE_MEMBER(ClassPtr<SampleNode>, Ptr, "Ptr", nullptr);
        RegisterOneMember(_get_method(this, &SampleAll::Press), this, "PRESS", nullptr, GetClassName(), false,
                          0xFFFFFFFFu);
    }
    SetParentOfMemberObjects();
}
