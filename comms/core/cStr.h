// comms::cStr: the engine's byte string, a length-counted, zero-terminated run of 8-bit
// characters (UTF-8 bytes; nothing here decodes them).
//
// - Storage: texts of up to 19 characters live in the 20-byte buffer inside the object
//   (capacity 20 means inline). Longer texts take a buffer from comms::cPool whose capacity
//   is a multiple of 32; growth is in 32-byte steps, never geometric. A string never
//   shrinks except by SetLength(0) or destruction, which give the buffer back.
// - The text pointer may point into the object itself: a cStr must not be copied bytewise.
// - Positions and counts of the string's own text are clamped to the text; ranges of
//   foreign C strings (Copy, Append, Insert) are the caller's to keep valid.
// - If a buffer cannot be had (memory ran out), the operation that needed it leaves the
//   string as it was.
// - Comparisons order bytes as signed 8-bit values; case folding touches only 'A' to 'Z'.
// - Numbers are formatted and parsed with '.' as the decimal point whatever the locale.
// - Not synchronised: one string is used by one thread at a time; distinct strings may be
//   used on distinct threads (the pool under them is locked).
#pragma once

#include "comms/core/cList.h"

#include <cstdarg>

namespace comms {

class cColor;

class cStr {
public:
    static constexpr int InlineCapacity = 20;

    constexpr cStr() : m_Str(m_Buffer), m_Length(0), m_Capacity(InlineCapacity), m_Buffer{} {}
    // A null text gives the empty string.
    cStr(const char *Text);
    cStr(const cStr &Other);
    ~cStr();
    cStr &operator=(const cStr &Other);
    cStr &operator=(const char *Text);

    // A process-wide empty string, usable from any static initialiser or destructor.
    static const cStr Empty;

    const char *ToCharPtr() const { return m_Str; }
    char *ToCharPtr() { return m_Str; }
    int Length() const { return m_Length; }
    int Capacity() const { return m_Capacity; }
    bool IsEmpty() const { return m_Length == 0; }
    char &operator[](int Index) { return m_Str[Index]; }
    char operator[](int Index) const { return m_Str[Index]; }

    // Byte-wise equality of the whole texts.
    bool operator==(const cStr &Other) const;
    bool operator==(const char *Text) const;

    // ---- Storage and editing ----

    // Replaces the buffer by one of Capacity rounded up to a multiple of 32, copying the
    // text when Keep is set. False (string unchanged) when memory ran out.
    bool Resize(int Capacity, bool Keep);

    // The string becomes the Count characters at Source + Start; a null source empties it.
    // Source may lie inside this string's own text.
    void Copy(const char *Source, int Start, int Count);
    void Copy(const char *Source);

    // Appends Count characters from Text + Start; a null text or Count <= 0 does nothing.
    // The text may lie inside this string (it is copied first then).
    void Append(const char *Text, int Start, int Count);
    void Append(const char *Text);
    void Append(const cStr &Text, int Start, int Count);
    void Append(const cStr &Text);
    // Appends Ch Count times.
    void Append(char Ch, int Count = 1) {
        if (Count == 1 && (m_Length + 2 <= m_Capacity || StepInBlock())) {
            m_Str[m_Length] = Ch;
            m_Str[++m_Length] = 0;
            return;
        }
        AppendChars(Ch, Count);
    }
    // Appends the decimal form of Value.
    void Append(int Value);

    // Inserts before Index (clamped to [0, Length]); the characters from Index on move up.
    void Insert(int Index, char Ch, int Count = 1);
    void Insert(int Index, const char *Text, int Start, int Count);
    void Insert(int Index, const cStr &Text, int Start, int Count);

    // Removes Count characters at Index; Count <= 0 does nothing.
    void Remove(int Index, int Count);

    // Length > 0: the string becomes Length copies of Fill (every character overwritten).
    // Length <= 0: back to the empty inline string, the heap buffer given back.
    void SetLength(int Length, char Fill);

    // ---- Comparison (static; none accepts null) ----

