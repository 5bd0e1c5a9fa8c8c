#include "app/reflection/xmlQuote.h"

#include "comms/core/cBadAlloc.h"
#include "comms/core/cCoreHooks.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Sets Out to the n bytes at Text.
void AssignRun(DString &Out, const char *Text, int n) {
    Out.Free();
    if (n > 0 && Out.Allocate(n + 1)) {
        std::memcpy(Out.str, Text, size_t(n));
        Out.str[n] = 0;
        Out.L = n;
    }
}

void Indent(DString &Out, int Depth) {
    for (int i = 0; i < Depth; i++) {
        Out.Add(' ');
    }
}

// The parse failed somewhere below: one box for the whole text, naming its file when known
// (a box with only the text's start leaves the user guessing which file to mend).
void ReportParseError(const char *Text, const char *Source) {
    char Head[151];
    std::snprintf(Head, sizeof Head, "%s", Text != nullptr ? Text : "");
    std::string Shown = Head;
    if (Source != nullptr && Source[0] != 0) {
        Shown = std::string("\"") + Source + "\":\n" + Shown;
    }
    comms::cCoreHooks::ShowMessageBox(Shown.c_str(), "XML parsing error!", comms::cMessageBox_Ok);
    comms::cFirstComplaint::NoteTold();
}
} // namespace

int CAttribute::GetInt() const { return Value.IsEmpty() ? 0 : std::atoi(Value.cpchar()); }

// ---- text escaping

void xmlQuote::Escape(const char *Text, DString &Out) {
    for (const char *p = Text != nullptr ? Text : ""; *p != 0; p++) {
        switch (*p) {
        case '&': Out.Add("&amp;"); break;
        case '<': Out.Add("&lt;"); break;
        case '>': Out.Add("&gt;"); break;
        case '"': Out.Add("&quot;"); break;
        default: Out.Add(*p);
        }
    }
}

void xmlQuote::Unescape(DString &Text) {
    if (Text.str == nullptr || std::strchr(Text.str, '&') == nullptr) {
        return;
    }
    static const struct {
        const char *Name;
        char Is;
    } Entities[] = {{"&lt", '<'}, {"&gt", '>'}, {"&amp", '&'}, {"&quot", '"'}, {"&apos", '\''}};
    // One pass, so that an escape never produces the start of another. Files of earlier
    // builds wrote the entities without their semicolon.
    char *w = Text.str;
    for (const char *r = Text.str; *r != 0;) {
        bool Taken = false;
        for (const auto &e : Entities) {
            const size_t n = std::strlen(e.Name);
            if (std::strncmp(r, e.Name, n) == 0) {
                *w++ = e.Is;
                r += n + (r[n] == ';' ? 1 : 0);
                Taken = true;
                break;
            }
        }
        if (!Taken) {
            *w++ = *r++;
        }
    }
    *w = 0;
    Text.L = int(w - Text.str);
}

bool xmlQuote::IsXmlName(const char *Name) {
    if (Name == nullptr || Name[0] == 0) {
        return false;
    }
    // Bytes of UTF-8 sequences count as letters; ':' is left out, as it names a namespace.
    auto Letter = [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80; };
    if (!Letter((unsigned char)Name[0])) {
        return false;
    }
    for (const char *p = Name + 1; *p != 0; p++) {
        const unsigned char c = (unsigned char)*p;
        if (!Letter(c) && !(c >= '0' && c <= '9') && c != '-' && c != '.') {
            return false;
        }
    }
    // Names starting with "xml" in any case are reserved.
    return !((Name[0] | 0x20) == 'x' && (Name[1] | 0x20) == 'm' && (Name[2] | 0x20) == 'l');
}

// ---- parsing

int xmlQuote::Load(const char *Text, const char *Source) {
    int n = -1;
    // Text that needs more memory than there is fails like damaged text.
    comms::FalseOnBadAlloc("XML Load Error", [&] {
        n = Parse(Text, 0);
        return true;
    });
    if (n < 0) {
        ReportParseError(Text, Source);
    }
    return n;
}

// The next c at or after s, or null at the end of the text. A plain walk: a sanitizer that
// checks the whole rest of the string on every strchr made parsing a large file quadratic.
static const char *NextChar(const char *s, char c) {
    for (; *s != 0; s++) {
        if (*s == c) {
            return s;
        }
    }
    return nullptr;
}

