// Member types: the BaseClass classes whose shared prototypes read, write, copy and reset one
// registered value at a member's address, the string member _str and the separator Delimiter.
//
// A value type has no fields; the data argument of its operations is the member's address and
// the extra argument the member's extra (the Enumerator of an index member). WriteText and
// ReadText give the text form of one value: WriteText appends it to Out; ReadText converts a
// node's text and appends any report line to Report (the loader's error pager shows them),
// answering false when the value could not be read.
#pragma once

#include "app/reflection/BaseClass.h"
#include "app/reflection/xmlQuote.h"

#include <cstdint>
#include <cstring>

// Text through the type's WriteText/ReadText; binary as the value's little-endian bytes.
bool SaveValueText(xmlQuote &Node, const DString &Text);
void ReportValueText(ErrorPager *Errors, DString &Report);
void SaveValueBin(const void *Data, int Width, BinStream *Out);
bool LoadValueBin(void *Data, int Width, BinStream *In);

// Reset to zero, copy as bytes and accept members of the same size.
template <class V> class ValueMemberType : public BaseClass {
public:
    void SaveBin(void *Data, void *, BinStream *Out, Enumerator *, Enumerator *) override {
        SaveValueBin(Data, int(sizeof(V)), Out);
    }
    bool LoadBin(void *Data, void *, BinStream *In, Enumerator *) override {
        return LoadValueBin(Data, int(sizeof(V)), In);
    }
    void reset_class(void *Data) override {
        if (Data != nullptr) {
            std::memset(Data, 0, sizeof(V));
        }
    }
    bool FullCopy(void *SrcData, void *, BaseClass *, void *DestData, void *, CopyContext *) override {
        if (SrcData != nullptr && DestData != nullptr) {
            std::memmove(DestData, SrcData, sizeof(V));
        }
        return true;
    }
    bool CheckCompartabilityWith(const char *, int Size) override { return Size == int(sizeof(V)); }
};

#define PELM_VALUE_TYPE(Class, V)                                                                              \
    class Class : public ValueMemberType<V> {                                                                  \
    public:                                                                                                    \
        PELM_CLASS_BASICS(Class)                                                                               \
        void WriteText(void *Data, void *Extra, DString &Out);                                                 \
        bool ReadText(const char *Text, void *Data, void *Extra, const char *NodeName, DString &Report);       \
        bool Save(xmlQuote &Node, void *Data, void *Extra = nullptr) override {                                \
            DString Text;                                                                                      \
            WriteText(Data, Extra, Text);                                                                      \
            return SaveValueText(Node, Text);                                                                  \
        }                                                                                                      \
        bool Load(xmlQuote &Node, void *Data, ErrorPager *Errors, void *Extra = nullptr) override {            \
            DString Report;                                                                                    \
            const bool Ok = ReadText(Node.Get_string(), Data, Extra, Node.GetQuoteName(), Report);             \
            ReportValueText(Errors, Report);                                                                   \
            return Ok;                                                                                         \
        }                                                                                                      \
        PELM_VALUE_TYPE_EXTRA                                                                                  \
    }

#define PELM_VALUE_TYPE_EXTRA
PELM_VALUE_TYPE(_int, int32_t);
PELM_VALUE_TYPE(_DWORD, uint32_t);
PELM_VALUE_TYPE(_color, uint32_t);
PELM_VALUE_TYPE(_bool, uint8_t);
PELM_VALUE_TYPE(_WORD, uint16_t);
PELM_VALUE_TYPE(_short, int16_t);
PELM_VALUE_TYPE(_char, int8_t);
PELM_VALUE_TYPE(_index, int32_t);
PELM_VALUE_TYPE(_byte_index, uint8_t);
PELM_VALUE_TYPE(_word_index, uint16_t);
PELM_VALUE_TYPE(_accamulator, int32_t);
#undef PELM_VALUE_TYPE_EXTRA

#define PELM_VALUE_TYPE_EXTRA bool CheckCompartabilityWith(const char *TypeName, int Size) override;
PELM_VALUE_TYPE(_float, float);
#undef PELM_VALUE_TYPE_EXTRA

// Stored as 4 bytes: the value and three zero bytes that readers ignore.
#define PELM_VALUE_TYPE_EXTRA                                                                                  \
    void SaveBin(void *Data, void *, BinStream *Out, Enumerator *, Enumerator *) override;                     \
    bool LoadBin(void *Data, void *, BinStream *In, Enumerator *) override;
PELM_VALUE_TYPE(_BYTE, uint8_t);
#undef PELM_VALUE_TYPE_EXTRA

// A texture id; -1 for none. Names come from the render layer through the two hooks (null
// until it installs them); ResetAll puts both back to null.
#define PELM_VALUE_TYPE_EXTRA                                                                                  \
    void reset_class(void *) override {}                                                                       \
    static const char *(*GetTextureName)(int ID);                                                              \
    static int (*GetTextureID)(const char *Name, int Flags);                                                   \
    static void ResetAll();
PELM_VALUE_TYPE(_TextureID, int32_t);
#undef PELM_VALUE_TYPE_EXTRA
#undef PELM_VALUE_TYPE

// A string member: the member's data is the _str itself.
class _str : public BaseClass, public DString {
public:
    _str() = default;
    _str(const char *Text) : DString(Text) {}
    PELM_CLASS_BASICS(_str)
    void reset_class(void *Data) override;
    bool FullCopy(void *SrcData, void *SrcExtra, BaseClass *Dest, void *DestData, void *DestExtra,
                  CopyContext *Context) override;
    void WriteText(void *Data, void *Extra, DString &Out);
    bool ReadText(const char *Text, void *Data, void *Extra, const char *NodeName, DString &Report);
    bool Save(xmlQuote &Node, void *Data, void *Extra = nullptr) override;
    bool Load(xmlQuote &Node, void *Data, ErrorPager *Errors, void *Extra = nullptr) override;
    // The string coding: a length byte (0..253), 254 and a 16-bit length, or 255 and a
    // 16-bit position in Strings. A text longer than 65,535 bytes is refused: stored empty,
    // logged, BinWriteFailed set.
    void SaveBin(void *Data, void *Extra, BinStream *Out, Enumerator *Strings, Enumerator *Skip) override;
    // False (text emptied) when the stream ends early.
    bool LoadBin(void *Data, void *Extra, BinStream *In, Enumerator *Strings) override;
    static void WriteBinString(const char *Text, int Length, BinStream *Out, Enumerator *Strings);
    static bool ReadBinString(DString &Text, BinStream *In, Enumerator *Strings);
};

// A value-less member shown as a separator; nothing of it is stored.
class Delimiter : public BaseClass {
public:
    PELM_CLASS_BASICS(Delimiter)
    bool ForceProperty() override { return true; }
    bool FullCopy(void *, void *, BaseClass *, void *, void *, CopyContext *) override { return true; }
    void SaveBin(void *, void *, BinStream *, Enumerator *, Enumerator *) override {}
    bool LoadBin(void *, void *, BinStream *, Enumerator *) override { return true; }
};

// The address of separator members; never destroyed.
Delimiter &GetGDLM();
extern Delimiter &GDLM;
