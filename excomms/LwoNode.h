// The node graph of an LWO surface ("NODS" sub-chunk) as a tree of tagged records.
//
// A record is a tag (4 bytes, first character first), a big-endian 16-bit content size and
// the content: a tree's children back to back, a string padded to an even size, or raw data
// (no pad byte). The root has no record of its own: the contents of a NODS sub-chunk are its
// children's records. Reading is safe on any bytes: a record that does not fit ends the
// reading of its parent (trailing bytes are dropped), and trees nest at most MaxDepth deep.
//
// A tree owns its children. Not synchronised: one thread uses a tree at a time.
#pragma once

#include "app/core/DynArray.h"
#include "app/reflection/BaseClass.h"
#include "app/reflection/ClassArray.h"
#include "app/reflection/MemberTypes.h"

#include <cstdint>

namespace comms {
class cData;
class cFile;
} // namespace comms

class LwoNode : public BaseClass {
public:
    PELM_CLASS_BASICS(LwoNode)
    // Appends the node's record at the file's position.
    virtual void Store(comms::cFile &) {}
    // Fills the node from the file's position (after the record's tag) up to the end.
    void Restore(const comms::cFile &In) { RestoreWithin(In, -1, 0); }
    // The node (and a tree's children) to the log, Indent blanks in front.
    virtual void Log(int) {}
    // Restore bounded by Limit (the end of the parent's content; -1: the end of the file) at
    // nesting Depth.
    virtual void RestoreWithin(const comms::cFile &, int, int) {}

    static constexpr int MaxDepth = 256;
    uint32_t ID = 0;
};

class LwoNodeData : public LwoNode {
public:
    PELM_CLASS_BASICS(LwoNodeData)
    void Store(comms::cFile &Out) override;
    void Log(int Indent) override;
    void RestoreWithin(const comms::cFile &In, int Limit, int Depth) override;

    DynArray<unsigned char, 15> Data;
};

class LwoNodeString : public LwoNode {
public:
    PELM_CLASS_BASICS(LwoNodeString)
    void Store(comms::cFile &Out) override;
    void Log(int Indent) override;
    void RestoreWithin(const comms::cFile &In, int Limit, int Depth) override;

    _str Text;
};

class LwoNodeTree : public LwoNode {
public:
    PELM_CLASS_BASICS(LwoNodeTree)
    void Store(comms::cFile &Out) override;
    void Log(int Indent) override;
    void RestoreWithin(const comms::cFile &In, int Limit, int Depth) override;

    // The first child with the tag at or after Start (the first child when null); null when
    // there is none or Start is not a child.
    LwoNode *GetByID(uint32_t Tag, LwoNode *Start);
    // The same for a string child whose text equals Text (bytes, case counts); null for a null
    // Text.
    LwoNodeString *GetStrByID(uint32_t Tag, const char *Text, LwoNode *Start);
    // The "NTAG" entry of the server and node name in the "NNDS" child, found or added; null
    // when there is no "NNDS" child.
    LwoNodeTree *AddServer(const char *Server, const char *Name);

    // Appends a new child of the kind the tag is read as (see LwoNodeRoot::GetNodeByID).
    LwoNode *Append(uint32_t Tag);
    LwoNodeString *AppendString(uint32_t Tag, const char *Text);

    ClassArray<LwoNode> Nodes;

protected:
    // The index of Start among the children (0 for null, the count when it is not a child).
    int IndexOf(LwoNode *Start);
    // Reads child records from the position up to End (below MaxDepth).
    void ReadChildren(const comms::cFile &In, int End, int Depth);
};

class LwoNodeRoot : public LwoNodeTree {
public:
    PELM_CLASS_BASICS(LwoNodeRoot)
    // The children's records back to back.
    void Store(comms::cFile &Out) override;
    // Child records from the position to Limit; the root's ID becomes "NODS".
    void RestoreWithin(const comms::cFile &In, int Limit, int Depth) override;

    // A new empty node of the kind the tag is read as; its ID is not set.
    static LwoNode *GetNodeByID(uint32_t Tag);
    // Records the connection of a source node's output to a target node's input in the
    // "NCON" child (added when missing); nothing is checked for duplicates.
    void AddConnector(const char *Source, const char *Output, const char *Target, const char *Input);
    // Adds "NROT", "NVER" and an empty "NNDS" when there is no "NNDS" child.
    void CheckStandartNodes();
};

// Dumps the node records of a data stream to the log from its position (diagnostics).
void ProcSubNode(comms::cData &Data, int Indent);