// Past the declaration ("<?...?>") or comment ("<!--...-->") that starts at p: another program
// or an editor may have put them there. p itself when none starts there, null when one is
// not closed.
static const char *PastMarkup(const char *p) {
    if (p[1] == '?') {
        const char *End = std::strstr(p + 2, "?>");
        return End != nullptr ? End + 2 : nullptr;
    }
    if (std::strncmp(p, "<!--", 4) == 0) {
        const char *End = std::strstr(p + 4, "-->");
        return End != nullptr ? End + 3 : nullptr;
    }
    return p;
}

// The next '<' at or after s that opens an element or a closing tag, past any markup.
static const char *NextTag(const char *s) {
    for (const char *p = NextChar(s, '<'); p != nullptr; p = NextChar(p, '<')) {
        const char *Past = PastMarkup(p);
        if (Past == p) {
            return p;
        }
        if (Past == nullptr) {
            return nullptr;
        }
        p = Past;
    }
    return nullptr;
}

// The element name of a member whose own name is no XML name; the name is its attribute.
static const char *const EscapedTag = "Member";

// Reads the tag between Begin (after '<') and End (its '>'): Tag its element name, Name the
// member's name (the "name" attribute of an escaped name), Empty for "<x/>". False when the
// attributes are not name="value" pairs.
static bool ReadTag(const char *Begin, const char *End, DString &Tag, DString &Name, bool &Empty) {
    const char *TagEnd = Begin;
    while (TagEnd < End && !IsBlank(*TagEnd) && *TagEnd != '/') {
        TagEnd++;
    }
    AssignRun(Tag, Begin, int(TagEnd - Begin));
    AssignRun(Name, Begin, int(TagEnd - Begin));
    Empty = End > TagEnd && End[-1] == '/';
    const char *Last = Empty ? End - 1 : End;
    for (const char *a = TagEnd; a < Last;) {
        while (a < Last && IsBlank(*a)) {
            a++;
        }
        if (a == Last) {
            break;
        }
        const char *Eq = a;
        while (Eq < Last && *Eq != '=' && !IsBlank(*Eq)) {
            Eq++;
        }
        const char *Quote = Eq;
        while (Quote < Last && IsBlank(*Quote)) {
            Quote++;
        }
        if (Quote >= Last || *Quote != '=') {
            return false;
        }
        Quote++;
        while (Quote < Last && IsBlank(*Quote)) {
            Quote++;
        }
        if (Quote >= Last || (*Quote != '"' && *Quote != '\'')) {
            return false;
        }
        const char *ValueEnd = NextChar(Quote + 1, *Quote);
        if (ValueEnd == nullptr || ValueEnd >= Last || Eq == a) {
            return false;
        }
        if (Tag == EscapedTag && Eq - a == 4 && std::strncmp(a, "name", 4) == 0) {
            AssignRun(Name, Quote + 1, int(ValueEnd - Quote - 1));
            xmlQuote::Unescape(Name);
        }
        a = ValueEnd + 1;
    }
    return Tag.Length() > 0 || (!Empty && TagEnd == End);
}

