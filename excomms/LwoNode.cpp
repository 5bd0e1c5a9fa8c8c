/*
 * Reads, builds, searches and writes the record tree of an LWO node graph. Reading starts at the
 * root: ReadChildren takes a tag, Append creates the matching node, and that node reads its own
 * size and content, which for a tree leads back to ReadChildren. The end of the parent's content
 * is handed down as a limit, so damaged sizes stay contained. Writing runs the other way, with
 * each tree collecting its children's records before its own header. The dump at the end works
 * directly on a stream and builds no tree.
 */
#include "excomms/LwoNode.h"

#include "app/core/ByteOrder.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cFile.h"
#include "excomms/cData.h"
#include "excomms/cMeshLwo.h"

#include <cstring>

using comms::cFile;
using comms::getid;
using comms::getsp;
using comms::LwoTag;

namespace {

// A negative limit means the end of the file, and a limit beyond the file is cut to it: with 100
// bytes, both -1 and 120 give 100.
int EndOf(const cFile &In, int Limit) { return Limit < 0 || Limit > In.GetSize() ? In.GetSize() : Limit; }

// A 16-bit big-endian size at the position; 0 and the position unchanged when it does not fit.
int ReadSize(const cFile &In, int End) {
    const int Pos = In.GetPosition();
    if (End - Pos < 2) {
        return 0;
    }
    const unsigned char *b = In.GetBytes() + Pos;
    In.SetPosition(Pos + 2);
    // The high byte comes first: 01 04 is 1 * 256 + 4 = 260.
    return b[0] << 8 | b[1];
}

void PutHeader(cFile &Out, uint32_t Tag, int Size) {
    const uint32_t t = invD(Tag);
    const uint16_t n = invW(uint16_t(Size));
    Out.WriteBytes(&t, 4);
    Out.WriteBytes(&n, 2);
}

} // namespace

// ---- data ----

void LwoNodeData::Store(cFile &Out) {
    PutHeader(Out, ID, Data.Count());
    Out.WriteBytes(Data.ToPtr(), Data.Count());
}

void LwoNodeData::RestoreWithin(const cFile &In, int Limit, int) {
    const int End = EndOf(In, Limit);
    const int n = ReadSize(In, End);
    const int Pos = In.GetPosition();
    // Have is the part of the content that is really there. With 4 bytes left and a stated size of
    // 10, 4 bytes are copied and 6 become zeros.
    const int Have = End - Pos < n ? End - Pos : n;
    // The record keeps its stated size: what the file lacks is zeros.
    if (unsigned char *To = Data.AddUnset(n)) {
        std::memcpy(To, In.GetBytes() + Pos, size_t(Have));
        std::memset(To + Have, 0, size_t(n - Have));
    }
    In.SetPosition(Pos + Have);
}

void LwoNodeData::Log(int Indent) {
    char Text[64];
    int n = 0;
    // Shows the leading bytes above 31 as text and stops at the first lower one. The limit of 63
    // keeps room for the terminator.
    while (n < Data.Count() && n < 63 && Data[n] > 31) {
        Text[n] = char(Data[n]);
        n++;
    }
    Text[n] = 0;
    comms::CoreLog("%s%s [data, size=%d] [%s]", getsp(Indent).ToCharPtr(), getid(ID).s, Data.Count(), Text);
}

// ---- string ----

void LwoNodeString::Store(cFile &Out) {
    // The text goes to a temporary file first because the header needs the size including
    // terminator and padding.
    cFile Content;
    comms::WriteS0(Text.cpchar(), Content);
    PutHeader(Out, ID, Content.GetSize());
    Out.WriteBytes(Content.GetBytes(), Content.GetSize());
}

