/*
 * Reads FBX 7.x data, binary or ASCII, into one tree of named records with typed values, and hands
 * those values out converted. ParseBinary and ParseAscii both clear the document, check the
 * signature and run a recursive parser; a fault drops the half-built tree and leaves one message.
 * Binary arrays of doubles, floats and 32-bit integers stay packed: the value points into the
 * caller's bytes or into a buffer held in Inflated, and is decoded at each read. The caller's
 * bytes must therefore outlive the reading of such values. Large compressed arrays are checked in
 * parallel once the record tree is complete.
 */
#include "platform/fbx/FbxDocument.h"

#include <tbb/parallel_for.h>
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace fbxsdk_2006_11_1 {

namespace {

// The array's own terminating zero is part of the signature, so sizeof gives 21. Two more bytes
// put the version at offset 23 and the first record at 27.
constexpr char BinaryMagic[] = "Kaydara FBX Binary  ";
constexpr size_t BinaryHeaderSize = 27; // magic with its zero, 0x1A 0x00, 32-bit version
// deflate never shrinks data by more than this factor: a larger declared length is a lie,
// refused before its memory is taken.
constexpr uint64_t MaxInflateRatio = 1032;

// TextAt returns a reference to this when it has no text to give, so it must live as long as the
// program.
const std::string EmptyText;

// An empty result means the version is accepted, which holds for 7000 to 7999. The argument is 64
// bits wide because an ASCII file can state any integer.
std::string VersionProblem(int64_t Version) {
    char Line[96];
    if (Version < 7000) {
        std::snprintf(Line, sizeof Line, "file version %lld is older than 7.0", (long long)Version);
        return Line;
    }
    if (Version > 7999) {
        std::snprintf(Line, sizeof Line, "file version %lld is not a 7.x version", (long long)Version);
        return Line;
    }
    return std::string();
}

// ---- binary

// Feeds the zlib stream's output to Take(Bytes, n) in pieces of at most Chunk bytes; true
// when the stream ends after exactly Expected bytes.
template <class Fn> bool InflatePieces(const uint8_t *In, size_t InSize, uint64_t Expected, uint8_t *Chunk, size_t ChunkSize, Fn &&Take) {
    // Zeroing the structure selects zlib's default allocator, which inflateInit requires to be
    // settled beforehand.
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        return false;
    }
    z.next_in = const_cast<Bytef *>(In);
    // The cast loses nothing, since the sizes passed in come from 32-bit length fields.
    z.avail_in = uInt(InSize);
    uint64_t Total = 0;
    int r = Z_OK;
    while (r == Z_OK) {
        z.next_out = Chunk;
        z.avail_out = uInt(ChunkSize);
        r = inflate(&z, Z_NO_FLUSH);
        const size_t Got = ChunkSize - z.avail_out;
        Total += Got;
        // Tested before Take, so the receiver gets no more than Expected bytes in total. Pieces
        // handed over earlier are not taken back when a later one fails.
        if (Total > Expected || (r != Z_OK && r != Z_STREAM_END)) {
            break;
        }
        if (Got > 0) {
            Take(Chunk, Got);
        } else if (r == Z_OK && z.avail_in == 0) {
            break; // the stream stops short of its end
        }
    }
    inflateEnd(&z);
    return r == Z_STREAM_END && Total == Expected;
}

// Inflates the whole stream and throws the output away, so checking a large array needs just this
// fixed buffer.
bool InflatesTo(const uint8_t *In, size_t InSize, uint64_t Expected) {
    uint8_t Chunk[16384];
    return InflatePieces(In, InSize, Expected, Chunk, sizeof Chunk, [](const uint8_t *, size_t) {});
}

class BinaryParser {
public:
    // Pos is the absolute read position and End the limit of the enclosing record. The methods
    // keep Pos <= End, which the unsigned subtractions End - Pos depend on: past the limit they
    // would wrap to a huge number and pass the checks.
    BinaryParser(const uint8_t *Bytes, bool Wide) : B(Bytes), Wide(Wide) {}

    // Records of [Pos, End) up to their closing empty record.
    bool ParseList(size_t &Pos, size_t End, int Depth, std::vector<FbxRecord> &Out) {
        // Three offsets of 8 or 4 bytes and one byte of name length: 25 or 13.
        const size_t Header = Wide ? 25 : 13;
        while (true) {
            // Some writers end a child list at its parent's end without the empty record.
            if (Depth > 0 && Pos == End) {
                return true;
            }
            if (End - Pos < Header) {
                return Fail(Depth == 0 ? "the file ends before its last record" : "a record list runs past its parent");
            }
            uint64_t RecordEnd = 0, Count = 0, Length = 0;
            ReadOffset(Pos, RecordEnd);
            ReadOffset(Pos, Count);
            ReadOffset(Pos, Length);
            const uint8_t NameLength = B[Pos++];
            // An end offset of 0 marks the closing record, whose other fields must be 0 too.
            if (RecordEnd == 0) {
                if (Count != 0 || Length != 0 || NameLength != 0) {
                    return Fail("a damaged end-of-list record");
                }
                return true;
            }
            // RecordEnd counts from the start of the file, not from the record. An end before Pos
            // would send the parser backwards, possibly without end.
            if (RecordEnd > End || RecordEnd < Pos) {
                return Fail("a record ends outside its parent");
            }
            const size_t RecEnd = size_t(RecordEnd);
            // The name is tested first so that the second subtraction cannot wrap, and nothing is
            // added to Length, which may be close to the 64-bit limit.
            if (NameLength > RecEnd - Pos || Length > RecEnd - Pos - NameLength) {
                return Fail("a record's name or values run past its end");
            }
            // A value takes at least its type byte, so this bounds the reserve below by the bytes
            // really present.
            if (Count > Length) {
                return Fail("a record claims more values than it has bytes");
            }
            FbxRecord &Rec = Out.emplace_back();
            Rec.Name.assign(reinterpret_cast<const char *>(B + Pos), NameLength);
            Pos += NameLength;
            const size_t ValuesEnd = Pos + size_t(Length);
            // Required, not just faster: ParseArray may store the address of a value in Deferred,
            // and growth of this vector would move it.
            Rec.Values.reserve(size_t(Count));
            for (uint64_t i = 0; i < Count; i++) {
                if (!ParseValue(Pos, ValuesEnd, Rec.Values.emplace_back())) {
                    return false;
                }
            }
            if (Pos != ValuesEnd) {
                return Fail("a record's values do not fill their declared length");
            }
            // Bytes left after the values are the nested record list.
            if (Pos < RecEnd) {
                // Bounds the recursion, and with it the stack that a deeply nested file can use.
                if (Depth + 1 > FbxDocument::MaxDepth) {
                    return Fail("records nest too deeply");
                }
                if (!ParseList(Pos, RecEnd, Depth + 1, Rec.Children)) {
                    return false;
                }
            }
            // Continues at the declared end even when the nested list closed earlier.
            Pos = RecEnd;
        }
    }

    // Keeps the first reason given. The text is not copied, so pass a string literal.
    bool Fail(const char *Why) {
        if (Error == nullptr) {
            Error = Why;
        }
        return false;
    }

    // The large arrays put off by ParseArray, inflated on the workers once the records are
    // read; the first one that fails (in file order) names the fault, Pos its place. Each one
    // inflated is kept in Keep and its value reads from there, so it is not inflated twice;
    // one whose buffer cannot be had is only checked and read from the packed bytes.
    bool CheckDeferred(size_t &Pos, std::vector<std::shared_ptr<uint8_t[]>> &Keep) {
        // One char per array, because workers write neighbouring entries at the same time; the
        // packed bits of a vector<bool> would make that a data race.
        std::vector<char> Good(Deferred.size(), 0);
        std::vector<std::shared_ptr<uint8_t[]>> Raw(Deferred.size());
        tbb::parallel_for(size_t(0), Deferred.size(), [&](size_t i) {
            const Check &c = Deferred[i];
            // PackedSize receives this length as 32 bits, so a longer array stays compressed and
            // is only checked.
            if (c.Bytes <= UINT32_MAX) {
                // The nothrow form returns null when memory is short, and the array then takes the
                // check-only path instead of failing the file.
                Raw[i] = std::shared_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size_t(c.Bytes)]);
            }
            Good[i] = Raw[i] != nullptr ? Inflate(c.Data, c.Stored, Raw[i].get(), size_t(c.Bytes))
                                        : InflatesTo(c.Data, c.Stored, c.Bytes);
        });
        // Scanned in order after all workers are done, so the fault reported does not depend on
        // which worker finished first.
        for (size_t i = 0; i < Deferred.size(); i++) {
            if (!Good[i]) {
                Pos = Deferred[i].Pos;
                return Fail("a compressed array does not inflate to its declared length");
            }
        }
        // Values are redirected only after all arrays have passed. From here Packed points at
        // plain bytes owned by Keep; moving the shared pointer does not move the buffer.
        for (size_t i = 0; i < Deferred.size(); i++) {
            if (Raw[i] != nullptr) {
                FbxValue &V = *Deferred[i].Value;
                V.Packed = Raw[i].get();
                V.PackedSize = uint32_t(Deferred[i].Bytes);
                V.Deflated = false;
                Keep.push_back(std::move(Raw[i]));
            }
        }
        return true;
    }

    const char *Error = nullptr;

