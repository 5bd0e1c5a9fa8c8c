// What start-up leaves inert: the hook entries (comms/core/cHookRegistry.h) that still hold their
// default once the program's install step and its initialisation have run. The program logs
// their count at start-up; "-hooks" on the command line logs each by name. Main thread only.
#pragma once

#include <string>
#include <vector>

// Set by "-hooks" on the command line: the start-up log names every inert entry.
extern bool cMain_ListInertHooks;

// "Table::Entry" of every hook (not seam) entry holding its default, in registration order.
std::vector<std::string> cMain_InertHooks();

// Logs "N hook entries hold their inert default", then, when Each is set, one line per entry.
void cMain_LogInertHooks(bool Each);
