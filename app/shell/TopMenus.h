// The top menus' pieces that tests and the Help menu share: the about box's text, the update
// page's address, the hi-poly export label and the test of addresses that may be opened.
#pragma once

#include "app/reflection/ClassArray.h"
#include "app/reflection/MemberTypes.h"

#include <string>

struct HelpHooks {
    // Shows the about box with the one-button list; the chosen button. Default: the modal
    // message box.
    static int (*ShowBox)(const char *Text, const char *Caption, ClassArray<_str> &Buttons);
    // Puts the default back.
    static void ResetAll();
};

// Only "http://" and "https://" addresses (scheme in any case) are handed to the desktop's opener.
bool IsWebAddress(const char *Address);
// "ver=" + the version without its renderer markers + ";os=OSX".
std::string UpdateQuery();
// The update page setting with the query; empty while the setting is empty.
std::string UpdateAddress();
// The about box's markup: logo, version, credit, the "AUTHORS" block when the language has
// one, then "ABOUT_TEXT".
std::string AboutText();
// Text + "(<n>k poly)", n = Faces times 4, 16 or 64 (n 0, 1, 2) / 1000, counted in 64 bits.
std::string HiPolyText(const char *Text, long long Faces, int n);
