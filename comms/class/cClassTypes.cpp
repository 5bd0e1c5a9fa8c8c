/*
 * Implements the built-in member types, each of which works on a value at an untyped address
 * supplied by the caller. The type objects hold no value themselves, so one instance can handle a
 * field in many objects. Text goes through cXml: Save turns the value into the element's text, and
 * Load parses it back, with shared helpers for vectors. Derived types such as colours, sliders and
 * file paths reuse the operations of their base and replace only what differs. cClassTypes::Init
 * has to run before these types can be looked up by class name.
 */
#include "comms/class/cClassTypes.h"

#include "comms/class/cColorEdit.h"
#include "comms/core/cList.h"

#include <cstring>

namespace comms {

namespace {

// Nothing is checked here: the caller must have excluded null, and Data must really point to a T.
template <class T> T &At(void *Data) { return *static_cast<T *>(Data); }

bool SameText(const char *a, const char *b) { return a != nullptr && std::strcmp(a, b) == 0; }

// Format must contain exactly one %s, which receives the element's text. Without a pager the
// failure shows only in the caller's result.
void Report(cErrorPager *Pager, cXml &Xml, const char *Format) {
    if (Pager != nullptr) {
        Pager->xml_print(Xml, Format, Xml.Get_string());
    }
}

// N floats at Data.
void SaveFloats(cXml &Xml, const void *Data, int N) {
    // Digits beyond cEdit_Prec are lost, so 0.12345 is saved as 0.123 and does not come back
    // exactly.
    Xml.Assign_string(cStr::ToString(static_cast<const float *>(Data), N, cEdit_Prec, " "));
}

// N floats from the text: at least N numbers; otherwise the components stay 0.
bool LoadFloats(cXml &Xml, void *Data, int N, cErrorPager *Pager, const char *Message) {
    float *f = static_cast<float *>(Data);
    for (int i = 0; i < N; i++) {
        // Clearing first and parsing into a separate list means that a failure leaves all
        // components 0 and never a mix of old and new ones.
        f[i] = 0;
    }
    cList<float> Values;
    cStr::ToFloatArray(Xml.Get_string(), &Values);
    // For three components "1 2" fails and leaves 0 0 0, while "1 2 3 4" succeeds and the fourth
    // number is ignored.
    if (Values.Count() < N) {
        Report(Pager, Xml, Message);
        return false;
    }
    for (int i = 0; i < N; i++) {
        f[i] = Values[i];
    }
    return true;
}

void SaveInts(cXml &Xml, const void *Data, int N) {
    Xml.Assign_string(cStr::ToString(static_cast<const int *>(Data), N, " "));
}

// Exactly N integers; otherwise the components stay 0.
bool LoadInts(cXml &Xml, void *Data, int N, cErrorPager *Pager, const char *Message) {
    int *v = static_cast<int *>(Data);
    for (int i = 0; i < N; i++) {
        v[i] = 0;
    }
    cList<int> Values;
    // Stricter than LoadFloats: for two components "1 2 3" is refused as well as "1". A text that
    // ToIntArray rejects fails whatever the count.
    if (!cStr::ToIntArray(Xml.Get_string(), &Values) || Values.Count() != N) {
        Report(Pager, Xml, Message);
        return false;
    }
    for (int i = 0; i < N; i++) {
        v[i] = Values[i];
    }
    return true;
}

// Copies Size bytes of a plain value.
bool CopyBytes(void *Source, void *Dest, size_t Size) {
    if (Source == nullptr || Dest == nullptr) {
        return false;
    }
    // Copying a value onto itself counts as success, and memmove also allows the two ranges to
    // overlap.
    if (Source != Dest) {
        std::memmove(Dest, Source, Size);
    }
    return true;
}

const char *const Float2Message = "Parsing error during \"_cFloat2\" read from XML: %s\n";
const char *const Float3Message = "Parsing error during \"_cFloat3\" read from XML: %s\n";
const char *const Float4Message = "Parsing error during \"_cFloat4\" read from XML: %s\n";
const char *const Vec2iMessage = "Parsing error during \"_cVec2i\" read from XML: %s\n";
const char *const Vec3iMessage = "Parsing error during \"_cVec3i\" read from XML: %s\n";

} // namespace

// Value types built on plain bytes: a default written by CallCtor, copied byte for byte.
#define COMMS_PLAIN_VALUE(Type, ValueType, Count, ...)                                                               \
    void Type::CallCtor(void *Data) {                                                                                \
        if (Data != nullptr) {                                                                                       \
            const ValueType Default[Count] = {__VA_ARGS__};                                                          \
            std::memcpy(Data, Default, sizeof Default);                                                              \
        }                                                                                                            \
    }                                                                                                                \
    bool Type::FullCopy(void *Source, void *, cClass *, void *Dest, void *, cClassCopyContext *) {                   \
        return CopyBytes(Source, Dest, sizeof(ValueType) * (Count));                                                 \
    }

// The arguments are the class, its element type, the element count and then one default for each
// element. Both the constructor and the copy take their size from these, so they must match the
// field's real layout. Key bindings and image ids start at -1 because 0 could be a real value.
COMMS_PLAIN_VALUE(_cInt, int, 1, 0)
COMMS_PLAIN_VALUE(_cFloat, float, 1, 0)
COMMS_PLAIN_VALUE(_cBool, bool, 1, false)
COMMS_PLAIN_VALUE(_cFloat2, float, 2, 0, 0)
COMMS_PLAIN_VALUE(_cFloat3, float, 3, 0, 0, 0)
COMMS_PLAIN_VALUE(_cFloat4, float, 4, 0, 0, 0, 0)
COMMS_PLAIN_VALUE(_cVec2i, int, 2, 0, 0)
COMMS_PLAIN_VALUE(_cVec3i, int, 3, 0, 0, 0)
COMMS_PLAIN_VALUE(_cBind, int, 1, -1)
COMMS_PLAIN_VALUE(_cImageID, int, 1, -1)

#undef COMMS_PLAIN_VALUE

void _cSliderRangedI::CallCtor(void *Data) {
    // The inherited constructor would write 0 for all three, leaving minimum and maximum equal.
    // Copying, saving and loading still come from _cVec3i, so the limits are stored along with the
    // value.
    if (Data != nullptr) {
        int *v = static_cast<int *>(Data);
        v[0] = 0;
        v[1] = 0;
        v[2] = 1;
    }
}

void _cSliderRangedF::CallCtor(void *Data) {
    if (Data != nullptr) {
        // All three numbers are floats here, limits included, to match the _cFloat3 operations
        // this type inherits.
        float *v = static_cast<float *>(Data);
        v[0] = 0;
        v[1] = 0;
        v[2] = 1;
    }
}

// ---- _cInt ----

bool _cInt::Save(cXml &Xml, void *Data, void *) {
    // A null address writes nothing and still counts as success; the other Save methods here do
    // the same, whereas Load answers false for null unless the type has no value.
    if (Data != nullptr) {
        Xml.Assign_int(At<int>(Data));
    }
    return true;
}

bool _cInt::Load(cXml &Xml, void *Data, cErrorPager *Pager, void *) {
    if (Data == nullptr) {
        return false;
    }
    At<int>(Data) = 0;
    if (!cStr::ToInt(Xml.Get_string(), &At<int>(Data))) {
        Report(Pager, Xml, "unable to read dword from XML: %s\n");
        return false;
    }
    return true;
}

// Only the size counts, so enums and unsigned integers are accepted too, and even a 4-byte float
// passes.
bool _cInt::CompatibleWith(const char *, int Size) { return Size == 4; }

// ---- _cFloat ----

bool _cFloat::Save(cXml &Xml, void *Data, void *) {
    if (Data != nullptr) {
        Xml.Assign_string(cStr::ToString(At<float>(Data), cEdit_Prec));
    }
    return true;
}

bool _cFloat::Load(cXml &Xml, void *Data, cErrorPager *Pager, void *) {
    if (Data == nullptr) {
        return false;
    }
    At<float>(Data) = 0;
    if (!cStr::ToFloat(Xml.Get_string(), &At<float>(Data))) {
        Report(Pager, Xml, "unable to read float from XML: %s\n");
        return false;
    }
    return true;
}

// Here the name decides and the size is ignored, since 4 bytes would not tell a float from an int.
bool _cFloat::CompatibleWith(const char *TypeName, int) { return SameText(TypeName, "float"); }

// ---- _cBool ----

bool _cBool::Save(cXml &Xml, void *Data, void *) {
    if (Data != nullptr) {
        Xml.Assign_string(At<bool>(Data) ? "true" : "false");
    }
    return true;
}

bool _cBool::Load(cXml &Xml, void *Data, cErrorPager *, void *) {
    if (Data == nullptr) {
        return false;
    }
    const char *p = Xml.Get_string();
    while (*p == ' ' || *p == '\t') {
        p++;
    }
    // Only the first four characters are compared, and case matters: "  true" and "trueish" read
    // as true, "True" and "1" as false. Unrecognised text is therefore not an error, and the pager
    // is not used.
    At<bool>(Data) = std::strncmp(p, "true", 4) == 0;
    return true;
}

bool _cBool::CompatibleWith(const char *, int Size) { return Size == 1; }

// ---- _cStr and the file paths ----

void _cStr::CallCtor(void *Data) {
    if (Data != nullptr) {
        // Copy is called on an existing cStr, so Data must already hold a constructed one.
        At<cStr>(Data).Copy("");
    }
}

bool _cStr::FullCopy(void *Source, void *, cClass *, void *Dest, void *, cClassCopyContext *) {
    if (Source == nullptr || Dest == nullptr) {
        return false;
    }
    // The copy goes through the string's own assignment and not CopyBytes, so that cStr manages
    // its text itself.
    At<cStr>(Dest) = At<cStr>(Source);
    return true;
}

bool _cStr::Save(cXml &Xml, void *Data, void *) {
    if (Data != nullptr) {
        Xml.Assign_string(At<cStr>(Data));
    }
    return true;
}

bool _cStr::Load(cXml &Xml, void *Data, cErrorPager *, void *) {
    if (Data == nullptr) {
        return false;
    }
    At<cStr>(Data) = Xml.Get_string();
    return true;
}

// Success is reported although nothing is written, so a label does not make the saving of its
// owner fail.
bool _cLabel::Save(cXml &, void *, void *) { return true; }

bool _cLabel::Load(cXml &, void *Data, cErrorPager *, void *) {
    if (Data == nullptr) {
        return false;
    }
    // The element's text is not looked at; a label's previous text is cleared even if the element
    // contains some.
    At<cStr>(Data).Copy("");
    return true;
}

// ---- Float vectors and colours ----

bool _cFloat2::Save(cXml &Xml, void *Data, void *) {
    if (Data != nullptr) {
        SaveFloats(Xml, Data, 2);
    }
    return true;
}
bool _cFloat2::Load(cXml &Xml, void *Data, cErrorPager *Pager, void *) {
    // The null test has to come first, as LoadFloats writes zeros before it parses anything.
    return Data != nullptr && LoadFloats(Xml, Data, 2, Pager, Float2Message);
}
// Name and size must both fit: 8 bytes are the two floats that Save and Load access.
bool _cFloat2::CompatibleWith(const char *TypeName, int Size) { return Size == 8 && SameText(TypeName, "cVec2"); }

bool _cFloat3::Save(cXml &Xml, void *Data, void *) {
    if (Data != nullptr) {
        SaveFloats(Xml, Data, 3);
    }
    return true;
}
bool _cFloat3::Load(cXml &Xml, void *Data, cErrorPager *Pager, void *) {
    return Data != nullptr && LoadFloats(Xml, Data, 3, Pager, Float3Message);
}
bool _cFloat3::CompatibleWith(const char *TypeName, int Size) {
    // Both types are accepted because each is handled as three consecutive floats, 12 bytes in
    // all.
    return Size == 12 && (SameText(TypeName, "cVec3") || SameText(TypeName, "cAngles"));
}

bool _cFloat4::Save(cXml &Xml, void *Data, void *) {
    if (Data != nullptr) {
        SaveFloats(Xml, Data, 4);
    }
    return true;
}
bool _cFloat4::Load(cXml &Xml, void *Data, cErrorPager *Pager, void *) {
    return Data != nullptr && LoadFloats(Xml, Data, 4, Pager, Float4Message);
}
bool _cFloat4::CompatibleWith(const char *TypeName, int Size) { return Size == 16 && SameText(TypeName, "cVec4"); }

// Only the accepted field type differs from _cFloat4. Loading is inherited, so an error in a
// colour is reported under the name "_cFloat4".
bool _cColor::CompatibleWith(const char *TypeName, int Size) { return Size == 16 && SameText(TypeName, "cColor"); }

// ---- Integer vectors ----

bool _cVec2i::Save(cXml &Xml, void *Data, void *) {
    if (Data != nullptr) {
        SaveInts(Xml, Data, 2);
    }
    return true;
}
bool _cVec2i::Load(cXml &Xml, void *Data, cErrorPager *Pager, void *) {
    return Data != nullptr && LoadInts(Xml, Data, 2, Pager, Vec2iMessage);
}
bool _cVec2i::CompatibleWith(const char *TypeName, int Size) {
    // The element type is part of the expected name, which keeps an 8-byte float vector from being
    // taken for integers.
    return Size == 8 && SameText(TypeName, "cVec.int.2");
}

bool _cVec3i::Save(cXml &Xml, void *Data, void *) {
    if (Data != nullptr) {
        SaveInts(Xml, Data, 3);
    }
    return true;
}
bool _cVec3i::Load(cXml &Xml, void *Data, cErrorPager *Pager, void *) {
    return Data != nullptr && LoadInts(Xml, Data, 3, Pager, Vec3iMessage);
}
bool _cVec3i::CompatibleWith(const char *TypeName, int Size) {
    // _cSliderRangedI inherits this test, so its field must be declared as this vector type and
    // not as three separate integers.
    return Size == 12 && SameText(TypeName, "cVec.int.3");
}

// ---- Key binding and image id ----

bool _cBind::Save(cXml &Xml, void *Data, void *) {
    if (Data != nullptr) {
        Xml.Assign_int(At<int>(Data));
    }
    return true;
}

bool _cBind::Load(cXml &Xml, void *Data, cErrorPager *Pager, void *) {
    if (Data == nullptr) {
        return false;
    }
    // Parsing goes into a local, and the field gets -1 explicitly on failure, so it does not
    // depend on what ToInt leaves behind.
    int Value = -1;
    if (!cStr::ToInt(Xml.Get_string(), &Value)) {
        At<int>(Data) = -1;
        Report(Pager, Xml, "Parsing error during \"int\" read from XML: %s\n");
        return false;
    }
    At<int>(Data) = Value;
    return true;
}

// Unlike _cInt, this also requires the type name "int", so an enum or unsigned field of the same
// size is refused.
bool _cBind::CompatibleWith(const char *TypeName, int Size) { return Size == 4 && SameText(TypeName, "int"); }

bool _cImageID::Save(cXml &, void *, void *) { return true; }

bool _cImageID::Load(cXml &, void *Data, cErrorPager *, void *) {
    if (Data == nullptr) {
        return false;
    }
    // The id is reset whatever the element contains, so the image has to be obtained again after
    // loading.
    At<int>(Data) = -1;
    return true;
}

bool _cImageID::CompatibleWith(const char *TypeName, int Size) { return Size == 4 && SameText(TypeName, "int"); }

// ---- Separator ----

void _cSeparator::CallCtor(void *) {}
// These must leave their pointers alone. A separator is registered with location 0 and no field of
// its own, so an address worked out from it would be the start of the owning object.
bool _cSeparator::FullCopy(void *, void *, cClass *, void *, void *, cClassCopyContext *) { return true; }
bool _cSeparator::Save(cXml &, void *, void *) { return true; }
bool _cSeparator::Load(cXml &, void *, cErrorPager *, void *) { return true; }

// ---- Registration ----

bool cClassTypes::Inited = false;

namespace {

// The instance lives only during this call. What the registry keeps has to be created from it, the
// way cClass_RegClassBC does with new_element.
template <class T> void Register() {
    T Temporary;
    cClass_RegClass<T>(&Temporary, nullptr);
}

} // namespace

void cClassTypes::Init() {
    if (Inited) {
        return;
    }
    // Set before the registrations, so a nested call made while they run returns at once and does
    // not start them again.
    Inited = true;
    Register<_cFloat>();
    Register<_cInt>();
    Register<_cStr>();
    Register<_cFloat2>();
    Register<_cFloat3>();
    Register<_cFloat4>();
    Register<_cVec2i>();
    Register<_cVec3i>();
    Register<_cColor>();
    Register<_cBool>();
    Register<_cBind>();
    Register<_cSliderI>();
    Register<_cSliderF>();
    Register<_cEditSliderI>();
    Register<_cEditSliderF>();
    Register<_cSliderRangedI>();
    Register<_cSliderRangedF>();
    Register<_cSeparator>();
    Register<_cImageFile>();
    Register<_cModelFile>();
    Register<_cAnimFile>();
    Register<_cCameraFile>();
    Register<_cBspFile>();
    Register<_cXmlFile>();
    Register<_cSoundFile>();
    Register<_cImageID>();
    Register<_cLabel>();
    // Comes last, when the member types above can already be found by name: RegValue leaves out a
    // member whose type is not registered yet.
    Register<cColorEdit>();
}

} // namespace comms