    // -1, 0 or 1 by the first differing byte, bytes taken as signed.
    static int Compare(const char *a, const char *b);
    // The same over at most n bytes; n <= 0 gives 0.
    static int Compare(const char *a, const char *b, int n);
    // The same with 'A' to 'Z' folded to lower case on both sides.
    static int CompareNoCase(const char *a, const char *b);
    static int CompareNoCase(const char *a, const char *b, int n);
    static bool EqualsNoCase(const cStr *a, const cStr *b);

    // ---- Search (NoCase selects CompareNoCase) ----

    // First position p in [Start, Start + Count - 1] where Text begins; -1 if none. A null
    // or empty text matches at Start when Count >= 1.
    int IndexOf(const char *Text, int Start, int Count, bool NoCase = false) const;
    int IndexOf(const char *Text) const { return IndexOf(Text, 0, m_Length, false); }
    // The same searching from Start down to Start - Count + 1. On an empty string: -1 for a
    // non-empty text, 0 for an empty or null one.
    int LastIndexOf(const char *Text, int Start, int Count, bool NoCase = false) const;
    int LastIndexOf(const char *Text) const { return LastIndexOf(Text, m_Length - 1, m_Length, false); }
    // Highest position from Start down to Start - Count + 1 whose character is in Set; -1 if
    // none or the string is empty. A null set is empty.
    int LastIndexOfAny(const char *Set, int Start, int Count) const;
    int LastIndexOfAny(const char *Set) const { return LastIndexOfAny(Set, m_Length - 1, m_Length); }
    // Whether the text ends with Suffix (not null).
    bool EndsWith(const char *Suffix, bool NoCase = false) const;

    // ---- Trimming and replacing (a null set is empty) ----

    void TrimStart(const char *Set);
    void TrimEnd(const char *Set);
    void Trim(const char *Set);
    // Every From in [Start, Start + Count) becomes To.
    void Replace(char From, char To, int Start, int Count);
    void Replace(char From, char To) { Replace(From, To, 0, m_Length); }
    // Every character of the range that is in Set (not null) becomes To.
    void ReplaceAny(const char *Set, char To, int Start, int Count);
    void ReplaceAny(const char *Set, char To) { ReplaceAny(Set, To, 0, m_Length); }
    // Replaces the non-overlapping occurrences of Search that lie within the range by
    // Replacement; returns how many were replaced (0 for a null or empty search text).
    int Replace(const char *Search, const char *Replacement, int Start, int Count, bool NoCase = false);
    int Replace(const char *Search, const char *Replacement) { return Replace(Search, Replacement, 0, m_Length, false); }
    // A copy with 'A' to 'Z' in lower case.
    cStr ToLower() const;
    // A copy with 'a' to 'z' in upper case.
    cStr ToUpper() const;
    // Removes the bytes that s_PrintableChars marks non-printable (0-31, 127 and 152).
    void EnsurePrintable();
    static const bool s_PrintableChars[256];

    // ---- Formatting (at most 9,998 characters; the rest is dropped) ----

    static cStr Format(const char *Fmt, ...) __attribute__((format(printf, 1, 2)));
    static cStr Formatv(const char *Fmt, va_list Args);
    void AppendFormat(const char *Fmt, ...) __attribute__((format(printf, 2, 3)));
    // Value with the given number of decimals ("%.<n>f"); negative counts as 0.
    static cStr ToString(double Value, int Decimals);
    // The first Count values joined by Separator (null joins with nothing between).
    static cStr ToString(const int *Values, int Count, const char *Separator);
    static cStr ToString(const float *Values, int Count, int Decimals, const char *Separator);
    static cStr ToString(const double *Values, int Count, int Decimals, const char *Separator);
    // Strings Start to Start + Count - 1 of List, with Separator (null: nothing) between.
    static cStr Join(const char *Separator, const cList<cStr> &List, int Start, int Count);

    // Empties List, then adds the pieces of Text between runs of the Delimiters characters
    // (no empty pieces). A null or empty delimiter set gives the whole text as one piece.
    static void Split(const char *Text, cList<cStr> *List, const char *Delimiters);

    // ---- Number conversion (lenient; false and 0 when no number was read) ----

