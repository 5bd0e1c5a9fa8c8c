// Enumerator: a named list of items, each a name with an unsigned value and an optional
// category, with an optional procedural tail (ProcEnumerator) whose items follow the own
// items and are computed on each query from BaseClass::CurrentContext.
//
// All named lists live in the registry ENUM; lists are never deleted while the process runs.
// Texts returned by queries stay valid until the next query of the same list (procedural
// answers are copied into the tail). Enumerations are used on the thread that walks the
// objects; nothing is locked.
#pragma once

#include "app/core/DynArray.h"
#include "app/reflection/DString.h"
#include "app/reflection/NameIndex.h"

class BaseClass;

// "Not found" of value queries.
constexpr unsigned int EnumNotFound = 0xFFFFFFFFu;

// A procedural tail. The base answers 0, "", 0, "", 0 and null.
class ProcEnumerator {
public:
    virtual unsigned int GetValue(const char *Name);
    virtual const char *GetValue(unsigned int Value);
    virtual int GetAmount();
    virtual const char *GetIndexedString(int Index);
    virtual unsigned int GetIndexedValue(int Index);
    virtual const char *GetCategory(int Index);
    virtual ~ProcEnumerator() = default;
};

class Enumerator {
public:
    Enumerator() = default;
    Enumerator(const Enumerator &) = delete;
    Enumerator &operator=(const Enumerator &) = delete;

    // Adds Name with Value, or replaces the value of an existing Name; the item's position.
    // -1 for a null name or when memory ran out.
    int Add(const char *Name, unsigned int Value);
    // The same, and sets the item's category name (null: none).
    int Add(const char *Name, unsigned int Value, const char *Category);
    // Removes every own item.
    void Clear();

    // The value of Name: the tail first, then the own items; EnumNotFound when absent.
    unsigned int Get(const char *Name);
    // The name of Value: the tail's answer when not empty, else the own items; "" when absent.
    const char *Get(unsigned int Value);
    // The name at a position (tail items follow the own ones); null below 0, "" past the end.
    const char *GetStr(int Index);
    // The position of Name among own and tail items; -1 when absent.
    int FindStr(const char *Name);
    // The category name at a position; null for none.
    virtual const char *GetCategory(int Index);

    int GetAmount() const { return count; }
    unsigned int GetValueAt(int Index) const { return values[Index]; }

    NameIndex<257> names;
    DynArray<unsigned int> values;
    int count = 0;
    ProcEnumerator *proc = nullptr; // not owned
    NameIndex<257> category_names;
    DynArray<int> categories; // category_names rank, -1 for none
    const char *name = nullptr; // the registry's copy
};

// The registry of named lists.
class Enumerators {
public:
    Enumerators() = default;
    Enumerators(const Enumerators &) = delete;
    Enumerators &operator=(const Enumerators &) = delete;

    // The list of that name, created when new; null for a null name.
    Enumerator *Get(const char *Name);
    // A new empty list of that name (a second list of a known name is not findable by name).
    Enumerator *Create(const char *Name);
    // Forgets every list (the lists themselves stay alive).
    void ClearAll();

    DynArray<Enumerator *> lists;
    NameIndex<1027> names;
};

// The process registry; never destroyed.
Enumerators &GetENUM();
extern Enumerators &ENUM;

// ---- procedural tails

struct EnumeratorContext {
    EnumeratorContext(); // takes BaseClass::CurrentContext
    BaseClass *Context;
    int Index = 0;
};

struct RefreshableEnumeratorContext {
    RefreshableEnumeratorContext(); // takes BaseClass::CurrentContext
    BaseClass *Context;
};

// Filled by a SimpleProcEnumerator callback. Owned texts are freed with delete[].
struct EnumeratorOutput {
    EnumeratorOutput() { Init(); }
    ~EnumeratorOutput() { Free(); }
    EnumeratorOutput(const EnumeratorOutput &) = delete;
    EnumeratorOutput &operator=(const EnumeratorOutput &) = delete;
    void Init();
    void Free();

    int amount;
    char *string;
    int value;
    char *category;
    unsigned char own_string;
    unsigned char own_category;
};

class EnumeratorOutputStream;
typedef unsigned int (*RefreshEnumCallback)(RefreshableEnumeratorContext *, EnumeratorOutputStream *, unsigned int);

// Items of a refreshable tail; items past the filled count stay for later refreshes.
class EnumeratorOutputStream {
public:
    struct StreamItem {
        char *string; // owned
        unsigned int value;
        char *category; // owned, may be null
    };
    EnumeratorOutputStream() = default;
    ~EnumeratorOutputStream();
    EnumeratorOutputStream(const EnumeratorOutputStream &) = delete;
    EnumeratorOutputStream &operator=(const EnumeratorOutputStream &) = delete;

    // Fills the next item; an equal item (value and string) is left as it is.
    void add(const char *String, unsigned int Value, const char *Category);
    // Sorts the filled items by string, ignoring case.
    void sortByString();

    RefreshEnumCallback callback = nullptr;
    DynArray<StreamItem> items;
    unsigned int hash = 0xBAADF00D;
    int filled = 0;
};

// Compares two StreamItem by string, ignoring case; an item named "NULL" first compares equal.
int g_StringCompare(const void *a, const void *b);

class SimpleProcEnumerator : public ProcEnumerator {
public:
    typedef bool (*Callback)(EnumeratorContext *, EnumeratorOutput *);
    explicit SimpleProcEnumerator(Callback cb = nullptr) : callback(cb) {}

    unsigned int GetValue(const char *Name) override;
    const char *GetValue(unsigned int Value) override;
    int GetAmount() override;
    const char *GetIndexedString(int Index) override;
    unsigned int GetIndexedValue(int Index) override;
    const char *GetCategory(int Index) override;

    Callback callback;

private:
    // Calls the callback for one position; keeps the answered texts until the next call.
    bool Query(int Index, EnumeratorOutput &Out);
    DString last_string;
    DString last_category;
};

class RefreshableEnumerator : public ProcEnumerator {
public:
    explicit RefreshableEnumerator(RefreshEnumCallback cb = nullptr) { stream.callback = cb; }

    unsigned int GetValue(const char *Name) override;
    const char *GetValue(unsigned int Value) override;
    int GetAmount() override;
    const char *GetIndexedString(int Index) override;
    unsigned int GetIndexedValue(int Index) override;
    const char *GetCategory(int Index) override;
    void RefreshStream();

    EnumeratorOutputStream stream;
};
