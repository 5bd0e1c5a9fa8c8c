/*
 * Builds, reads and writes trees of named text elements in which each node owns its children.
 * Reading takes file bytes into m_Source, then through Load to Parse, which calls itself for each
 * child; writing goes back through GetXMLSource, recursive in the same way, into a cFile. Children
 * live in pool blocks, so they have to come from Alloc and leave through Free. A read adds
 * children to those already held, so ClearAll must come first when a tree is to be replaced.
 */
#include "comms/class/cXml.h"

#include "comms/core/cFile.h"
#include "comms/core/cIO.h"
#include "comms/core/cPool.h"
#include "comms/platform/cLog.h"

#include <cstdarg>
#include <cstring>
#include <new>

namespace comms {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Writes "a<b" as "a&ltb" and a literal "&lt" as "&amplt". Escaping '&' as well is what lets
// Unescape tell an escape from text that looks like one.
void AppendEscaped(cStr &Out, const cStr &Text) {
    const char *p = Text.ToCharPtr();
    for (int i = 0; i < Text.Length(); i++) {
        switch (p[i]) {
        case '&': Out.Append("&amp"); break;
        case '<': Out.Append("&lt"); break;
        case '>': Out.Append("&gt"); break;
        default: Out.Append(p[i]);
        }
    }
}

// One pass, so that what one escape gives back never starts another.
void Unescape(cStr &Text) {
    if (std::strchr(Text.ToCharPtr(), '&') == nullptr) {
        return;
    }
    cStr Out;
    const char *r = Text.ToCharPtr();
    while (*r != 0) {
        // "&amplt" gives '&' for its first four characters, and the "lt" left over is copied as
        // plain text.
        if (std::strncmp(r, "&lt", 3) == 0) {
            Out.Append('<');
            r += 3;
        } else if (std::strncmp(r, "&gt", 3) == 0) {
            Out.Append('>');
            r += 3;
        } else if (std::strncmp(r, "&amp", 4) == 0) {
            Out.Append('&');
            r += 4;
        } else {
            // An '&' that starts none of the three escapes stays as it is.
            Out.Append(*r++);
        }
    }
    Text = Out;
}

} // namespace

// Constructs the element with placement new in a raw pool block, so it must go back through Free
// and not through delete.
cXml *cXml::Alloc() {
    void *Block = cPool::Alloc(static_cast<int>(sizeof(cXml)));
    return Block != nullptr ? new (Block) cXml : nullptr;
}

cXml *cXml::Alloc(const char *Name) {
    cXml *x = Alloc();
    if (x != nullptr) {
        x->SetQuoteName(Name);
    }
    return x;
}

void cXml::Free(cXml *Xml) {
    if (Xml == nullptr) {
        return;
    }
    // The pool deals in raw bytes, so the destructor is run by hand first; the size has to match
    // the one Alloc asked for.
    Xml->~cXml();
    cPool::Free(reinterpret_cast<unsigned char *>(Xml), static_cast<int>(sizeof(cXml)));
}

void cXml::Assign_int(int Value) {
    // Append adds behind existing text, so the old value has to go first.
    m_Value.Copy("");
    m_Value.Append(Value);
}

cXml *cXml::GetSubQuote(int Index) const {
    return Index >= 0 && Index < m_SubQuotes.Count() ? m_SubQuotes[Index] : nullptr;
}

cXml *cXml::GetSubQuote(const char *Name) const {
    if (Name == nullptr) {
        return nullptr;
    }
    for (cXml *x : m_SubQuotes) {
        // AddSubQuote stores a null pointer like any other, hence the test.
        if (x != nullptr && x->m_Name == Name) {
            return x;
        }
    }
    return nullptr;
}

int cXml::AddSubQuote(cXml *Xml) {
    const int Before = m_SubQuotes.Count();
    m_SubQuotes.Add(Xml);
    // An unchanged count shows that the list could not grow. Xml was already handed over, so it is
    // freed here and the caller must not use it again.
    if (m_SubQuotes.Count() == Before) {
        Free(Xml);
    }
    return m_SubQuotes.Count();
}

int cXml::AddSubQuote(const char *Name, const char *Value) {
    cXml *x = Alloc(Name);
    if (x == nullptr) {
        return m_SubQuotes.Count();
    }
    x->Assign_string(Value);
    return AddSubQuote(x);
}

int cXml::AddSubQuote(const char *Name, int Value) {
    cXml *x = Alloc(Name);
    if (x == nullptr) {
        return m_SubQuotes.Count();
    }
    x->Assign_int(Value);
    return AddSubQuote(x);
}