private:
    // Makes no check of its own: ParseList has already made sure that a whole header is present.
    void ReadOffset(size_t &Pos, uint64_t &Out) {
        if (Wide) {
            std::memcpy(&Out, B + Pos, 8);
            Pos += 8;
        } else {
            uint32_t v;
            std::memcpy(&v, B + Pos, 4);
            Out = v;
            Pos += 4;
        }
    }

    // Copied with memcpy because values follow each other without alignment.
    template <class T> bool Take(size_t &Pos, size_t End, T &Out) {
        if (End - Pos < sizeof(T)) {
            return Fail("a value runs past its record");
        }
        std::memcpy(&Out, B + Pos, sizeof(T));
        Pos += sizeof(T);
        return true;
    }

    // The type byte decides the width and the destination: the integer types widen into Int, 'F'
    // and 'D' go to Double, strings and raw data to Text.
    bool ParseValue(size_t &Pos, size_t End, FbxValue &V) {
        if (Pos >= End) {
            return Fail("a value runs past its record");
        }
        V.Type = char(B[Pos++]);
        switch (V.Type) {
        case 'Y': {
            int16_t v;
            if (!Take(Pos, End, v)) return false;
            V.Int = v;
            return true;
        }
        case 'C': {
            uint8_t v;
            if (!Take(Pos, End, v)) return false;
            V.Int = v;
            return true;
        }
        case 'I': {
            int32_t v;
            if (!Take(Pos, End, v)) return false;
            V.Int = v;
            return true;
        }
        case 'L':
            return Take(Pos, End, V.Int);
        case 'F': {
            float v;
            if (!Take(Pos, End, v)) return false;
            V.Double = v;
            return true;
        }
        case 'D':
            return Take(Pos, End, V.Double);
        case 'S':
        // Raw data shares the string path; the explicit length keeps zero bytes inside it.
        case 'R': {
            uint32_t Length;
            if (!Take(Pos, End, Length)) return false;
            if (Length > End - Pos) {
                return Fail("a string runs past its record");
            }
            V.Text.assign(reinterpret_cast<const char *>(B + Pos), Length);
            Pos += Length;
            return true;
        }
        case 'f':
        case 'd':
        case 'l':
        case 'i':
        case 'b':
            return ParseArray(Pos, End, V);
        default:
            return Fail("a value of unknown type");
        }
    }

    bool ParseArray(size_t &Pos, size_t End, FbxValue &V) {
        uint32_t Count, Encoding, Stored;
        if (!Take(Pos, End, Count) || !Take(Pos, End, Encoding) || !Take(Pos, End, Stored)) {
            return false;
        }
        const uint64_t Element = (V.Type == 'd' || V.Type == 'l') ? 8 : V.Type == 'b' ? 1 : 4;
        // Computed in 64 bits, since a 32-bit count times 8 would overflow 32 bits.
        const uint64_t Bytes = uint64_t(Count) * Element;
        if (Stored > End - Pos) {
            return Fail("an array runs past its record");
        }
        if (Encoding == 0) {
            if (Stored != Bytes) {
                return Fail("a plain array's length disagrees with its count");
            }
        } else if (Encoding == 1) {
            // 100 stored bytes may declare at most 103264 (100 x 1032 + 64).
            if (Bytes > uint64_t(Stored) * MaxInflateRatio + 64) {
                return Fail("a compressed array declares more data than it can hold");
            }
        } else {
            return Fail("an array of unknown encoding");
        }
        const uint8_t *Data = B + Pos;
        Pos += Stored;
        if (V.Type == 'd' || V.Type == 'f' || V.Type == 'i') {
            // Checked now, decoded by whoever reads them, straight into their own form.
            if (Encoding == 1 && Bytes >= DeferFrom) {
                // Pos is already past the array, so a fault found later is reported at the array's
                // end.
                Deferred.push_back({Data, Stored, Bytes, Pos, &V});
            } else if (Encoding == 1 && !InflatesTo(Data, Stored, Bytes)) {
                return Fail("a compressed array does not inflate to its declared length");
            }
            // Also set for a deferred array; CheckDeferred replaces it when the inflated copy is
            // kept. PackedSize counts stored bytes and Count counts elements.
            V.Packed = Data;
            V.PackedSize = Stored;
            V.Count = Count;
            V.Deflated = Encoding == 1;
            return true;
        }
        // The raw bytes land in the vector of their own layout when there is one.
        std::vector<uint8_t> Scratch;
        uint8_t *Raw;
        // 64-bit integers are written straight into Ints, while single bytes go through Scratch
        // because Ints32 has wider elements.
        if (V.Type == 'l') {
            V.Ints.resize(Count);
            Raw = reinterpret_cast<uint8_t *>(V.Ints.data());
        } else {
            Scratch.resize(size_t(Bytes));
            Raw = Scratch.data();
        }
        if (Encoding == 0) {
            // An empty vector may give a null pointer, which memcpy does not accept even for 0
            // bytes.
            if (Bytes > 0) {
                std::memcpy(Raw, Data, size_t(Bytes));
            }
        } else if (!Inflate(Data, Stored, Raw, size_t(Bytes))) {
            return Fail("a compressed array does not inflate to its declared length");
        }
        // Widens each byte to one 32-bit integer.
        if (V.Type == 'b') {
            V.Ints32.assign(Raw, Raw + Count);
        }
        return true;
    }

    // Exactly OutSize bytes from one complete zlib stream.
    static bool Inflate(const uint8_t *In, size_t InSize, uint8_t *Out, size_t OutSize) {
        z_stream z{};
        if (inflateInit(&z) != Z_OK) {
            return false;
        }
        uint8_t Spare = 0;
        z.next_in = const_cast<Bytef *>(In);
        z.avail_in = uInt(InSize);
        // zlib refuses a null output pointer, and an empty array may have one; Spare supplies an
        // address while the room stays 0.
        z.next_out = OutSize > 0 ? Out : &Spare;
        z.avail_out = uInt(OutSize);
        // A stream with more data than declared stops short of its end and fails here.
        const bool Ok = inflate(&z, Z_FINISH) == Z_STREAM_END && z.total_out == OutSize;
        inflateEnd(&z);
        return Ok;
    }

    const uint8_t *B;
    bool Wide;
    // Arrays of at least this many bytes are checked together at the end, side by side.
    static constexpr uint64_t DeferFrom = 65536;
    // What a worker needs to check one array without touching the parser's state. Data points into
    // the input and Pos serves the error message.
    struct Check {
        const uint8_t *Data;
        size_t Stored;
        uint64_t Bytes;
        size_t Pos;
        FbxValue *Value; // stays put: a record's values are reserved before they are read
    };
    // Filled in file order, which is how CheckDeferred finds the first fault in the file.
    std::vector<Check> Deferred;
};

