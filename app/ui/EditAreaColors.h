// The option colours of value boxes (the combo box's text area, the slider's value box);
// installed by the options. The border colour is the frames' (Frame_Services).
#pragma once

#include <cstdint>

struct EditAreaColors {
    static uint32_t (*EditAreaColor)();                // default 0xFF2B2B2B
    static uint32_t (*EditAreaBorderHighlightColor)(); // default 0xFF3F3F3F
    // Puts every entry back to the default it was defined with.
    static void ResetAll();
};