cXml *cXml::RemoveSubQuote(int Index) {
    if (Index < 0 || Index >= m_SubQuotes.Count()) {
        return nullptr;
    }
    cXml *x = m_SubQuotes[Index];
    // Later siblings move down by one, so indices held by the caller shift.
    m_SubQuotes.RemoveAt(Index, 1);
    return x;
}

void cXml::DelSubQuote(int Index) {
    if (Index >= 0 && Index < m_SubQuotes.Count()) {
        Free(RemoveSubQuote(Index));
    }
}

const char *cXml::GetAttributeStr(int Index) const {
    return Index >= 0 && Index < m_Attributes.Count() ? m_Attributes[Index]->GetString() : nullptr;
}

const char *cXml::GetAttributeStr(const char *Name) const {
    if (Name == nullptr) {
        return nullptr;
    }
    for (cXmlAttribute *a : m_Attributes) {
        if (std::strcmp(a->GetName(), Name) == 0) {
            return a->GetString();
        }
    }
    return nullptr;
}

void cXml::AddAtribute(const char *Name, const char *Value) {
    cXmlAttribute *a = new (std::nothrow) cXmlAttribute(Name, Value);
    if (a == nullptr) {
        return;
    }
    const int Before = m_Attributes.Count();
    m_Attributes.Add(a);
    // As in AddSubQuote, an unchanged count means the list did not take the pointer, which would
    // leak.
    if (m_Attributes.Count() == Before) {
        delete a;
    }
}

void cXml::ClearAll() {
    m_Name.SetLength(0, 0);
    m_Value.SetLength(0, 0);
    m_Source.SetLength(0, 0);
    for (cXml *x : m_SubQuotes) {
        // Free runs the child's destructor, which calls ClearAll in turn, so the recursion goes as
        // deep as the tree.
        Free(x);
    }
    m_SubQuotes.Free();
    for (cXmlAttribute *a : m_Attributes) {
        delete a;
    }
    m_Attributes.Free();
    IsList = false;
}

int cXml::Load(const char *Text) { return Parse(Text, 1); }

// Reads one element from the first '<' on and answers how far it got, so that the caller can go on
// behind it. For "<a><b>5</b></a>" the outer call passes "<b>5</b></a>" to a child, which answers
// 8; the outer call goes on at "</a>" and answers 15.
int cXml::Parse(const char *Text, int Depth) {
    if (Text == nullptr || Text[0] == 0) {
        return 0;
    }
    m_Name.Copy("");
    const char *Open = std::strchr(Text, '<');
    if (Open == nullptr || Open[1] == '/') {
        return -1;
    }
    const char *Close = std::strchr(Open + 1, '>');
    if (Close == nullptr) {
        return -1;
    }
    m_Name.Copy(Open + 1, 0, static_cast<int>(Close - Open - 1));
    bool ValueRead = false;
    const char *p = Close + 1;
    for (;;) {
        const char *Next = std::strchr(p, '<');
        if (Next == nullptr) {
            return -1;
        }
        const char *First = p;
        while (First < Next && IsBlank(*First)) {
            First++;
        }
        // Trimming drops the indentation that GetXMLSource writes. When text stands in several
        // places between children, the last run replaces the earlier ones.
        if (First < Next) {
            const char *Last = Next;
            // Ends at First at the latest, because that character is not blank.
            while (IsBlank(Last[-1])) {
                Last--;
            }
            m_Value.Copy(First, 0, static_cast<int>(Last - First));
            ValueRead = true;
        }
        if (Next[1] == '/') {
            if (std::strncmp(Next + 2, m_Name.ToCharPtr(), static_cast<size_t>(m_Name.Length())) != 0) {
                return -1;
            }
            const char *End = std::strchr(Next + 2, '>');
            if (End == nullptr) {
                return -1;
            }
            // A value kept from before this read is already unescaped.
            if (ValueRead) {
                Unescape(m_Value);
            }
            return static_cast<int>(End + 1 - Text);
        }
        // Load starts at depth 1, so an element on level 256 may hold text, but a child in it
        // fails the read.
        if (Depth >= MaxDepth) {
            cLog::Warning("XML elements nested deeper than %d levels\r\n", MaxDepth);
            return -1;
        }
        cXml *Sub = Alloc();
        if (Sub == nullptr) {
            return -1;
        }
        // The child joins the tree before it is parsed, so that after an error the tree still owns
        // and releases it. If the count did not grow, AddSubQuote has already freed Sub.
        const int Before = m_SubQuotes.Count();
        if (AddSubQuote(Sub) == Before) {
            return -1;
        }
        // Parsing starts at p and not at Next: the child finds its own '<', and Used then counts
        // from p as well.
        const int Used = Sub->Parse(p, Depth + 1);
        if (Used <= 0) {
            return -1;
        }
        p += Used;
    }
}