// ---- ASCII

class AsciiParser {
public:
    // P is the cursor shared by all methods and E is one past the last character. The text need
    // not end in a zero, so reads are bounded by E.
    AsciiParser(const char *Text, size_t Size) : Start(Text), P(Text), E(Text + Size) {}

    // The text A: 1, "x" { B: 2 } gives a record A with two values and a child B. The nested call
    // consumes the closing brace, so its caller goes on behind it.
    bool ParseList(int Depth, std::vector<FbxRecord> &Out) {
        while (true) {
            SkipBlank();
            if (P >= E) {
                return Depth == 0 ? true : Fail("the text ends inside a record");
            }
            if (*P == '}') {
                if (Depth == 0) {
                    return Fail("a '}' without its record");
                }
                P++;
                return true;
            }
            std::string Name;
            if (!TakeName(Name)) {
                return Fail("a record name was expected");
            }
            FbxRecord &Rec = Out.emplace_back();
            Rec.Name = std::move(Name);
            SkipBlank();
            // Line breaks count as blanks, so a record without values is recognised by what
            // follows. Without the AtName test, "A:" followed by "B: 1" would take B as a value of
            // A.
            if (P < E && *P != '{' && *P != '}' && !AtName()) {
                while (true) {
                    if (!ParseValue(Rec.Values.emplace_back())) {
                        return false;
                    }
                    SkipBlank();
                    if (P < E && *P == ',') {
                        P++;
                        SkipBlank();
                        continue;
                    }
                    break;
                }
            }
            SkipBlank();
            if (P < E && *P == '{') {
                P++;
                if (Depth + 1 > FbxDocument::MaxDepth) {
                    return Fail("records nest too deeply");
                }
                if (!ParseList(Depth + 1, Rec.Children)) {
                    return false;
                }
            }
        }
    }

