// The engine's built-in member types: value types (CheckDirectCasting false) that construct,
// copy, save and load one kind of value at the address they are given. A class registers a
// member with a fresh instance of the type's prototype; the class explorer picks a control by
// the type's class name.
//
// - Texts: integers in decimal, floats with cEdit_Prec decimals and '.' whatever the locale,
//   vectors as their components separated by one blank, booleans "true"/"false".
// - Load first writes the type's default, then parses the element's text; on failure it
//   reports through the pager (only a verbose one logs), keeps the default and answers false.
// - The sliders' extra is their {minimum, maximum} pair (two ints or two floats); it is not
//   read when saving or loading.
// - Registered once per process by cClassTypes::Init, which every base CallCtor runs first.
#pragma once

#include "comms/class/cClass.h"

namespace comms {

// Digits after the decimal point of the engine's number edit box and of saved floats.
constexpr int cEdit_Prec = 3;

#define COMMS_MEMBER_TYPE(Type, Name)                                                                                \
    const char *GetClassName() override { return Name; }                                                             \
    cClass *new_element() override { return new (std::nothrow) Type; }                                                \
    cOneClassStorage *GetClassStorage() override {                                                                   \
        static cOneClassStorage *Cache = nullptr;                                                                    \
        return cClass_CachedStorage(Cache, Name);                                                                    \
    }

#define COMMS_VALUE_OPERATIONS                                                                                       \
    void CallCtor(void *Data) override;                                                                              \
    bool FullCopy(void *Source, void *SourceExtra, cClass *DestClass, void *Dest, void *DestExtra,                   \
                  cClassCopyContext *Context) override;                                                              \
    bool Save(cXml &Xml, void *Data, void *Extra) override;                                                          \
    bool Load(cXml &Xml, void *Data, cErrorPager *Pager, void *Extra) override;

// A signed 32-bit integer; default 0; any 4-byte type.
class _cInt : public cClass {
public:
    COMMS_MEMBER_TYPE(_cInt, "_cInt")
    COMMS_VALUE_OPERATIONS
    bool CompatibleWith(const char *TypeName, int Size) override;
};

// A float; default 0; type "float".
class _cFloat : public cClass {
public:
    COMMS_MEMBER_TYPE(_cFloat, "_cFloat")
    COMMS_VALUE_OPERATIONS
    bool CompatibleWith(const char *TypeName, int Size) override;
};

// A one-byte bool; default false; reads true when the text after leading blanks starts
// with "true".
class _cBool : public cClass {
public:
    COMMS_MEMBER_TYPE(_cBool, "_cBool")
    COMMS_VALUE_OPERATIONS
    bool CompatibleWith(const char *TypeName, int Size) override;
};

// A cStr, saved unchanged; default empty.
class _cStr : public cClass {
public:
    COMMS_MEMBER_TYPE(_cStr, "_cStr")
    COMMS_VALUE_OPERATIONS
};

// N floats (cVec2, cVec3 or cAngles, cVec4); default all 0; reading needs at least N numbers.
class _cFloat2 : public cClass {
public:
    COMMS_MEMBER_TYPE(_cFloat2, "_cFloat2")
    COMMS_VALUE_OPERATIONS
    bool CompatibleWith(const char *TypeName, int Size) override;
};
class _cFloat3 : public cClass {
public:
    COMMS_MEMBER_TYPE(_cFloat3, "_cFloat3")
    COMMS_VALUE_OPERATIONS
    bool CompatibleWith(const char *TypeName, int Size) override;
};
class _cFloat4 : public cClass {
public:
    COMMS_MEMBER_TYPE(_cFloat4, "_cFloat4")
    COMMS_VALUE_OPERATIONS
    bool CompatibleWith(const char *TypeName, int Size) override;
};
// A cColor (red, green, blue, alpha).
class _cColor : public _cFloat4 {
public:
    COMMS_MEMBER_TYPE(_cColor, "_cColor")
    bool CompatibleWith(const char *TypeName, int Size) override;
};

// N signed 32-bit integers; default all 0; reading needs exactly N numbers.
class _cVec2i : public cClass {
public:
    COMMS_MEMBER_TYPE(_cVec2i, "_cVec2i")
    COMMS_VALUE_OPERATIONS
    bool CompatibleWith(const char *TypeName, int Size) override;
};
class _cVec3i : public cClass {
public:
    COMMS_MEMBER_TYPE(_cVec3i, "_cVec3i")
    COMMS_VALUE_OPERATIONS
    bool CompatibleWith(const char *TypeName, int Size) override;
};

// The code of a key or mouse button; -1 for none.
class _cBind : public cClass {
public:
    COMMS_MEMBER_TYPE(_cBind, "_cBind")
    COMMS_VALUE_OPERATIONS
    bool CompatibleWith(const char *TypeName, int Size) override;
};

// A texture id of the render facade; -1 for none. Never saved: it reads back as -1.
class _cImageID : public cClass {
public:
    COMMS_MEMBER_TYPE(_cImageID, "_cImageID")
    COMMS_VALUE_OPERATIONS
    bool CompatibleWith(const char *TypeName, int Size) override;
};

// A cStr shown as a label. Never saved: it reads back empty.
class _cLabel : public _cStr {
public:
    COMMS_MEMBER_TYPE(_cLabel, "_cLabel")
    bool Save(cXml &Xml, void *Data, void *Extra) override;
    bool Load(cXml &Xml, void *Data, cErrorPager *Pager, void *Extra) override;
};

// A separator line: no value, never saved, always shown as a plain property.
class _cSeparator : public cClass {
public:
    COMMS_MEMBER_TYPE(_cSeparator, "_cSeparator")
    COMMS_VALUE_OPERATIONS
    bool ForceProperty() override { return true; }
};

// Sliders: their bases' values, with {minimum, maximum} as extra.
class _cSliderI : public _cInt {
public:
    COMMS_MEMBER_TYPE(_cSliderI, "_cSliderI")
};
class _cSliderF : public _cFloat {
public:
    COMMS_MEMBER_TYPE(_cSliderF, "_cSliderF")
};
class _cEditSliderI : public _cInt {
public:
    COMMS_MEMBER_TYPE(_cEditSliderI, "_cEditSliderI")
};
class _cEditSliderF : public _cFloat {
public:
    COMMS_MEMBER_TYPE(_cEditSliderF, "_cEditSliderF")
};
// {value, minimum, maximum}; default {0, 0, 1}.
class _cSliderRangedI : public _cVec3i {
public:
    COMMS_MEMBER_TYPE(_cSliderRangedI, "_cSliderRangedI")
    void CallCtor(void *Data) override;
};
class _cSliderRangedF : public _cFloat3 {
public:
    COMMS_MEMBER_TYPE(_cSliderRangedF, "_cSliderRangedF")
    void CallCtor(void *Data) override;
};

// File paths (cStr) of each kind of file the explorer can pick.
class _cImageFile : public _cStr {
public:
    COMMS_MEMBER_TYPE(_cImageFile, "_cImageFile")
};
class _cModelFile : public _cStr {
public:
    COMMS_MEMBER_TYPE(_cModelFile, "_cModelFile")
};
class _cAnimFile : public _cStr {
public:
    COMMS_MEMBER_TYPE(_cAnimFile, "_cAnimFile")
};
class _cCameraFile : public _cStr {
public:
    COMMS_MEMBER_TYPE(_cCameraFile, "_cCameraFile")
};
class _cBspFile : public _cStr {
public:
    COMMS_MEMBER_TYPE(_cBspFile, "_cBspFile")
};
class _cSoundFile : public _cStr {
public:
    COMMS_MEMBER_TYPE(_cSoundFile, "_cSoundFile")
};
class _cXmlFile : public _cStr {
public:
    COMMS_MEMBER_TYPE(_cXmlFile, "_cXmlFile")
};

#undef COMMS_VALUE_OPERATIONS

// The one-time registration of the built-in member types and the engine's own reflected
// classes; the class explorer's start-up forwards to it.
class cClassTypes {
public:
    cClassTypes() = delete;

    // Registers everything on the first call; later calls return at once.
    static void Init();
    static bool Inited;
};

} // namespace comms
