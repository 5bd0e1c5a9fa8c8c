// Small routines every file command uses: the user-data folder substitution of the folder
// buffers, the rename with absolute paths, and the readers of bracketed options ("[Key=value]")
// in the exchange files. Main thread only (getopts answers in a buffer of the thread).
#pragma once

class DString;

// A folder buffer reading exactly "UserData\" (or "UserData/") becomes the absolute user data
// folder, ending in "/" and made when missing; any other text is left as it is.
void EnsureUD(DString &Folder);

// Renames From to To after making both absolute; a failure is only logged.
void __rename(const char *From, const char *To);

// The text between the end of the first occurrence of Key (which includes its bracket and
// separator, "[DisplExt=") and the next "]" after it, whole whatever its length; it lives
// until the next call on the thread. Null when Key or the closing "]" is missing, or either
// argument is null.
const char *getopts(const char *Text, const char *Key);

// The decimal integer right after the first occurrence of Key (blanks and a sign allowed,
// then digits up to the first other character; 0 when no digit follows, saturated at the
// int range); -1 when Key is missing or either argument is null.
int getoptv(const char *Text, const char *Key);