    bool Fail(const char *Why) {
        // Lines are counted here, up to P, so parsing good text does not pay for it. P must still
        // be at the fault when this is called.
        if (Error == nullptr) {
            Error = Why;
            Line = 1;
            for (const char *s = Start; s < P && s < E; s++) {
                Line += *s == '\n';
            }
        }
        return false;
    }

    const char *Start;
    const char *Error = nullptr;
    int Line = 0;

private:
    static bool IsNameChar(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '|' ||
               c == '-' || c == '.';
    }
    // Names and bare words begin with one of these, which keeps them apart from numbers, although
    // digits, '-' and '.' may follow inside a name.
    static bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

    void SkipBlank() {
        while (P < E) {
            const char c = *P;
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                P++;
            } else if (c == ';') {
                while (P < E && *P != '\n') P++;
            } else {
                break;
            }
        }
    }

    // A word directly followed by ':'.
    bool AtName() const {
        if (P >= E || !IsLetter(*P)) {
            return false;
        }
        const char *q = P;
        while (q < E && IsNameChar(*q)) q++;
        return q < E && *q == ':';
    }

    bool TakeName(std::string &Name) {
        if (!AtName()) {
            return false;
        }
        // Needs no test against E, because AtName has just found the colon.
        const char *q = P;
        while (*q != ':') q++;
        Name.assign(P, q);
        P = q + 1;
        return true;
    }

    bool ParseNumber(FbxValue &V) {
        const char *q = P;
        // std::from_chars does not accept a leading plus sign.
        if (q < E && *q == '+') q++;
        const char *End = q;
        bool Real = false;
        // Collects any run of number characters and leaves the judgement to from_chars, which must
        // use all of it: "1-2" is taken whole and refused.
        while (End < E && ((*End >= '0' && *End <= '9') || *End == '-' || *End == '+' || *End == '.' || *End == 'e' ||
                           *End == 'E')) {
            Real |= *End == '.' || *End == 'e' || *End == 'E';
            End++;
        }
        if (End == q) {
            return Fail("a number was expected");
        }
        // An integer too large for 64 bits, such as 9223372036854775808, falls through and is read
        // as a double.
        if (!Real) {
            const auto r = std::from_chars(q, End, V.Int);
            if (r.ec == std::errc() && r.ptr == End) {
                V.Type = 'L';
                // Both forms are filled because ParseArray takes Double for an integer that
                // follows a real number, as the 2 in "1.5,2".
                V.Double = double(V.Int);
                P = End;
                return true;
            }
        }
        const auto r = std::from_chars(q, End, V.Double);
        if (r.ec != std::errc() || r.ptr != End) {
            return Fail("a malformed number");
        }
        V.Type = 'D';
        V.Int = int64_t(0);
        P = End;
        return true;
    }

    bool ParseString(FbxValue &V) {
        P++; // opening quote
        const char *q = P;
        while (q < E && *q != '"') q++;
        if (q >= E) {
            return Fail("a string without its closing quote");
        }
        V.Type = 'S';
        V.Text.clear();
        // Quotes inside strings are written as the entity &quot;.
        for (const char *s = P; s < q; s++) {
            // The length test keeps the comparison inside the string. Adding 5 and the loop's own
            // step skip the six characters of the entity.
            if (*s == '&' && q - s >= 6 && std::memcmp(s, "&quot;", 6) == 0) {
                V.Text += '"';
                s += 5;
            } else {
                V.Text += *s;
            }
        }
        P = q + 1;
        return true;
    }

    // Reads the form *3 { a: 1,2,3 } including both braces, so ParseList does not mistake the
    // block for child records.
    bool ParseArray(FbxValue &V) {
        P++; // '*'
        FbxValue CountValue;
        if (!ParseNumber(CountValue) || CountValue.Type != 'L' || CountValue.Int < 0) {
            return Fail("an array count was expected");
        }
        SkipBlank();
        if (P >= E || *P != '{') {
            return Fail("an array without '{'");
        }
        P++;
        SkipBlank();
        std::string Name;
        if (!TakeName(Name) || Name != "a") {
            return Fail("an array without its \"a:\" line");
        }
        // Every value takes at least two characters, which bounds what the count may reserve.
        const int64_t Room = (E - P) / 2 + 1;
        // With 20 characters left, a claimed count of a million reserves 11 entries.
        const size_t Reserve = size_t(CountValue.Int < Room ? CountValue.Int : Room);
        std::vector<int64_t> Ints;
        std::vector<double> Doubles;
        bool Real = false;
        Ints.reserve(Reserve);
        SkipBlank();
        while (P < E && *P != '}') {
            FbxValue Item;
            if (!ParseNumber(Item)) {
                return false;
            }
            // The list starts as integers and changes once, at the first real: for 1,2,3.5 the
            // values 1 and 2 are converted and 3.5 is appended. The swap releases the integer
            // storage, which clear would keep.
            if (Item.Type == 'D' && !Real) {
                Real = true;
                Doubles.assign(Ints.begin(), Ints.end());
                std::vector<int64_t>().swap(Ints);
            }
            if (Real) {
                Doubles.push_back(Item.Double);
            } else {
                Ints.push_back(Item.Int);
            }
            SkipBlank();
            if (P < E && *P == ',') {
                P++;
                SkipBlank();
            }
        }
        if (P >= E) {
            return Fail("an array without its closing '}'");
        }
        P++;
        const size_t Got = Real ? Doubles.size() : Ints.size();
        if (int64_t(Got) != CountValue.Int) {
            return Fail("an array's values disagree with its count");
        }
        V.Doubles = std::move(Doubles);
        if (Real) {
            V.Type = 'd';
        } else if (std::all_of(Ints.begin(), Ints.end(), [](int64_t k) { return k >= INT32_MIN && k <= INT32_MAX; })) {
            // An array without values also arrives here, since all_of is true for an empty range.
            V.Type = 'i';
            V.Ints32.assign(Ints.begin(), Ints.end());
        } else {
            V.Type = 'l';
            V.Ints = std::move(Ints);
        }
        return true;
    }

    // The first character alone selects the form. A bare word is stored as type 'S', so readers
    // cannot tell it from a quoted string.
    bool ParseValue(FbxValue &V) {
        if (P >= E) {
            return Fail("a value was expected");
        }
        const char c = *P;
        if (c == '"') {
            return ParseString(V);
        }
        if (c == '*') {
            return ParseArray(V);
        }
        if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.') {
            return ParseNumber(V);
        }
        if (IsLetter(c)) {
            const char *q = P;
            while (q < E && IsNameChar(*q)) q++;
            V.Type = 'S';
            V.Text.assign(P, q);
            P = q;
            return true;
        }
        return Fail("an unexpected character");
    }

    const char *P;
    const char *E;
};

} // namespace

