/*
 * Converts single member values to and from text for the reflection classes. The Save and Load
 * bodies that PELM_VALUE_TYPE generates call WriteText to fill a string for the node, and ReadText
 * to parse the node's text, passing on whatever ReadText put in Report. The classes hold no value
 * themselves: Data is the member's address, and the number types share the templates and helpers
 * at the top. Index types translate through the Enumerator passed as Extra, and _accamulator also
 * adds to that list while reading, so its result depends on the order of reads.
 */
#include "app/reflection/MemberTypes.h"
#include "comms/core/cHookRegistry.h"

#include "app/reflection/Enumerator.h"
#include "comms/core/cStr.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <strings.h>

namespace {
// "%d" as the text format reads it: blanks, a sign, digits; saturating instead of overflowing.
bool ReadDecimal(const char *Text, int *Value) { return Text != nullptr && comms::cStr::ToInt(Text, Value); }

// "%X": leading white space, an optional sign and "0x", hexadecimal digits; the low 32 bits.
bool ReadHex(const char *Text, uint32_t *Value) {
    if (Text == nullptr) {
        return false;
    }
    const char *p = Text;
    while (std::isspace(static_cast<unsigned char>(*p))) {
        p++;
    }
    bool Negative = false;
    if (*p == '+' || *p == '-') {
        Negative = *p++ == '-';
    }
    // The prefix is skipped only when a hexadecimal digit follows it. A bare "0x" therefore reads
    // as the digit 0 and stops at the x.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && std::isxdigit(static_cast<unsigned char>(p[2]))) {
        p += 2;
    }
    // Without this check, empty or non-hexadecimal text would pass as 0. Value is left unwritten
    // on this path.
    if (!std::isxdigit(static_cast<unsigned char>(*p))) {
        return false;
    }
    uint32_t v = 0;
    // Unsigned arithmetic drops the high digits: "123456789" gives 0x23456789. Reading stops at
    // the first other character, so "1Fz" gives 0x1F, and "-1" ends up as 0xFFFFFFFF.
    for (; std::isxdigit(static_cast<unsigned char>(*p)); p++) {
        const int c = std::tolower(static_cast<unsigned char>(*p));
        v = v * 16 + uint32_t(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    *Value = Negative ? 0u - v : v;
    return true;
}

// Lets a null node name be passed to the "%s" of the reports.
const char *Node(const char *NodeName) { return NodeName != nullptr ? NodeName : ""; }

// V decides the width and the sign before the value is widened to int: the byte 0xC8 is written as
// -56 for int8_t and as 200 for uint8_t. Null data appends nothing.
template <class V> void WriteDecimal(void *Data, DString &Out) {
    if (Data != nullptr) {
        V v;
        std::memcpy(&v, Data, sizeof v);
        Out.Add(int(v));
    }
}

// Reads a full int, then stores only as many low bytes as V has, with no range check: 300 read as
// uint8_t is 0x12C and stores 0x2C, which is 44, and -1 read as uint16_t stores 65535. On failure
// the member keeps its old value.
template <class V>
bool ReadSmall(const char *Text, void *Data, const char *What, const char *NodeName, DString &Report) {
    int v;
    if (Data == nullptr || !ReadDecimal(Text, &v)) {
        Report.print("unable to read %s: %s\n", What, Node(NodeName));
        return false;
    }
    const V Low = V(uint32_t(v)); // the low bytes, as stored
    std::memcpy(Data, &Low, sizeof Low);
    return true;
}

// Shared by the decimal and hexadecimal 32-bit types. Data is written only after a successful
// parse, so unreadable text leaves the member unchanged and adds a report line; null data fails
// without one.
bool ReadWord32(const char *Text, void *Data, bool Hex, DString &Report) {
    if (Data == nullptr) {
        return false;
    }
    uint32_t v = 0;
    std::memcpy(Data, &v, 4);
    int d = 0;
    const bool Ok = Hex ? ReadHex(Text, &v) : ReadDecimal(Text, &d);
    if (!Ok) {
        Report.print("unable to read DWORD from XML: %s\n", Text != nullptr ? Text : "");
        return false;
    }
    if (!Hex) {
        v = uint32_t(d);
    }
    std::memcpy(Data, &v, 4);
    return true;
}

// Pads to eight digits without a prefix, so 255 becomes 000000FF, a form ReadHex accepts.
void WriteHex(void *Data, DString &Out) {
    if (Data != nullptr) {
        uint32_t v;
        std::memcpy(&v, Data, 4);
        Out.print("%08X", v);
    }
}

// The name of an enumerated value when the member has a list.
void WriteIndex(uint32_t Value, void *Extra, DString &Out) {
    if (Extra != nullptr) {
        Out.Add(static_cast<Enumerator *>(Extra)->Get(Value));
    }
}

// Strict name lookup for the narrow index types: a missing list or an unknown name is reported and
// the member stays as it was.
template <class V>
bool ReadKnownIndex(const char *Text, void *Data, void *Extra, const char *Type, const char *NodeName,
                    DString &Report) {
    if (Extra == nullptr) {
        Report.print("Enumerator not assigned for type \"%s\" for variable %s\n", Type, Node(NodeName));
        return false;
    }
    Enumerator *e = static_cast<Enumerator *>(Extra);
    const unsigned int v = e->Get(Text != nullptr ? Text : "");
    if (v == EnumNotFound) {
        Report.print("identifier \"%s\" not found in list \"%s\" for variable \"%s\"\n", Text != nullptr ? Text : "",
                     e->name != nullptr ? e->name : "", Node(NodeName));
        return false;
    }
    // With null data the name is still checked and the answer is true; only the store is skipped.
    // The store keeps the low bytes of the list's value, so values must fit in V to be written
    // back under the same name.
    if (Data != nullptr) {
        const V Low = V(v);
        std::memcpy(Data, &Low, sizeof Low);
    }
    return true;
}
} // namespace

// ---- numbers

void _int::WriteText(void *Data, void *, DString &Out) { WriteDecimal<int32_t>(Data, Out); }
bool _int::ReadText(const char *Text, void *Data, void *, const char *, DString &Report) {
    return ReadWord32(Text, Data, false, Report);
}
void _DWORD::WriteText(void *Data, void *, DString &Out) { WriteHex(Data, Out); }
// Hexadecimal, unlike _int: the text "10" gives 16 here and 10 there.
bool _DWORD::ReadText(const char *Text, void *Data, void *, const char *, DString &Report) {
    return ReadWord32(Text, Data, true, Report);
}
void _color::WriteText(void *Data, void *, DString &Out) { WriteHex(Data, Out); }
bool _color::ReadText(const char *Text, void *Data, void *, const char *, DString &Report) {
    return ReadWord32(Text, Data, true, Report);
}

// The text uses a point whatever the locale's decimal sign is, which is why commas are replaced
// after each snprintf. The longest "%f" form of a float has 39 digits before the point, so 64
// bytes are enough.
void _float::WriteText(void *Data, void *, DString &Out) {
    if (Data == nullptr) {
        return;
    }
    float v;
    std::memcpy(&v, Data, 4);
    char Buf[64];
    std::snprintf(Buf, sizeof Buf, "%f", double(v));
    // Six decimals keep most values; one they would change (a camera's rotation, a small
    // weight) gets the nine significant digits that read back as the same float.
    float Back = 0.0f;
    for (char *p = Buf; *p != 0; p++) {
        if (*p == ',') {
            *p = '.';
        }
    }
    // 0.5 is kept as "0.500000", while 1e-7 would become "0.000000", reads back as 0 and is
    // rewritten as "1.00000001e-07". Infinities and NaN skip the test, since NaN never equals
    // itself.
    if (std::isfinite(v) && (!comms::cStr::ToFloat(Buf, &Back) || Back != v)) {
        std::snprintf(Buf, sizeof Buf, "%.9g", double(v));
    }
    for (char *p = Buf; *p != 0; p++) {
        if (*p == ',') {
            *p = '.';
        }
    }
    Out.Add(Buf);
}
// The conversion result is not checked: with non-null data the answer is true for every text, and
// nothing is reported.
bool _float::ReadText(const char *Text, void *Data, void *, const char *, DString &) {
    if (Data == nullptr) {
        return false;
    }
    float v = 0;
    comms::cStr::ToFloat(Text != nullptr ? Text : "", &v);
    std::memcpy(Data, &v, 4);
    return true;
}
// Goes by type name instead of the inherited size test, which would also accept other 4-byte types
// such as int and take their bits for a float.
bool _float::CheckCompartabilityWith(const char *TypeName, int) {
    return TypeName != nullptr && std::strcmp(TypeName, "float") == 0;
}

void _bool::WriteText(void *Data, void *, DString &Out) {
    if (Data != nullptr) {
        Out.Add(*static_cast<uint8_t *>(Data) != 0 ? "true" : "false");
    }
}
// Only a leading "true", in either case and after blanks or tabs, gives 1; all other text,
// including "1", gives 0 without a report.
bool _bool::ReadText(const char *Text, void *Data, void *, const char *, DString &) {
    if (Data == nullptr) {
        return false;
    }
    const char *p = Text != nullptr ? Text : "";
    while (*p == ' ' || *p == '\t') {
        p++;
    }
    *static_cast<uint8_t *>(Data) = strncasecmp(p, "true", 4) == 0 ? 1 : 0;
    return true;
}

void _WORD::WriteText(void *Data, void *, DString &Out) { WriteDecimal<uint16_t>(Data, Out); }
bool _WORD::ReadText(const char *Text, void *Data, void *, const char *NodeName, DString &Report) {
    return ReadSmall<uint16_t>(Text, Data, "WORD", NodeName, Report);
}
void _short::WriteText(void *Data, void *, DString &Out) { WriteDecimal<int16_t>(Data, Out); }
bool _short::ReadText(const char *Text, void *Data, void *, const char *NodeName, DString &Report) {
    return ReadSmall<int16_t>(Text, Data, "short", NodeName, Report);
}
void _char::WriteText(void *Data, void *, DString &Out) { WriteDecimal<int8_t>(Data, Out); }
bool _char::ReadText(const char *Text, void *Data, void *, const char *NodeName, DString &Report) {
    return ReadSmall<int8_t>(Text, Data, "char", NodeName, Report);
}
void _BYTE::WriteText(void *Data, void *, DString &Out) { WriteDecimal<uint8_t>(Data, Out); }
bool _BYTE::ReadText(const char *Text, void *Data, void *, const char *NodeName, DString &Report) {
    return ReadSmall<uint8_t>(Text, Data, "BYTE", NodeName, Report);
}

// ---- texture ids

#define PELM_TEXTURE_ID_ENTRIES(X, T)   \
    X(T, GetTextureName, nullptr, Hook) \
    X(T, GetTextureID, nullptr, Hook)
PELM_HOOK_TABLE(_TextureID, PELM_TEXTURE_ID_ENTRIES)

void _TextureID::WriteText(void *Data, void *, DString &Out) {
    if (Data == nullptr) {
        return;
    }
    int32_t id;
    std::memcpy(&id, Data, 4);
    // Both -1 and a missing hook leave the text empty.
    if (id != -1 && GetTextureName != nullptr) {
        Out.Add(GetTextureName(id));
    }
}
// Without the GetTextureID hook every text is stored as -1, so the hook must be installed before
// members are loaded if their names are to be resolved.
bool _TextureID::ReadText(const char *Text, void *Data, void *, const char *, DString &) {
    if (Data == nullptr) {
        return false;
    }
    const int32_t id = GetTextureID != nullptr ? GetTextureID(Text != nullptr ? Text : "", 0) : -1;
    std::memcpy(Data, &id, 4);
    return true;
}

// ---- enumerated values

void _index::WriteText(void *Data, void *Extra, DString &Out) {
    if (Data != nullptr) {
        WriteIndex(*static_cast<uint32_t *>(Data), Extra, Out);
    }
}
// More lenient than ReadKnownIndex: an unknown name still succeeds and is not reported. The
// fallback is the first own item's value, then the tail's first value when there are no own items,
// and 0 when there is no tail either.
bool _index::ReadText(const char *Text, void *Data, void *Extra, const char *NodeName, DString &Report) {
    if (Extra == nullptr) {
        Report.print("Enumerator not assigned for type \"_index\" for variable %s\n", Node(NodeName));
        return false;
    }
    if (Data == nullptr) {
        return false;
    }
    Enumerator *e = static_cast<Enumerator *>(Extra);
    unsigned int v = e->Get(Text != nullptr ? Text : "");
    if (v == EnumNotFound) {
        // An unknown name falls back to the first item of the list.
        v = e->GetAmount() > 0 ? e->GetValueAt(0) : e->proc != nullptr ? e->proc->GetIndexedValue(0) : 0;
    }
    std::memcpy(Data, &v, 4);
    return true;
}

void _byte_index::WriteText(void *Data, void *Extra, DString &Out) {
    if (Data != nullptr) {
        WriteIndex(*static_cast<uint8_t *>(Data), Extra, Out);
    }
}
bool _byte_index::ReadText(const char *Text, void *Data, void *Extra, const char *NodeName, DString &Report) {
    return ReadKnownIndex<uint8_t>(Text, Data, Extra, "_byte_index", NodeName, Report);
}

void _word_index::WriteText(void *Data, void *Extra, DString &Out) {
    if (Data != nullptr) {
        uint16_t v;
        std::memcpy(&v, Data, 2);
        WriteIndex(v, Extra, Out);
    }
}
bool _word_index::ReadText(const char *Text, void *Data, void *Extra, const char *NodeName, DString &Report) {
    return ReadKnownIndex<uint16_t>(Text, Data, Extra, "_word_index", NodeName, Report);
}

void _accamulator::WriteText(void *Data, void *Extra, DString &Out) {
    if (Data != nullptr) {
        WriteIndex(*static_cast<uint32_t *>(Data), Extra, Out);
    }
}
// Reading extends the list: a new name is added with the current count of own items as its value,
// so in a list of three the next new name gets 3. The null checks come first, so a failed read
// adds nothing.
bool _accamulator::ReadText(const char *Text, void *Data, void *Extra, const char *NodeName, DString &Report) {
    if (Extra == nullptr) {
        Report.print("Enumerator not assigned for type <_accamulator> for variable %s\n", Node(NodeName));
        return false;
    }
    if (Text == nullptr || Text[0] == 0) {
        Report.print("xml node is empty for variable %s\n", Node(NodeName));
        return false;
    }
    if (Data == nullptr) {
        return false;
    }
    Enumerator *e = static_cast<Enumerator *>(Extra);
    // Add replaces the value of a name already present, which would change what members read
    // earlier refer to; hence the search first.
    if (e->FindStr(Text) < 0) {
        e->Add(Text, unsigned(e->GetAmount()));
    }
    const unsigned int v = e->Get(Text);
    std::memcpy(Data, &v, 4);
    return true;
}

// ---- strings

void _str::reset_class(void *Data) {
    if (Data != nullptr) {
        static_cast<_str *>(static_cast<BaseClass *>(Data))->Free();
    }
}

// Data is taken as a BaseClass address and cast down from there, so that the DString base is found
// at its proper offset. A null side copies nothing and still answers true.
bool _str::FullCopy(void *SrcData, void *, BaseClass *, void *DestData, void *, CopyContext *) {
    if (SrcData != nullptr && DestData != nullptr) {
        _str *Src = static_cast<_str *>(static_cast<BaseClass *>(SrcData));
        _str *Dst = static_cast<_str *>(static_cast<BaseClass *>(DestData));
        Dst->Assign(static_cast<DString &>(*Src));
    }
    return true;
}

void _str::WriteText(void *Data, void *, DString &Out) {
    if (Data != nullptr) {
        Out.Add(static_cast<DString &>(*static_cast<_str *>(static_cast<BaseClass *>(Data))));
    }
}

// Null text gives an empty string. Text must not point into the member's own string, because Free
// runs before Text is read.
bool _str::ReadText(const char *Text, void *Data, void *, const char *, DString &) {
    if (Data == nullptr) {
        return false;
    }
    _str *s = static_cast<_str *>(static_cast<BaseClass *>(Data));
    s->Free();
    s->Assign(Text != nullptr ? Text : "");
    return true;
}

// Created on the first call, so static initialisers elsewhere can use it before GDLM is bound;
// such code must call this function rather than use the reference. It is not deleted, so separator
// addresses remain valid during exit.
Delimiter &GetGDLM() {
    static Delimiter *d = new Delimiter;
    return *d;
}
Delimiter &GDLM = GetGDLM();