    // Optional blanks/tabs, a sign, digits; stops at the first other character. Saturates
    // at IntMaxValue / IntMinValue.
    static bool ToInt(const char *Text, int *Value);
    // Like ToInt with a fraction after '.' or ',' and an exponent after e, E, d or D.
    // Infinite results become +-FloatMaxValue.
    static bool ToFloat(const char *Text, float *Value);
    // Empty List, then append the numbers between blanks, commas, semicolons and tabs;
    // false at the first piece that is no number (the values before it stay).
    static bool ToIntArray(const char *Text, cList<int> *List);
    static bool ToFloatArray(const char *Text, cList<float> *List);

    // ---- Colour codes: '#' and eight hexadecimal digits (r, g, b, a) ----

    // Characters of Text not counting colour codes; 0 for null.
    static int LengthWithoutColors(const char *Text);
    // Whether Text begins with a colour code; stores it through Color (may be null).
    // False for a null text.
    static bool IsColor(const char *Text, cColor *Color);

    // ---- Paths: '/' and '\\' both separate; inserted separators are '/' ----
    // The extension is the text after the last '.' of the last component. Path comparisons
    // fold 'A' to 'Z' and treat '/' and '\\' alike. None of these reports an error.

    // Text after the last '.' of the last component, without the dot; "" when none.
    cStr GetFileExtension() const;
    // Text after the last separator, the last character not counted as one ("maps/" of
    // "data/maps/"); the whole string when there is none.
    cStr GetFileName() const;
    // GetFileName up to its first '.'.
    cStr GetFileBase() const;
    // Text up to and including the last separator; "" when there is none.
    cStr GetFilePath() const;
    void RemoveFileExtension();
    // Drops the last separator (searched from the second character on) and what follows;
    // the string becomes empty when there is none.
    void RemoveFileName();
    // Keeps only the text after the last separator.
    void RemoveFilePath();
    // Extension must not be null; a leading '.' is optional.
    void SetFileExtension(const char *Extension);
    // Appends the extension only when the last component has no '.' yet.
    void SetFileDefaultExtension(const char *Extension);
    // Folder joined with the old file name; a null folder counts as "".
    void SetFilePath(const char *Folder);
    // Folder joined with the old string when it has no folder part.
    void SetFileDefaultPath(const char *Folder);
    // Joins with '/' (none after a trailing separator), skips one leading separator of
    // Component and writes its '\\' as '/'. Null or "" does nothing.
    void AppendPath(const char *Component);
    // Appends '/' to a non-empty string that does not end in a separator.
    void EnsureTrailingBackslash();
    void BackSlashesToSlashes();
    void SlashesToBackSlashes();
    // Makes the path relative to Base ("../" steps where they part); unchanged when their
    // first components differ.
    void RemoveFileAbsPath(const char *Base);
    // -1, 0 or 1; where a path still runs through a folder it sorts before one that ends
    // (folders before files at the same level). Neither text may be null.
    static int ComparePath(const char *a, const char *b);
    // The same over at most n characters.
    static int ComparePath(const char *a, const char *b, int n);
    // The same for two strings, in the form list sorts take.
    static int ComparePath(const cStr *a, const cStr *b);
    static bool EqualsPath(const cStr *a, const cStr *b);

private:
    // Grows, keeping the text, so that Length characters fit; false when memory ran out.
    bool EnsureLength(long long Length);
    void AppendChars(char Ch, int Count);
    // The bytes of a heap block above the pool's classes, which may exceed the capacity
    // (see Resize); kept in the inline buffer, which such a string does not use.
    int BlockBytes() const {
        int n;
        __builtin_memcpy(&n, m_Buffer, sizeof n);
        return n;
    }
    // Raises the capacity by 32 inside the block already held; false when it does not fit.
    bool StepInBlock() {
        if (m_Capacity <= 128 || m_Capacity + 32 > BlockBytes()) {
            return false;
        }
        m_Capacity += 32;
        return true;
    }
    // A copy of the piece of Owner's text from From on, at most Count characters.
    cStr(const cStr &Owner, const char *From, int Count);
    // Gives a heap buffer back and returns to the empty inline state.
    void FreeBuffer();
    bool Owns(const char *p) const { return p >= m_Str && p < m_Str + m_Capacity; }

    char *m_Str;
    int m_Length;
    int m_Capacity;
    char m_Buffer[InlineCapacity];
};

} // namespace comms