// A packed array knows its size from Count without being inflated; otherwise the vector for the
// type gives it. Single values answer 0.
size_t FbxValue::ArraySize() const {
    switch (Type) {
    case 'd':
    case 'f':
        return Packed != nullptr ? Count : Doubles.size();
    case 'i':
        return Packed != nullptr ? Count : Ints32.size();
    case 'b':
        return Ints32.size();
    case 'l':
        return Ints.size();
    default:
        return 0;
    }
}

// Values of Element bytes each from a packed array, handed to Put one by one (a value cut
// between two inflated pieces is joined first).
template <class Fn> bool UnpackValues(const FbxValue &V, size_t Element, Fn &&Put) {
    uint8_t Carry[8];
    size_t Carried = 0;
    auto Bytes = [&](const uint8_t *p, size_t Length) {
        // With nothing carried over, whole values are passed on in place without copying.
        if (Carried == 0) {
            for (; Length >= Element; p += Element, Length -= Element) Put(p);
        }
        while (Length > 0) {
            // For 8-byte values, a piece of 5 bytes is carried; the next piece of 11 gives 3 to
            // complete that value and 8 for a second one.
            const size_t k = std::min(Element - Carried, Length);
            std::memcpy(Carry + Carried, p, k);
            Carried += k, p += k, Length -= k;
            if (Carried == Element) {
                Put(Carry);
                Carried = 0;
                for (; Length >= Element; p += Element, Length -= Element) Put(p);
            }
        }
    };
    // The packed length was checked against Count when the array was parsed, or comes from a
    // complete inflation, so no part of a value remains.
    if (!V.Deflated) {
        Bytes(V.Packed, V.PackedSize);
        return true;
    }
    uint8_t Chunk[32768];
    // Inflates again on each call. On false some values may already have been passed to Put.
    return InflatePieces(V.Packed, V.PackedSize, uint64_t(V.Count) * Element, Chunk, sizeof Chunk, Bytes);
}

