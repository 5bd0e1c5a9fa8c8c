// Workspaces: every page's layout file in one reflected list of strings, pairs of the page
// number in decimal and that page's whole file text, pages 0 to 9 in order, empty files left
// out. Main thread only.
#pragma once

#include "app/reflection/ClassArray.h"
#include "app/reflection/MemberTypes.h"

// Fills List (emptied first) from the work folder's page files.
void CollectWorkspace(ClassArray<_str> &List);
// Writes each pair's text into its page file. Only numbers 0 to 9 written as one decimal digit
// name a page; other pairs and an unpaired last number are skipped with one log line. The
// number of page files written.
int WriteWorkspacePages(const ClassArray<_str> &List);
// The page a workspace entry names, -1 when it names none.
int WorkspacePage(const char *Text);
