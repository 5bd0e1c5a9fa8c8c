/*
 * Gathers hook-table rows into two process-wide lists: pointers to the callers' rows, and one
 * record per table name with its reset function. Add fills both, and the other methods walk them
 * in insertion order, so their results cover only what has registered so far.
 */
#include "comms/core/cHookRegistry.h"

#include <cstring>

namespace comms {

namespace {

struct TableRow {
    const char *Name;
    void (*ResetAll)();
};

// Function-local so that registration from any source's static initialisation finds them made.
std::vector<const cHookEntry *> &EntryList() {
    static std::vector<const cHookEntry *> List;
    return List;
}
std::vector<TableRow> &TableList() {
    static std::vector<TableRow> List;
    return List;
}

// The pointer goes into the vector's storage, so a later push_back to TableList may invalidate it.
TableRow *FindTable(const char *Name) {
    for (TableRow &t : TableList()) {
        if (std::strcmp(t.Name, Name) == 0) {
            return &t;
        }
    }
    return nullptr;
}

} // namespace

void cHookRegistry::Add(const char *Table, const cHookEntry *Rows, int Count, void (*ResetAll)()) {
    for (int i = 0; i < Count; i++) {
        // Rows are not checked for duplicates: registering the same array twice lists its entries
        // twice.
        EntryList().push_back(Rows + i);
    }
    if (TableRow *t = FindTable(Table)) {
        // The first non-null reset wins; a later registration only fills in a missing one.
        if (t->ResetAll == nullptr) {
            t->ResetAll = ResetAll;
        }
        return;
    }
    TableList().push_back({Table, ResetAll});
}

const std::vector<const cHookEntry *> &cHookRegistry::Entries() { return EntryList(); }

std::vector<const char *> cHookRegistry::Tables() {
    std::vector<const char *> Names;
    for (const TableRow &t : TableList()) {
        Names.push_back(t.Name);
    }
    return Names;
}

void (*cHookRegistry::TableReset(const char *Table))() {
    const TableRow *t = FindTable(Table);
    return t != nullptr ? t->ResetAll : nullptr;
}

void cHookRegistry::ResetEveryTable() {
    for (const TableRow &t : TableList()) {
        // Slots of a table without a reset keep their current values.
        if (t.ResetAll != nullptr) {
            t.ResetAll();
        }
    }
}

std::vector<const cHookEntry *> cHookRegistry::Inert(HookKind Kind) {
    std::vector<const cHookEntry *> Found;
    for (const cHookEntry *e : EntryList()) {
        // IsDefault reads the slot now, so a hook installed later drops out of the next call's
        // result.
        if (e->Kind == Kind && e->IsDefault(*e)) {
            Found.push_back(e);
        }
    }
    return Found;
}

std::string cHookRegistry::Name(const cHookEntry &e) { return std::string(e.Table) + "::" + e.Entry; }

} // namespace comms