// Collects values in a buffer and hands it to Take whenever it is full, and at the end.
template <class T> class Pieces {
public:
    // The owner must call Flush after the last Put, because the destructor does not deliver what
    // is still in the buffer.
    Pieces(void *Context, void (*Take)(void *, const T *, size_t)) : Context(Context), Take(Take) {}
    void Put(T v) {
        Out[n++] = v;
        if (n == Size) Flush();
    }
    void Flush() {
        if (n > 0) Take(Context, Out, n);
        n = 0;
    }

private:
    static constexpr size_t Size = 4096;
    void *Context;
    void (*Take)(void *, const T *, size_t);
    T Out[Size];
    size_t n = 0;
};

// Delivers values in order and in pieces. A value that is not an array gives true with no pieces,
// unlike ReadIntsTo, which gives false.
bool FbxValue::ReadDoublesTo(void *Context, void (*Take)(void *, const double *, size_t)) const {
    Pieces<double> Out(Context, Take);
    if (Packed != nullptr) {
        const bool Wide = Type == 'd';
        const bool Read = UnpackValues(*this, Type == 'i' ? 4 : Wide ? 8 : 4, [&](const uint8_t *p) {
            if (Wide) {
                double d;
                std::memcpy(&d, p, 8);
                Out.Put(d);
            } else if (Type == 'f') {
                float f;
                std::memcpy(&f, p, 4);
                Out.Put(f);
            } else {
                int32_t k;
                std::memcpy(&k, p, 4);
                Out.Put(k);
            }
        });
        // The caller should discard what it received: full pieces may have been delivered before
        // the fault was found.
        if (!Read) return false;
    } else if (Type == 'd' || Type == 'f') {
        // Already in the right form, so the whole vector goes out as one piece without the buffer.
        if (!Doubles.empty()) Take(Context, Doubles.data(), Doubles.size());
    } else if (Type == 'i' || Type == 'b') {
        for (int32_t k : Ints32) Out.Put(k);
    } else if (Type == 'l') {
        // Integers beyond 2^53 in size may be rounded here.
        for (int64_t k : Ints) Out.Put(double(k));
    }
    Out.Flush();
    return true;
}