int xmlQuote::Parse(const char *Text, int Depth) {
    if (Text == nullptr || Text[0] == 0) {
        Unescape(text);
        return 0;
    }
    name.Free();
    const char *Open = NextTag(Text);
    if (Open == nullptr || Open[1] == '/') {
        return -1;
    }
    const char *Close = NextChar(Open + 1, '>');
    if (Close == nullptr) {
        return -1;
    }
    // The tag: its name up to a blank, then attributes; a closing "/" ends an empty element.
    // A tag whose attributes do not read is an earlier build's name as it stood (blanks, "/"
    // and all), closed by the same text.
    DString Tag;
    bool Empty = false;
    if (!ReadTag(Open + 1, Close, Tag, name, Empty)) {
        AssignRun(Tag, Open + 1, int(Close - Open - 1));
        AssignRun(name, Open + 1, int(Close - Open - 1));
        Empty = false;
    }
    if (Empty) {
        return int(Close + 1 - Text);
    }
    const char *p = Close + 1;
    for (;;) {
        const char *Next = NextTag(p);
        if (Next == nullptr) {
            return -1;
        }
        const char *First = p;
        while (First < Next && IsBlank(*First)) {
            First++;
        }
        if (First < Next) {
            const char *Last = Next;
            while (IsBlank(Last[-1])) {
                Last--;
            }
            const char *Lt = NextChar(First, '<');
            if (Lt == nullptr || Lt >= Last) {
                AssignRun(text, First, int(Last - First));
            } else {
                // Comments and declarations inside the text are not part of it.
                std::string Kept;
                for (const char *c = First; c < Last;) {
                    const char *Past = *c == '<' ? PastMarkup(c) : c;
                    if (Past != c) {
                        c = Past != nullptr && Past < Last ? Past : Last;
                        continue;
                    }
                    Kept += *c++;
                }
                while (!Kept.empty() && IsBlank(Kept.back())) {
                    Kept.pop_back();
                }
                size_t Lead = 0;
                while (Lead < Kept.size() && IsBlank(Kept[Lead])) {
                    Lead++;
                }
                AssignRun(text, Kept.data() + Lead, int(Kept.size() - Lead));
            }
        }
        if (Next[1] == '/') {
            if (std::strncmp(Next + 2, Tag.cpchar() != nullptr ? Tag.cpchar() : "", size_t(Tag.Length())) != 0) {
                return -1;
            }
            const char *End = NextChar(Next + 2, '>');
            if (End == nullptr) {
                return -1;
            }
            Unescape(text);
            return int(End + 1 - Text);
        }
        if (Depth + 1 >= MaxDepth) {
            comms::CoreError("XML nesting deeper than %d levels", MaxDepth);
            return -1;
        }
        xmlQuote *Sub = new_xmlQuote();
        if (Sub == nullptr || AddSubQuote(Sub) < 0) {
            delete_xmlQuote(Sub);
            return -1;
        }
        const int Used = Sub->Parse(Next, Depth + 1);
        if (Used <= 0) {
            return -1;
        }
        p = Next + Used;
    }
}

// ---- writing

void xmlQuote::GetXMLSource(DString *Out, int Depth) {
    if (Out == nullptr) {
        return;
    }
    const bool Nested = subs.Count() > 0;
    // A name that is no XML name (empty, "Class::Member", a leading digit) goes into an
    // attribute, so that every file is XML another program reads.
    const bool Plain = IsXmlName(name.cpchar());
    Indent(*Out, Depth);
    Out->Add('<');
    if (Plain) {
        Out->Add(name);
    } else {
        Out->Add(EscapedTag);
        Out->Add(" name=\"");
        Escape(name.cpchar(), *Out);
        Out->Add('"');
    }
    Out->Add('>');
    if (Nested) {
        Out->Add('\n');
    }
    if (!text.IsEmpty()) {
        if (Nested) {
            Indent(*Out, Depth + 1);
        }
        Escape(text.cpchar(), *Out);
        if (Nested) {
            Out->Add('\n');
        }
    }
    for (int i = 0; i < subs.Count(); i++) {
        subs[i]->GetXMLSource(Out, Depth + 1);
    }
    if (Nested) {
        Indent(*Out, Depth);
    }
    Out->Add("</");
    Out->Add(Plain ? name.cpchar() : EscapedTag);
    Out->Add(">\n");
}

bool xmlQuote::ReadFromFile(const char *Name) {
    if (!source.ReadFromFile(Name) || source.IsEmpty()) {
        source.Free();
        return false;
    }
    const int n = Load(source.cpchar(), Name);
    source.Free();
    if (n < 0) {
        comms::CoreError("XML Load Error! XML: %s", Name);
        return false;
    }
    return n > 0;
}

bool xmlQuote::WriteToFile(const char *Name) {
    source.Free();
    GetXMLSource(&source, 0);
    const bool Ok = source.WriteToFile(Name) == 0;
    source.Free();
    return Ok;
}

// ---- tree access

int xmlQuote::Get_int() const { return text.IsEmpty() ? 0 : std::atoi(text.cpchar()); }

void xmlQuote::Assign_int(int Value) {
    text.Free();
    text.Add(Value);
}

xmlQuote *xmlQuote::GetSubQuote(int Index) const {
    return Index >= 0 && Index < subs.Count() ? subs[Index] : nullptr;
}

