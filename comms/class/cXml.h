// comms::cXml: one element of the engine's small XML-like trees, in which engine objects are
// stored (settings, files opened in the class explorer). Only elements with a name, a text
// value and child elements ("sub-quotes") exist in text: no attributes, declarations,
// comments or entities are written or read.
//
// - A tree owns its sub-quotes and attributes; Free, ClearAll and the destructor release
//   the whole subtree. Sub-quotes come from the small-block pool (Alloc/Free).
// - Values are held unescaped. Writing turns '&', '<' and '>' into "&amp", "&lt" and "&gt"
//   (no semicolon); reading undoes all three in one pass, so any text comes back unchanged.
// - Load is safe on untrusted text: it reads only up to the terminating 0, and nesting
//   deeper than MaxDepth levels fails the read with a log line instead of exhausting the
//   stack. A failed read leaves what was built before the error in the tree.
// - Not synchronised: one tree belongs to one thread.
#pragma once

#include "comms/core/cList.h"
#include "comms/core/cStr.h"

namespace comms {

class cFile;

// An in-memory name and value pair of an element; never written to text.
class cXmlAttribute {
public:
    cXmlAttribute(const char *Name, const char *Value) : m_Value(Value), m_Name(Name) {}
    const char *GetName() const { return m_Name.ToCharPtr(); }
    const char *GetString() const { return m_Value.ToCharPtr(); }

private:
    cStr m_Value;
    cStr m_Name;
};

class cXml {
public:
    // Elements nested deeper than this fail to read.
    static constexpr int MaxDepth = 256;

    cXml() = default;
    explicit cXml(const char *Name) : m_Name(Name) {}
    ~cXml() { ClearAll(); }
    cXml(const cXml &) = delete;
    cXml &operator=(const cXml &) = delete;

    // A new empty element (with that name) from the pool; null when memory ran out.
    static cXml *Alloc();
    static cXml *Alloc(const char *Name);
    // Clears the element (its whole subtree) and gives it back to the pool; null does nothing.
    static void Free(cXml *Xml);

    const char *GetQuoteName() const { return m_Name.ToCharPtr(); }
    void SetQuoteName(const char *Name) { m_Name = Name; }
    const char *Get_string() const { return m_Value.ToCharPtr(); }
    void Assign_string(const char *Text) { m_Value = Text; }
    void Assign_string(const cStr &Text) { m_Value = Text; }
    // The integer in decimal.
    void Assign_int(int Value);

    int GetNSubQuotes() const { return m_SubQuotes.Count(); }
    // Null past the end.
    cXml *GetSubQuote(int Index) const;
    // The first sub-quote with that name, or null.
    cXml *GetSubQuote(const char *Name) const;
    // Appends Xml (owned from now on); the new count. When memory ran out Xml is freed and
    // the count stays.
    int AddSubQuote(cXml *Xml);
    // Appends a new sub-quote with that name and value; the new count.
    int AddSubQuote(const char *Name, const char *Value);
    int AddSubQuote(const char *Name, int Value);
    // Detaches sub-quote Index and hands it to the caller; null past the end.
    cXml *RemoveSubQuote(int Index);
    // Frees sub-quote Index; nothing past the end.
    void DelSubQuote(int Index);

    int GetNAttribute() const { return m_Attributes.Count(); }
    // Value of the Index-th / first attribute of that name; null when there is none.
    const char *GetAttributeStr(int Index) const;
    const char *GetAttributeStr(const char *Name) const;
    void AddAtribute(const char *Name, const char *Value);

    // Empties name, value and source buffer, frees every sub-quote and attribute, clears the
    // list flag.
    void ClearAll();

    // Parses one element and its descendants from Text (0-terminated) into this element; the
    // number of characters consumed, -1 on a syntax error or too deep nesting, 0 for null or
    // empty text.
    int Load(const char *Text);
    // Appends the text of this element at nesting Depth (one space per level); 0.
    int GetXMLSource(cStr *Out, int Depth) const;

    // Reads the element from File's bytes, from its position on; false when there are none or
    // the text does not parse. The bytes stay in the source buffer.
    bool ReadFromFile(const cFile &File);
    // Loads the file through the file hub (logging a missing file) and reads it; false when it
    // cannot be loaded or does not parse.
    bool ReadFromFile(const char *Path);
    // File becomes the text of the element; true.
    bool WriteToFile(cFile *File);
    // Stores the text through the file hub (safe replacement); false when it was not saved.
    bool WriteToFile(const char *Path);

    // Set by saving on the element of an object list: the short form keeps its sub-quotes.
    bool IsList = false;

private:
    int Parse(const char *Text, int Depth);

    cStr m_Name;
    cList<cXml *> m_SubQuotes;
    cStr m_Value;
    cStr m_Source;
    cList<cXmlAttribute *> m_Attributes;
};

// Collects the warnings of one load. A silent pager keeps the text of print only.
class cErrorPager {
public:
    explicit cErrorPager(bool Verbose = true) : Verbose(Verbose) {}

    // Appends the message to Text and, when verbose, logs it as a warning.
    void print(const char *Format, ...) __attribute__((format(printf, 2, 3)));
    // Only when verbose: appends the message to Text and logs it with the element's text
    // (at most 500 characters, then "...").
    void xml_print(const cXml &Xml, const char *Format, ...) __attribute__((format(printf, 3, 4)));

    cStr Text;
    bool Verbose;
};

} // namespace comms