// Accepts the integer array types only; arrays of doubles or floats give false rather than being
// rounded.
bool FbxValue::ReadIntsTo(void *Context, void (*Take)(void *, const int32_t *, size_t)) const {
    if (Type == 'i' && Packed != nullptr) {
        Pieces<int32_t> Out(Context, Take);
        const bool Read = UnpackValues(*this, 4, [&](const uint8_t *p) {
            int32_t k;
            std::memcpy(&k, p, 4);
            Out.Put(k);
        });
        Out.Flush();
        return Read;
    }
    if (Type == 'i' || Type == 'b') {
        if (!Ints32.empty()) Take(Context, Ints32.data(), Ints32.size());
        return true;
    }
    if (Type == 'l') {
        Pieces<int32_t> Out(Context, Take);
        for (int64_t k : Ints) {
            // One value outside 32 bits fails the whole read, though earlier pieces of 4096 may
            // already have been delivered.
            if (k < INT32_MIN || k > INT32_MAX) return false;
            Out.Put(int32_t(k));
        }
        Out.Flush();
        return true;
    }
    return false;
}

bool FbxValue::GetDoubles(std::vector<double> &Out) const {
    Out.clear();
    Out.reserve(ArraySize());
    return ReadDoubles([&Out](const double *v, size_t n) { Out.insert(Out.end(), v, v + n); });
}

double FbxValue::AsDouble() const {
    if (Type == 'F' || Type == 'D') return Double;
    if (IsNumber()) return double(Int);
    return 0.0;
}

int64_t FbxValue::AsInt() const {
    if (Type == 'F' || Type == 'D') {
        // Out-of-range and NaN values answer 0 rather than undefined behaviour.
        if (!(Double > -9.2e18 && Double < 9.2e18)) return 0;
        // The conversion drops the fraction: -2.7 gives -2.
        return int64_t(Double);
    }
    if (IsNumber()) return Int;
    return 0;
}

// Casting const away is sound here because the other overload only reads.
const FbxRecord *FbxRecord::Find(const char *ChildName) const { return const_cast<FbxRecord *>(this)->Find(ChildName); }

// Returns the first child of that name, or null. The pointer goes into Children and is lost when
// that vector grows.
FbxRecord *FbxRecord::Find(const char *ChildName) {
    for (FbxRecord &c : Children) {
        if (c.Name == ChildName) return &c;
    }
    return nullptr;
}

