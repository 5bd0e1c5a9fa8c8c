// Registrations that libraries above the explorer add to its start-up.
#include "comms/explorer/cClassExplorer.h"

#include <gtest/gtest.h>

using comms::cClassExplorer;

namespace {

int s_Runs = 0;
void Count() { s_Runs++; }

} // namespace

TEST(ExplorerRegistrar, RunsOnceWhicheverComesFirst) {
    // An earlier test in the same process may already have called Init, and then the registrar
    // runs inside the call that adds it. The null one must neither crash nor count.
    const bool InitedBefore = cClassExplorer::Inited;
    comms::cClassExplorer_AddRegistrar(Count);
    comms::cClassExplorer_AddRegistrar(nullptr);
    EXPECT_EQ(s_Runs, InitedBefore ? 1 : 0) << "added after Init it runs at once";
    cClassExplorer::Init();
    EXPECT_EQ(s_Runs, 1) << "Init runs the list";
    cClassExplorer::Init();
    EXPECT_EQ(s_Runs, 1) << "later calls return";
}
