// The registry of every hook-table entry.
//
// Lower layers call upward through tables of function pointers whose defaults are safe; the
// layers above install the real functions at start-up. Each entry registers itself here, during
// the static initialisation of its table's own source, with its table and entry names, its slot,
// the default it was defined with and its kind:
// - a hook has an inert default that the shipped program must replace at start-up;
// - a seam has a default that works, which only tests (or an optional provider) replace.
// So the program can say which hooks are still inert after start-up, and tests can put every
// table back as it was loaded.
//
// A table is defined from one list in its source, expanded by the macros below into the
// definitions, its `ResetAll` and its registry rows, so that no entry is defined without a row
// and `ResetAll` cannot drift from the defaults:
//
//     #define PELM_TOOL_ENTRIES(X, T)          \
//         X(T, Root, NoWidget, Hook)           \
//         X(T, ChooseGlobalPage, SetPage, Seam)
//     PELM_HOOK_TABLE(cTool_Services, PELM_TOOL_ENTRIES)
//
// A default is a named function (or null where callers test for null), never a lambda. The
// table's header declares `static void ResetAll();`. A table whose reset does more than its
// entries uses PELM_HOOK_ENTRIES and calls PELM_HOOK_RESET inside its own `ResetAll`. Tables
// must be at namespace scope of the source that defines them (a table in a namespace is
// defined inside that namespace, by its plain name).
//
// Registration happens before main; everything else is for the main thread, at start-up and in
// tests, while no other thread reads the tables.
#pragma once

#include <string>
#include <type_traits>
#include <vector>

namespace comms {

enum class HookKind : unsigned char {
    Hook, // inert default: the shipped program installs it
    Seam, // working default: tests may replace it
};

// One entry of one table. Slot points at the table's function pointer; Default is the value it
// was defined with, stored type-erased and only ever compared or copied back through Slot's own
// type (by IsDefault and Reset).
struct cHookEntry {
    const char *Table = "";
    const char *Entry = "";
    HookKind Kind = HookKind::Hook;
    void *Slot = nullptr;
    void (*Default)() = nullptr;
    bool (*IsDefault)(const cHookEntry &) = nullptr;
    void (*Reset)(const cHookEntry &) = nullptr;
};

namespace hookreg {
template <class F> bool IsDefault(const cHookEntry &e) {
    return *static_cast<F *>(e.Slot) == reinterpret_cast<F>(e.Default);
}
template <class F> void Reset(const cHookEntry &e) { *static_cast<F *>(e.Slot) = reinterpret_cast<F>(e.Default); }

// A row for the function pointer at Slot, whose default is Default (a function of the slot's
// own type, or null). Table and Entry must outlive the program (string literals).
template <class F>
cHookEntry Make(const char *Table, const char *Entry, HookKind Kind, F *Slot, std::type_identity_t<F> Default) {
    static_assert(std::is_pointer_v<F> && std::is_function_v<std::remove_pointer_t<F>>,
                  "a hook entry is a function pointer");
    cHookEntry e;
    e.Table = Table;
    e.Entry = Entry;
    e.Kind = Kind;
    e.Slot = Slot;
    e.Default = reinterpret_cast<void (*)()>(Default);
    e.IsDefault = &hookreg::IsDefault<F>;
    e.Reset = &hookreg::Reset<F>;
    return e;
}
} // namespace hookreg

class cHookRegistry {
public:
    // Registers Count rows of one table; Rows must stay alive for the whole program. ResetAll
    // is the table's own reset (null for a table without one). A table may register several
    // times (a list and an array of commands); its ResetAll is kept once.
    static void Add(const char *Table, const cHookEntry *Rows, int Count, void (*ResetAll)());

    // Every registered row, in registration order.
    static const std::vector<const cHookEntry *> &Entries();
    // The registered tables' names, each once, in registration order.
    static std::vector<const char *> Tables();
    // The table's ResetAll, null for an unknown table or one registered without it.
    static void (*TableReset(const char *Table))();

    // Calls every table's ResetAll.
    static void ResetEveryTable();
    // The rows of Kind whose slot holds its default, in registration order.
    static std::vector<const cHookEntry *> Inert(HookKind Kind);
    // "Table::Entry" of a row.
    static std::string Name(const cHookEntry &e);
};

// Registers a table's rows at static initialisation (one object per table source).
struct cHookRegistrar {
    template <int N>
    cHookRegistrar(const char *Table, const cHookEntry (&Rows)[N], void (*ResetAll)()) {
        cHookRegistry::Add(Table, Rows, N, ResetAll);
    }
    cHookRegistrar(const char *Table, const cHookEntry *Rows, int Count, void (*ResetAll)()) {
        cHookRegistry::Add(Table, Rows, Count, ResetAll);
    }
};

} // namespace comms

// The expansions of a table's list; each row is X(T, Name, Default, Kind) with Kind Hook or Seam.
#define PELM_HOOK_DEFINE_(T, Name, Default, Kind) decltype(T::Name) T::Name = Default;
#define PELM_HOOK_ROW_(T, Name, Default, Kind)                                                                        \
    ::comms::hookreg::Make(#T, #Name, ::comms::HookKind::Kind, &T::Name, Default),
#define PELM_HOOK_RESET_(T, Name, Default, Kind) T::Name = Default;

// The statements that put every entry of LIST back to its default (inside a table's ResetAll).
#define PELM_HOOK_RESET(T, LIST) LIST(PELM_HOOK_RESET_, T)

// Defines the entries of table T from LIST and registers them; T::ResetAll is the table's own.
#define PELM_HOOK_ENTRIES(T, LIST)                                                                                    \
    LIST(PELM_HOOK_DEFINE_, T)                                                                                        \
    namespace {                                                                                                       \
    const ::comms::cHookEntry PelmHookRows_##T[] = {LIST(PELM_HOOK_ROW_, T)};                                        \
    const ::comms::cHookRegistrar PelmHookRegistrar_##T(#T, PelmHookRows_##T, &T::ResetAll);                         \
    }

// Defines the entries of table T from LIST, registers them and defines T::ResetAll from the same list.
#define PELM_HOOK_TABLE(T, LIST)                                                                                      \
    PELM_HOOK_ENTRIES(T, LIST)                                                                                        \
    void T::ResetAll() { PELM_HOOK_RESET(T, LIST) }
