// xmlQuote: one element of the reflection text format, with its sub-elements, and the error
// pager that text loads report to.
//
// The format is well-formed XML (UTF-8, no declaration) written and read by its own parser.
// Texts escape "&", "<", ">" and '"' as "&amp;", "&lt;", "&gt;" and "&quot;". An element whose
// name is no XML name (empty, "Class::Member", a leading digit: see IsXmlName) is written as
// <Member name="...">, and read back under that name. Attributes other than that one exist in
// memory only. The reader also takes what earlier builds wrote: entities without their
// semicolon (a literal ";" right after an escaped character of such a file is lost) and any
// text between '<' and '>' as a name; it passes over declarations and comments and reads
// "<x/>" as an empty element.
//
// The parser is safe on untrusted text: nesting deeper than xmlQuote::MaxDepth fails cleanly.
// A tree owns its sub-elements. Not synchronised.
#pragma once

#include "app/core/DynArray.h"
#include "app/reflection/DString.h"

class CAttribute {
public:
    const char *GetName() const { return Name.cpchar(); }
    const char *GetString() const { return Value.cpchar(); }
    int GetInt() const;

    DString Name;
    DString Value;
};

class xmlQuote {
public:
    // Elements nested deeper than this make a parse fail.
    static constexpr int MaxDepth = 256;

    xmlQuote() = default;
    explicit xmlQuote(const char *Name) { name.Assign(Name); }
    ~xmlQuote() { ClearAll(); }
    xmlQuote(const xmlQuote &) = delete;
    xmlQuote &operator=(const xmlQuote &) = delete;

    // Parses one element from zero-terminated Text into this element (its name replaced,
    // sub-elements appended). Answers the characters consumed, 0 for an empty or null text,
    // -1 on a syntax error or too deep a nesting (reported with one "XML parsing error!" box,
    // which names Source, the file the text came from, when it is given).
    int Load(const char *Text, const char *Source = nullptr);
    // Appends this element's text form at Depth (blanks of indentation).
    void GetXMLSource(DString *Out, int Depth);
    // Reads and parses a whole file; false (with a log line for a parse error) when the file
    // is missing, empty or malformed.
    bool ReadFromFile(const char *Name);
    // Writes the element as a file through a temporary file renamed over Name; false with a
    // log line when it could not be written (an old file then stays as it was).
    bool WriteToFile(const char *Name);

    const char *GetQuoteName() const { return name.cpchar(); }
    void SetQuoteName(const char *Name) { name.Assign(Name != nullptr ? Name : ""); }
    const char *Get_string() const { return text.cpchar(); }
    int Get_int() const;
    void Assign_string(const char *Text) { text.Assign(Text != nullptr ? Text : ""); }
    void Assign_string(DString &Text) { text.Assign(Text); }
    void Assign_int(int Value);

    int GetNSubQuotes() const { return subs.Count(); }
    // Null past the end / when no sub-element has that name.
    xmlQuote *GetSubQuote(int Index) const;
    xmlQuote *GetSubQuote(const char *Name) const;
    // Appends (ownership passes to this element); the new count, -1 when memory ran out.
    int AddSubQuote(xmlQuote *Sub);
    int AddSubQuote(const char *Name, int Value);
    int AddSubQuote(const char *Name, const char *Text);
    void DelSubQuote(int Index);
    // Removes the sub-element and hands it to the caller; null past the end.
    xmlQuote *RemoveSubQuote(int Index);
    void ClearAll();

    void AddAtribute(const char *Name, const char *Value);
    int GetNAttribute() const { return attributes.Count(); }
    const char *GetAttributeStr(int Index) const;
    const char *GetAttributeStr(const char *Name) const;
    int GetAttributeInt(int Index) const;
    int GetAttributeInt(const char *Name) const;

    // Text escaping of the format.
    static void Escape(const char *Text, DString &Out);
    // Whether Name can stand as an element name: a letter or "_" (or a byte of a UTF-8
    // sequence), then letters, digits, "_", "-" and "."; no ":" and no leading "xml".
    static bool IsXmlName(const char *Name);
    static void Unescape(DString &Text);

    DString name;
    DynArray<xmlQuote *> subs;
    DString text;
    DynArray<CAttribute *> attributes;
    DString source; // the whole file text while reading or writing a file

private:
    int Parse(const char *Text, int Depth);
};

inline xmlQuote *new_xmlQuote() { return new xmlQuote; }
inline xmlQuote *new_xmlQuote(const char *Name) { return new xmlQuote(Name); }
inline void delete_xmlQuote(xmlQuote *q) { delete q; }

// Collects the reports of a text load. A pager made with Enabled false (as every load of this
// layer uses) collects text and shows nothing.
class ErrorPager {
public:
    ErrorPager() = default;
    explicit ErrorPager(bool Show) : enabled(Show) {}
    // Appends a formatted report (at most 511 characters); shown in a box when enabled.
    void print(const char *Format, ...) __attribute__((format(printf, 2, 3)));
    // Only when enabled: the report followed by the node's text form (cut at 500 characters).
    void xml_print(xmlQuote &Node, const char *Format, ...) __attribute__((format(printf, 3, 4)));

    DString text;
    bool enabled = false;
};
