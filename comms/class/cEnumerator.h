// What enumerator callbacks of the class explorer receive and fill: the context they run
// in, a single output, and a stream of (name, value, text) items that is rewritten in place
// on each refresh. Not synchronised: main thread only.
#pragma once

#include "comms/core/cList.h"
#include "comms/core/cStr.h"

namespace comms {

class cClass;

class cEnumeratorContext {
public:
    // Context is cClass::CurrentContext at construction.
    explicit cEnumeratorContext(int Value);

    cClass *Context;
    int Value;
};

class cEnumeratorOutput {
public:
    cEnumeratorOutput() = default;
    cEnumeratorOutput(const cEnumeratorOutput &) = delete;
    cEnumeratorOutput &operator=(const cEnumeratorOutput &) = delete;
    ~cEnumeratorOutput() { Free(); }

    // Every field to 0 (owned arrays are not released).
    void Init();
    // Deletes (delete[]) each array whose ownership byte is set, then every field to 0.
    void Free();

    int Amount = 0;
    char *String = nullptr;
    int Value = 0;
    char *Category = nullptr;
    unsigned char OwnsString = 0;
    unsigned char OwnsCategory = 0;
};

class cEnumeratorOutputStream {
public:
    struct StreamItem {
        cStr Name;
        unsigned int Value = 0;
        cStr Text;
    };

    // Writes the item at the write position (rewritten only when its name or value
    // differs), or appends one past the end; the position moves on. Null texts are empty.
    cEnumeratorOutputStream &add(const char *Name, unsigned int Value, const char *Text);
    // Orders two StreamItems by name ignoring letter case; 0 whenever the first is named
    // "NULL". That is no ordering, so sort with SortByName only.
    static int StringCompare(const void *a, const void *b);
    // Sorts the items with StringCompare by insertion: stable, and safe with the "NULL"
    // rule (no item moves in front of an item named "NULL").
    void SortByName();

    cList<StreamItem> Items;
    unsigned int Marker = 0xBAADF00D;
    int WritePosition = 0;
};

} // namespace comms