void LwoNodeString::RestoreWithin(const cFile &In, int Limit, int) {
    const int End = EndOf(In, Limit);
    const int n = ReadSize(In, End);
    // The string ends with its record, so a size that disagrees with the text cannot move
    // the reading into the next record.
    const int Record = In.GetPosition() + n < End ? In.GetPosition() + n : End;
    const unsigned char *b = In.GetBytes();
    int Pos = In.GetPosition();
    const int Start = Pos;
    // The text ends at its zero byte or, when that is missing, at the end of the record.
    while (Pos < Record && b[Pos] != 0) {
        Pos++;
    }
    comms::cStr s;
    s.Append(reinterpret_cast<const char *>(b) + Start, 0, Pos - Start);
    Text.Assign(s.ToCharPtr());
    // Moves past the terminator and any padding, however short the text was.
    In.SetPosition(Record);
}

void LwoNodeString::Log(int Indent) {
    comms::CoreLog("%s%s [str] : %s", getsp(Indent).ToCharPtr(), getid(ID).s, Text.cpchar());
}

// ---- tree ----

void LwoNodeTree::Store(cFile &Out) {
    // The size stands before the content, so the children are written to a temporary file first.
    // Nested trees do the same, which settles the sizes from the innermost tree outwards.
    cFile Content;
    for (int i = 0; i < Nodes.Count(); i++) {
        if (Nodes[i] != nullptr) {
            Nodes[i]->Store(Content);
        }
    }
    PutHeader(Out, ID, Content.GetSize());
    Out.WriteBytes(Content.GetBytes(), Content.GetSize());
}

void LwoNodeTree::RestoreWithin(const cFile &In, int Limit, int Depth) {
    const int End = EndOf(In, Limit);
    const int n = ReadSize(In, End);
    const int Record = In.GetPosition() + n < End ? In.GetPosition() + n : End;
    ReadChildren(In, Record, Depth);
    // The next sibling starts here no matter how much the children consumed, so trailing bytes and
    // levels dropped for their depth are skipped.
    In.SetPosition(Record);
}

void LwoNodeTree::ReadChildren(const cFile &In, int End, int Depth) {
    // The top level reads at depth 0 and every nested tree one deeper. A tree that reaches the
    // limit stays in its parent's list without children.
    if (Depth >= MaxDepth) {
        comms::CoreWarning("LWO node records nest deeper than %d levels; the deeper ones are dropped.", MaxDepth);
        return;
    }
    // A record needs its tag and size; shorter trailing bytes end the list.
    while (End - In.GetPosition() >= 6) {
        uint32_t Tag;
        // Copied bytewise because a record can start at an unaligned address.
        std::memcpy(&Tag, In.GetBytes() + In.GetPosition(), 4);
        Tag = invD(Tag);
        In.SetPosition(In.GetPosition() + 4);
        LwoNode *Node = Append(Tag);
        // The child reads its size from the position just behind the tag. With at least 6 bytes
        // left, tag and size are always consumed, so the loop moves forward even over empty
        // records.
        Node->RestoreWithin(In, End, Depth + 1);
    }
}

// GetNodeByID leaves the ID unset, so it is filled in here; Store needs it for the header. The
// tree owns the node and the returned pointer is only for access.
LwoNode *LwoNodeTree::Append(uint32_t Tag) {
    LwoNode *Node = LwoNodeRoot::GetNodeByID(Tag);
    Node->ID = Tag;
    Nodes.Add(Node);
    return Node;
}

// Creates a string node whatever the tag is, without asking GetNodeByID. A null text is stored as
// an empty one.
LwoNodeString *LwoNodeTree::AppendString(uint32_t Tag, const char *Text) {
    LwoNodeString *s = new LwoNodeString;
    s->ID = Tag;
    s->Text.Assign(Text != nullptr ? Text : "");
    Nodes.Add(s);
    return s;
}

void LwoNodeTree::Log(int Indent) {
    comms::CoreLog("%s%s [tree]", getsp(Indent).ToCharPtr(), getid(ID).s);
    for (int i = 0; i < Nodes.Count(); i++) {
        if (Nodes[i] != nullptr) {
            Nodes[i]->Log(Indent + 4);
        }
    }
}

int LwoNodeTree::IndexOf(LwoNode *Start) {
    if (Start == nullptr) {
        return 0;
    }
    for (int i = 0; i < Nodes.Count(); i++) {
        if (Nodes[i] == Start) {
            return i;
        }
    }
    // An unknown Start gives the count, so the search loops of GetByID and GetStrByID end at once
    // and find nothing.
    return Nodes.Count();
}