int cXml::GetXMLSource(cStr *Out, int Depth) const {
    if (Out == nullptr) {
        return 0;
    }
    // An element without children takes one line, "<a>5</a>". With children, the tags, the value
    // and each child get lines of their own, indented by depth.
    const bool Nested = !m_SubQuotes.IsEmpty();
    Out->Append(' ', Depth);
    Out->Append('<');
    Out->Append(m_Name);
    Out->Append('>');
    if (Nested) {
        Out->Append('\n');
    }
    if (!m_Value.IsEmpty()) {
        if (Nested) {
            Out->Append(' ', Depth + 1);
        }
        AppendEscaped(*Out, m_Value);
        if (Nested) {
            Out->Append('\n');
        }
    }
    for (cXml *x : m_SubQuotes) {
        if (x != nullptr) {
            x->GetXMLSource(Out, Depth + 1);
        }
    }
    if (Nested) {
        Out->Append(' ', Depth);
    }
    Out->Append("</");
    Out->Append(m_Name);
    Out->Append(">\n");
    return 0;
}

bool cXml::ReadFromFile(const cFile &File) {
    const int Start = File.GetPosition();
    const int Size = File.GetSize() - Start;
    m_Source.SetLength(0, 0);
    if (Size <= 0) {
        return false;
    }
    // The copy gives Load a terminating 0, which raw file bytes need not have.
    m_Source.Copy(reinterpret_cast<const char *>(File.GetBytes()), Start, Size);
    if (m_Source.IsEmpty()) {
        return false;
    }
    return Load(m_Source.ToCharPtr()) != -1;
}

bool cXml::ReadFromFile(const char *Path) {
    cLog::Message(" # Loading xml file \"%s\"...", Path != nullptr ? Path : "");
    // Emptied before loading, so that a failed load leaves no text of an earlier file behind.
    m_Source.SetLength(0, 0);
    cFile File;
    if (!cIO::LoadFile(Path, &File, true)) {
        return false;
    }
    return ReadFromFile(File);
}

bool cXml::WriteToFile(cFile *File) {
    if (File == nullptr) {
        return false;
    }
    File->Clear();
    // m_Source serves as scratch space: emptied first because GetXMLSource appends, and again
    // afterwards so that the text is not kept.
    m_Source.SetLength(0, 0);
    GetXMLSource(&m_Source, 0);
    File->WriteBytes(m_Source.ToCharPtr(), m_Source.Length());
    m_Source.SetLength(0, 0);
    return true;
}

bool cXml::WriteToFile(const char *Path) {
    cLog::Message(" # Saving xml file \"%s\"...", Path != nullptr ? Path : "");
    cFile File;
    // The result needs no test, since this overload fails for a null pointer alone.
    WriteToFile(&File);
    return cIO::SaveFile(Path, File, false, true);
}

void cErrorPager::print(const char *Format, ...) {
    va_list Args;
    va_start(Args, Format);
    const cStr Message = cStr::Formatv(Format, Args);
    va_end(Args);
    Text.Append(Message);
    if (Verbose) {
        // The message is already formatted; passing it through "%s" keeps a percent sign in it
        // from being read as a format.
        cLog::Warning("%s", Message.ToCharPtr());
    }
}

void cErrorPager::xml_print(const cXml &Xml, const char *Format, ...) {
    // Tested first, so that a silent pager spends nothing on writing out the subtree.
    if (!Verbose) {
        return;
    }
    va_list Args;
    va_start(Args, Format);
    const cStr Message = cStr::Formatv(Format, Args);
    va_end(Args);
    cStr Source;
    Xml.GetXMLSource(&Source, 0);
    if (Source.Length() > 500) {
        Source.Copy(Source.ToCharPtr(), 0, 500);
        Source.Append("...");
    }
    Text.Append(Message);
    cLog::Warning("Class engine warning!\r\n\r\n%sXML source: %s\r\n", Message.ToCharPtr(), Source.ToCharPtr());
}

} // namespace comms