// A missing index and a value of another type both give the empty text, so callers need no check
// of their own but cannot tell the cases apart.
const std::string &FbxRecord::TextAt(size_t i) const {
    if (i < Values.size() && (Values[i].Type == 'S' || Values[i].Type == 'R')) return Values[i].Text;
    return EmptyText;
}

int64_t FbxRecord::IntAt(size_t i) const { return i < Values.size() ? Values[i].AsInt() : 0; }

double FbxRecord::DoubleAt(size_t i) const { return i < Values.size() ? Values[i].AsDouble() : 0.0; }

// The size test covers the whole header, so ParseBinary can read the version without another
// check.
bool FbxDocument::IsBinary(const void *Bytes, size_t Size) {
    return Bytes != nullptr && Size >= BinaryHeaderSize && std::memcmp(Bytes, BinaryMagic, sizeof BinaryMagic) == 0;
}

bool FbxDocument::IsAscii(const void *Bytes, size_t Size) {
    if (Bytes == nullptr) return false;
    const char *p = static_cast<const char *>(Bytes);
    const char *e = p + Size;
    if (e - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
    while (p < e && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) p++;
    if (p >= e) return false;
    static const char Header[] = "FBXHeaderExtension:";
    // A loose test: any text whose first visible character is ';' passes, and ParseAscii decides
    // the rest.
    return *p == ';' || (size_t(e - p) >= sizeof Header - 1 && std::memcmp(p, Header, sizeof Header - 1) == 0);
}

bool FbxDocument::Fail(const std::string &Why) {
    // Values in Root may point into Inflated, so the tree goes before the buffers. The parse
    // methods also call this with an empty reason to clear an earlier document.
    Root = FbxRecord();
    Inflated.clear();
    Version = 0;
    Error = Why;
    return false;
}

bool FbxDocument::ParseBinary(const void *Bytes, size_t Size) {
    Fail(std::string());
    if (!IsBinary(Bytes, Size)) {
        return Fail("not a binary FBX file");
    }
    const uint8_t *B = static_cast<const uint8_t *>(Bytes);
    uint32_t FileVersion;
    std::memcpy(&FileVersion, B + 23, 4);
    const std::string Problem = VersionProblem(FileVersion);
    if (!Problem.empty()) {
        return Fail(Problem);
    }
    // From version 7500 on, record headers hold 64-bit offsets.
    BinaryParser Parser(B, FileVersion >= 7500);
    size_t Pos = BinaryHeaderSize;
    // CheckDeferred runs only after the tree is complete, because it writes to values inside it.
    if (!Parser.ParseList(Pos, Size, 0, Root.Children) || !Parser.CheckDeferred(Pos, Inflated)) {
        char Line[160];
        std::snprintf(Line, sizeof Line, "damaged binary file: %s (near byte %zu)", Parser.Error ? Parser.Error : "?", Pos);
        return Fail(Line);
    }
    Version = int(FileVersion);
    return true;
}

bool FbxDocument::ParseAscii(const void *Bytes, size_t Size) {
    Fail(std::string());
    if (!IsAscii(Bytes, Size)) {
        return Fail("not an ASCII FBX file");
    }
    const char *Text = static_cast<const char *>(Bytes);
    // The parser would refuse the three mark bytes as a record name. Line numbers in messages are
    // not affected.
    const size_t Skip = (Size >= 3 && std::memcmp(Text, "\xEF\xBB\xBF", 3) == 0) ? 3 : 0;
    AsciiParser Parser(Text + Skip, Size - Skip);
    if (!Parser.ParseList(0, Root.Children)) {
        char Line[160];
        std::snprintf(Line, sizeof Line, "damaged ASCII file: %s (line %d)", Parser.Error, Parser.Line);
        return Fail(Line);
    }
    const FbxRecord *Header = Root.Find("FBXHeaderExtension");
    const FbxRecord *Ver = Header != nullptr ? Header->Find("FBXVersion") : nullptr;
    if (Ver == nullptr) {
        return Fail("ASCII file without a version");
    }
    // Unlike the binary form, the version is an ordinary record here, so the whole text has been
    // parsed before it can be judged.
    const std::string Problem = VersionProblem(Ver->IntAt(0));
    if (!Problem.empty()) {
        return Fail(Problem);
    }
    // Fits an int, since the check above leaves 7000 to 7999.
    Version = int(Ver->IntAt(0));
    return true;
}

} // namespace fbxsdk_2006_11_1
