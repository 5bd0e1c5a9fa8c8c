// DString: the reflection layer's growable character string.
//
// Owns a zero-terminated buffer from the process pool (_getPOOL), or none while empty: the
// buffer pointer is then null and readers take it as "". Capacities are exact small classes
// (8, 16, 32, 64, 128), then multiples of 16 up to 512, then about one and a half times the
// need. Assign drops a buffer whose text was longer than 256 characters so that long strings
// do not pin large buffers. Any operation that grows the string may move the buffer.
// Texts handed in may point into the string itself. Not synchronised.
#pragma once

class DString {
public:
    DString() = default;
    DString(const char *Text) { Assign(Text); }
    DString(const DString &Other) { Assign(Other); }
    DString &operator=(const DString &Other) {
        Assign(Other);
        return *this;
    }
    ~DString() { Free(); }

    // Makes room for Need bytes, terminator included; the contents stay. False when memory
    // ran out (nothing changed).
    bool Allocate(int Need);
    void Free();
    void Clear() { Free(); }

    // Null leaves the string as it is; "" empties it.
    void Assign(const char *Text);
    void Assign(const DString &Other);
    void Assign(const int &Value);

    void Add(const char *Text);
    void Add(const DString &Other);
    void Add(int Value);
    // The zero character adds nothing.
    void Add(char c);
    // Appends formatted text, at most 4095 characters.
    void print(const char *Format, ...) __attribute__((format(printf, 2, 3)));

    // Replaces every occurrence of Pattern, going on after each inserted replacement.
    void Replace0(const char *Pattern, const char *With);
    void Replace(const char *Pattern, const char *Format, ...) __attribute__((format(printf, 3, 4)));
    void Replace(const char *Pattern, int Value);
    // Nothing when With is empty.
    void Replace(const char *Pattern, const DString &With);

    // Cuts the string to Length characters when longer.
    void Limit(int Length);
    // Removes Count characters at Pos; nothing when the range runs past the end.
    void DeleteChars(int Pos, int Count);
    // Removes one leading and one trailing '"', each when present.
    void RemoveQuotes();

    // Appends the first token to Out and removes it and the separator that ends it from this
    // string. Leading separators are skipped; when nothing else is left, nothing changes. With
    // Quotes, separators between double quotes belong to the token (quotes are copied).
    void ExtractString(DString &Out, const char *Separators, bool Quotes);
    // A token separated by blank or line feed, quotes honoured and removed; whether not empty.
    bool GetCmdLineArgument(DString &Out);
    // Out becomes the first token; separators blank , ; : tab LF CR.
    void ExtractWord(DString &Out);
    // As ExtractWord without CR; with no token this string is emptied too.
    void ExtractWord2(DString &Out);
    // Out becomes the first line (separator LF).
    void ExtractLine(DString &Out);

    // The whole file as text; empty (false) when it does not open or is too large.
    bool ReadFromFile(const char *Name);
    // Writes the text through a temporary file renamed over Name, so a failed write leaves
    // an old file intact. 0 on success, -1 on failure; nothing is written for an empty string.
    int WriteToFile(const char *Name);

    const char *cpchar() const { return str != nullptr ? str : ""; }
    int Length() const { return L; }
    int Capacity() const { return MaxL; }
    bool IsEmpty() const { return L == 0; }
    bool operator==(const char *Text) const;

    // The capacity Allocate chooses for a need of n bytes.
    static int CapacityFor(int Need);

    char *str = nullptr; // null while empty
    int L = 0;           // characters before the terminator
    int MaxL = 0;        // bytes allocated

private:
    // Appends n bytes of Text (which may point into this string).
    void Append(const char *Text, int n);
};
