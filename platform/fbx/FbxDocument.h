// fbxsdk_2006_11_1::FbxDocument: the node tree of an FBX 7.x file, read from bytes in memory.
//
// Binary files (7.1 to 7.7: 32-bit record offsets below 7500, 64-bit from 7500, arrays plain
// or zlib-compressed) and ASCII files of version 7.x give the same tree: named records, each
// with a list of typed values and child records. Safe on untrusted input: every offset, length
// and array size is checked against its parent record and the buffer before anything is
// allocated, an inflated array must come out at exactly its declared length, nesting is
// bounded, ASCII numbers are read with std::from_chars ('.' whatever the locale). Files older
// than 7.0 are refused. Failures answer false with the cause in Error; nothing is logged.
// Plain data owned by the document; one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <memory>
#include <vector>

namespace fbxsdk_2006_11_1 {

// One value of a record. Type is the binary file's type code: 'Y' 'C' 'I' 'L' (integers,
// in Int), 'F' 'D' (in Double), 'S' 'R' (in Text), 'b' (in Ints32), 'l' (in Ints), 'i' 'f'
// 'd' (read through ReadInts and ReadDoubles). ASCII numbers become 'L' or 'D', ASCII arrays
// 'i' (when every value fits in 32 bits, in Ints32), 'l' or 'd' (in Doubles), bare words 'S'.
struct FbxValue {
    char Type = 0;
    int64_t Int = 0;
    double Double = 0.0;
    std::string Text;
    std::vector<int64_t> Ints;
    std::vector<int32_t> Ints32;
    std::vector<double> Doubles; // 'd' and 'f' arrays of ASCII text
    // Binary 'i', 'd' and 'f' arrays stay in the parsed bytes until read (they were checked
    // to inflate to exactly their length): Count values, PackedSize bytes at Packed,
    // zlib-compressed when Deflated.
    const uint8_t *Packed = nullptr;
    uint32_t PackedSize = 0;
    uint32_t Count = 0;
    bool Deflated = false;

    // Values of an array value (0 for others).
    size_t ArraySize() const;
    // Calls Sink(Values, n) over every value of an array as doubles, in order, in pieces;
    // false when packed bytes do not inflate as checked (the parsed bytes were freed or
    // changed). Nothing is called for other values.
    template <class Sink> bool ReadDoubles(Sink &&Take) const {
        return ReadDoublesTo(&Take, [](void *Context, const double *Values, size_t n) {
            (*static_cast<std::remove_reference_t<Sink> *>(Context))(Values, n);
        });
    }
    // Every value of an array as doubles into Out (replaced); false as ReadDoubles.
    bool GetDoubles(std::vector<double> &Out) const;
    // The same over the integers of an 'i', 'b' or 'l' array; false also for other values
    // and for an 'l' value past 32 bits.
    template <class Sink> bool ReadInts(Sink &&Take) const {
        return ReadIntsTo(&Take, [](void *Context, const int32_t *Values, size_t n) {
            (*static_cast<std::remove_reference_t<Sink> *>(Context))(Values, n);
        });
    }

    bool IsNumber() const { return Type == 'Y' || Type == 'C' || Type == 'I' || Type == 'L' || Type == 'F' || Type == 'D'; }
    bool IsArray() const { return Type == 'i' || Type == 'l' || Type == 'b' || Type == 'f' || Type == 'd'; }
    // The value as a number (0 for text and arrays).
    double AsDouble() const;
    int64_t AsInt() const;

private:
    bool ReadDoublesTo(void *Context, void (*Take)(void *, const double *, size_t)) const;
    bool ReadIntsTo(void *Context, void (*Take)(void *, const int32_t *, size_t)) const;
};

struct FbxRecord {
    std::string Name;
    std::vector<FbxValue> Values;
    std::vector<FbxRecord> Children;

    // The first child named Name, or null.
    const FbxRecord *Find(const char *ChildName) const;
    FbxRecord *Find(const char *ChildName);
    // Values[i] as text or number; "" / 0 when missing or of another kind.
    const std::string &TextAt(size_t i) const;
    int64_t IntAt(size_t i) const;
    double DoubleAt(size_t i) const;
};

class FbxDocument {
public:
    // Nesting beyond this many levels fails the file.
    static constexpr int MaxDepth = 64;

    // True when the bytes start like a binary FBX file.
    static bool IsBinary(const void *Bytes, size_t Size);
    // True when the bytes look like ASCII FBX text (a comment line or a header record first).
    static bool IsAscii(const void *Bytes, size_t Size);

    // Parse Size bytes; false (Error says why, the tree left empty) on any fault. Binary
    // arrays of reals keep pointing into the bytes: read them while the bytes live. Large
    // compressed arrays are inflated once, side by side, into buffers the document keeps.
    bool ParseBinary(const void *Bytes, size_t Size);
    bool ParseAscii(const void *Bytes, size_t Size);

    // The file's version (7400 for 7.4), 0 before a successful parse.
    int Version = 0;
    // The top-level records.
    FbxRecord Root;
    // Why the last parse failed; empty after a success.
    std::string Error;

private:
    bool Fail(const std::string &Why);
    // What the large arrays of Root inflated to; their values point in here.
    std::vector<std::shared_ptr<uint8_t[]>> Inflated;
};

} // namespace fbxsdk_2006_11_1