// Start itself is tested too, so passing in the previous match returns that same node again;
// continuing a search needs the child after it.
LwoNode *LwoNodeTree::GetByID(uint32_t Tag, LwoNode *Start) {
    for (int i = IndexOf(Start); i < Nodes.Count(); i++) {
        if (Nodes[i] != nullptr && Nodes[i]->ID == Tag) {
            return Nodes[i];
        }
    }
    return nullptr;
}

LwoNodeString *LwoNodeTree::GetStrByID(uint32_t Tag, const char *Text, LwoNode *Start) {
    if (Text == nullptr) {
        return nullptr;
    }
    for (int i = IndexOf(Start); i < Nodes.Count(); i++) {
        // The cast gives null for empty slots and for nodes of other kinds, which are passed over.
        LwoNodeString *s = dynamic_cast<LwoNodeString *>(Nodes[i]);
        if (s != nullptr && s->ID == Tag && std::strcmp(s->Text.cpchar(), Text) == 0) {
            return s;
        }
    }
    return nullptr;
}

LwoNodeTree *LwoNodeTree::AddServer(const char *Server, const char *Name) {
    LwoNodeTree *List = dynamic_cast<LwoNodeTree *>(GetByID(LwoTag("NNDS"), nullptr));
    if (List == nullptr) {
        return nullptr;
    }
    LwoNodeString *s = List->GetStrByID(LwoTag("NSRV"), Server, nullptr);
    if (s != nullptr) {
        // Only the first entry after the server's name is looked at.
        LwoNodeTree *Entry = dynamic_cast<LwoNodeTree *>(List->GetByID(LwoTag("NTAG"), s));
        if (Entry != nullptr && Entry->GetStrByID(LwoTag("NNME"), Name, nullptr) != nullptr) {
            return Entry;
        }
    }
    // The server string has to come before its entry, because the lookup above searches for the
    // "NTAG" from the string onwards.
    List->AppendString(LwoTag("NSRV"), Server);
    // The static cast holds because GetNodeByID creates a tree for "NTAG".
    LwoNodeTree *Entry = static_cast<LwoNodeTree *>(List->Append(LwoTag("NTAG")));
    Entry->AppendString(LwoTag("NRNM"), Server);
    Entry->AppendString(LwoTag("NNME"), Name);
    return Entry;
}

// ---- root ----

void LwoNodeRoot::Store(cFile &Out) {
    for (int i = 0; i < Nodes.Count(); i++) {
        if (Nodes[i] != nullptr) {
            Nodes[i]->Store(Out);
        }
    }
}

void LwoNodeRoot::RestoreWithin(const cFile &In, int Limit, int Depth) {
    // Set here because no record header supplies the root's tag.
    ID = LwoTag("NODS");
    ReadChildren(In, EndOf(In, Limit), Depth);
}

// This table decides which class a tag becomes. The static casts in AddServer, AddConnector and
// CheckStandartNodes rely on it, so moving a tag to another group means checking them as well.
LwoNode *LwoNodeRoot::GetNodeByID(uint32_t Tag) {
    switch (Tag) {
    case LwoTag("NNDS"):
    case LwoTag("NROT"):
    case LwoTag("NCON"):
    case LwoTag("NTAG"):
    case LwoTag("NDTA"):
    case LwoTag("IIMG"):
    case LwoTag("CLIP"):
    case LwoTag("IBMP"):
    case LwoTag("IFAL"):
    case LwoTag("IPOS"):
    case LwoTag("IROT"):
    case LwoTag("ISCL"): return new LwoNodeTree;
    case LwoTag("NSRV"):
    case LwoTag("NNME"):
    case LwoTag("NRNM"):
    case LwoTag("INME"):
    case LwoTag("IINM"):
    case LwoTag("IINN"):
    case LwoTag("IONM"):
    case LwoTag("IUVI"):
    case LwoTag("STIL"): return new LwoNodeString;
    // Unlisted tags are kept as raw bytes, so their content can be written back without being
    // understood.
    default: return new LwoNodeData;
    }
}

