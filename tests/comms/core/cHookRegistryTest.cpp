/*
 * Builds one hook table of static function pointers and checks how the registry reports it. The
 * macro at file scope registers the table's rows, and the tests then read them back through
 * cHookRegistry: the full list, the rows still holding their default, and a reset by table or by
 * single row. The slots are static and shared by the tests, so a test that depends on defaults
 * resets the table first.
 */
#include "comms/core/cHookRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

int Inert() { return 0; }
int Working() { return 1; }
int Other() { return 2; }
void NoName(const char *) {}

struct RegistryTable {
    static int (*Answer)();
    static int (*Fallback)();
    static void (*Named)(const char *);
    static void (*Optional)();
    static void ResetAll();
};

// Each row gives the slot, its default and its kind. Optional has a null default, so an empty slot
// counts as holding its default there.
#define REGISTRY_TABLE_ENTRIES(X, T)                                                                                  \
    X(T, Answer, Inert, Hook)                                                                                         \
    X(T, Fallback, Working, Seam)                                                                                     \
    X(T, Named, NoName, Hook)                                                                                         \
    X(T, Optional, nullptr, Seam)

} // namespace

PELM_HOOK_TABLE(RegistryTable, REGISTRY_TABLE_ENTRIES)

namespace {

// Keeps the rows of one table in the order given, so tables registered elsewhere in the test
// program cannot upset the comparisons.
std::vector<std::string> Names(const std::vector<const comms::cHookEntry *> &Rows, const char *Table) {
    std::vector<std::string> Found;
    for (const comms::cHookEntry *e : Rows) {
        if (std::strcmp(e->Table, Table) == 0) {
            Found.push_back(comms::cHookRegistry::Name(*e));
        }
    }
    return Found;
}

TEST(HookRegistry, ATableRegistersEveryEntryWithItsKind) {
    const auto All = Names(comms::cHookRegistry::Entries(), "RegistryTable");
    EXPECT_EQ(All, (std::vector<std::string>{"RegistryTable::Answer", "RegistryTable::Fallback",
                                             "RegistryTable::Named", "RegistryTable::Optional"}));
    EXPECT_EQ(comms::cHookRegistry::TableReset("RegistryTable"), &RegistryTable::ResetAll);
    EXPECT_EQ(comms::cHookRegistry::TableReset("NoSuchTable"), nullptr);
}

TEST(HookRegistry, InertListsTheHooksStillHoldingTheirDefault) {
    RegistryTable::ResetAll();
    EXPECT_EQ(Names(comms::cHookRegistry::Inert(comms::HookKind::Hook), "RegistryTable"),
              (std::vector<std::string>{"RegistryTable::Answer", "RegistryTable::Named"}));
    RegistryTable::Answer = Other;
    RegistryTable::Fallback = Other; // a seam replaced is not a hook installed
    EXPECT_EQ(Names(comms::cHookRegistry::Inert(comms::HookKind::Hook), "RegistryTable"),
              (std::vector<std::string>{"RegistryTable::Named"}));
    // Fallback now holds Other instead of Working, so Optional, still null, is the one seam left
    // at its default.
    EXPECT_TRUE(Names(comms::cHookRegistry::Inert(comms::HookKind::Seam), "RegistryTable") ==
                std::vector<std::string>{"RegistryTable::Optional"});
    RegistryTable::ResetAll();
    EXPECT_EQ(RegistryTable::Answer(), 0);
    EXPECT_EQ(RegistryTable::Fallback(), 1);
    EXPECT_EQ(RegistryTable::Optional, nullptr);
}

TEST(HookRegistry, ARowPutsItsSlotBackToTheDefault) {
    RegistryTable::Answer = Other;
    for (const comms::cHookEntry *e : comms::cHookRegistry::Entries()) {
        if (std::strcmp(e->Table, "RegistryTable") == 0) {
            // The row is passed to its own Reset function, which needs it to know which slot to
            // restore.
            e->Reset(*e);
        }
    }
    EXPECT_EQ(RegistryTable::Answer, &Inert);
}

} // namespace