xmlQuote *xmlQuote::GetSubQuote(const char *Name) const {
    for (int i = 0; Name != nullptr && i < subs.Count(); i++) {
        if (subs[i]->name == Name) {
            return subs[i];
        }
    }
    return nullptr;
}

int xmlQuote::AddSubQuote(xmlQuote *Sub) {
    if (Sub == nullptr || subs.Add(Sub) < 0) {
        return -1;
    }
    return subs.Count();
}

int xmlQuote::AddSubQuote(const char *Name, int Value) {
    xmlQuote *q = new_xmlQuote(Name);
    q->Assign_int(Value);
    const int n = AddSubQuote(q);
    if (n < 0) {
        delete_xmlQuote(q);
    }
    return n;
}

int xmlQuote::AddSubQuote(const char *Name, const char *Text) {
    xmlQuote *q = new_xmlQuote(Name);
    q->Assign_string(Text);
    const int n = AddSubQuote(q);
    if (n < 0) {
        delete_xmlQuote(q);
    }
    return n;
}

void xmlQuote::DelSubQuote(int Index) { delete_xmlQuote(RemoveSubQuote(Index)); }

xmlQuote *xmlQuote::RemoveSubQuote(int Index) {
    xmlQuote *q = GetSubQuote(Index);
    if (q != nullptr) {
        subs.Del(Index, 1);
    }
    return q;
}

void xmlQuote::ClearAll() {
    name.Free();
    text.Free();
    source.Free();
    for (int i = 0; i < subs.Count(); i++) {
        delete_xmlQuote(subs[i]);
    }
    subs.Free();
    for (int i = 0; i < attributes.Count(); i++) {
        delete attributes[i];
    }
    attributes.Free();
}

void xmlQuote::AddAtribute(const char *Name, const char *Value) {
    CAttribute *a = new CAttribute;
    a->Name.Assign(Name != nullptr ? Name : "");
    a->Value.Assign(Value != nullptr ? Value : "");
    if (attributes.Add(a) < 0) {
        delete a;
    }
}

const char *xmlQuote::GetAttributeStr(int Index) const {
    return Index >= 0 && Index < attributes.Count() ? attributes[Index]->GetString() : nullptr;
}

const char *xmlQuote::GetAttributeStr(const char *Name) const {
    for (int i = 0; Name != nullptr && i < attributes.Count(); i++) {
        if (attributes[i]->Name == Name) {
            return attributes[i]->GetString();
        }
    }
    return nullptr;
}

int xmlQuote::GetAttributeInt(int Index) const {
    const char *s = GetAttributeStr(Index);
    return s != nullptr && s[0] != 0 ? std::atoi(s) : 0;
}

int xmlQuote::GetAttributeInt(const char *Name) const {
    const char *s = GetAttributeStr(Name);
    return s != nullptr && s[0] != 0 ? std::atoi(s) : 0;
}

// ---- error pager

void ErrorPager::print(const char *Format, ...) {
    char Buf[512];
    va_list Args;
    va_start(Args, Format);
    std::vsnprintf(Buf, sizeof Buf, Format, Args);
    va_end(Args);
    text.Add(Buf);
    if (enabled) {
        comms::cCoreHooks::ShowMessageBox(Buf, "Class engine error", comms::cMessageBox_Ok);
    }
}

void ErrorPager::xml_print(xmlQuote &Node, const char *Format, ...) {
    if (!enabled) {
        return;
    }
    char Buf[1024];
    va_list Args;
    va_start(Args, Format);
    int n = std::vsnprintf(Buf, sizeof Buf, Format, Args);
    va_end(Args);
    n = n < 0 ? 0 : n >= int(sizeof Buf) ? int(sizeof Buf) - 1 : n;
    DString Source;
    Node.GetXMLSource(&Source, 0);
    const bool Cut = Source.Length() > 500;
    Source.Limit(500);
    std::snprintf(Buf + n, sizeof Buf - size_t(n), "XML source:\n\n%s%s\n", Source.cpchar(), Cut ? "..." : "");
    text.Add(Buf);
    comms::cCoreHooks::ShowMessageBox(Buf, "Class engine error", comms::cMessageBox_Ok);
}