void LwoNodeRoot::AddConnector(const char *Source, const char *Output, const char *Target, const char *Input) {
    LwoNodeTree *List = dynamic_cast<LwoNodeTree *>(GetByID(LwoTag("NCON"), nullptr));
    if (List == nullptr) {
        List = static_cast<LwoNodeTree *>(Append(LwoTag("NCON")));
    }
    // A connection is four strings in a row, target side first. AddConnector("Tex", "Color",
    // "Surf", "Diffuse") appends "Surf", "Diffuse", "Tex", "Color".
    List->AppendString(LwoTag("INME"), Target);
    List->AppendString(LwoTag("IINM"), Input);
    List->AppendString(LwoTag("IINN"), Source);
    List->AppendString(LwoTag("IONM"), Output);
}

// AddServer finds nothing to add to without "NNDS", so a new graph needs this call before it.
void LwoNodeRoot::CheckStandartNodes() {
    if (GetByID(LwoTag("NNDS"), nullptr) != nullptr) {
        return;
    }
    auto AddData = [](LwoNodeTree *To, uint32_t Tag, const unsigned char *Bytes, int n) {
        // Valid only for tags that GetNodeByID does not list, as those become data nodes; the four
        // used below are such tags.
        LwoNodeData *d = static_cast<LwoNodeData *>(To->Append(Tag));
        d->Data.AddValues(Bytes, n);
    };
    LwoNodeTree *Root = static_cast<LwoNodeTree *>(Append(LwoTag("NROT")));
    static const unsigned char Location[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    static const unsigned char Zoom[4] = {0x3F, 0x80, 0x00, 0x00}; // 1.0
    static const unsigned char State[2] = {0x00, 0x01};
    static const unsigned char Version[4] = {0, 0, 0, 1};
    AddData(Root, LwoTag("NLOC"), Location, 8);
    AddData(Root, LwoTag("NZOM"), Zoom, 4);
    AddData(Root, LwoTag("NSTA"), State, 2);
    AddData(this, LwoTag("NVER"), Version, 4);
    Append(LwoTag("NNDS"));
}

// ---- diagnostic dump ----

namespace {

void DumpRecord(comms::cData &Data, int Indent) {
    const uint32_t Tag = invD(Data.ReadDword());
    const int Size = invW(Data.ReadWord());
    const int p = Data.GetPos();
    comms::CoreLog("%s%s : %d", getsp(Indent).ToCharPtr(), getid(Tag).s, Size);
    const int End = p + Size;
    switch (Tag) {
    case LwoTag("NNDS"):
    case LwoTag("NCON"):
    case LwoTag("NTAG"):
    case LwoTag("NDTA"):
        // Each level adds 4 blanks, so Indent / 4 serves as the nesting depth. At the limit the
        // children are not opened and the seek below passes over them.
        if (Indent / 4 < LwoNode::MaxDepth) {
            // Each child takes at least its header; a stream at its end stops the list.
            while (Data.GetPos() + 6 <= End && !Data.IsEof()) {
                DumpRecord(Data, Indent + 4);
            }
        }
        break;
    case LwoTag("NNME"):
    case LwoTag("NRNM"):
    case LwoTag("INME"):
    case LwoTag("IINM"):
    case LwoTag("IINN"):
    case LwoTag("IONM"):
    case LwoTag("NSRV"): {
        comms::cStr s;
        comms::ReadS0(s, Data);
        comms::CoreLog("%s%s", getsp(Indent + 8).ToCharPtr(), s.ToCharPtr());
        break;
    }
    default: break;
    }
    const int To = End + (Size & 1);
    // A file stream only moves forward, so the seek is made only when the record's end still lies
    // ahead.
    if (To > Data.GetPos()) {
        Data.SeekCur(To - Data.GetPos());
    }
}

} // namespace

// Dumps a single record with everything nested in it; siblings after it need further calls.
void ProcSubNode(comms::cData &Data, int Indent) { DumpRecord(Data, Indent); }
