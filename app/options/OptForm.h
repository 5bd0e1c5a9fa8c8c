// OptForm: the options dialog's form and the format of options and theme presets. Its members
// are bound to the statics of AppOptions (and the mesh codec's axis swap), so editing the form
// edits the live settings, and reading a preset file into a form sets the options it names.
// Buttons, the layout marker and the separators write nothing. Registered once per process.
#pragma once

#include "app/reflection/BaseClass.h"

class OptForm : public BaseClass {
public:
    PELM_CLASS_BASICS(OptForm)
    bool CheckDirectCasting() override { return true; }
    bool ShouldSaveInShortForm() override { return false; }
    void RegisterMembers() override;

    // Reads an options or theme preset into the settings; a preset without the headers' font
    // colour gives it the font colour. Ranged settings are clamped after. False (logged) when
    // the file does not read; the entries read before the fault stay set.
    bool ReadPreset(const char *Path);
    // Factory reset, then a full write.
    void RestoreOptions();
    // Empties the hotkeys and writes the options; the shell adds its defaults at its next build.
    void RestoreHotKeys();
    // Empties the window states, writes the options and asks for an interface rebuild.
    void RestoreWindow();
};

// The options dialog: a box with the form until Ok or Cancel (Apply keeps it open; Save and Load
// write the form to, or read it from, an options preset). Cancel puts back every setting the
// form holds as it was at opening, including those a loaded preset changed; pressed buttons
// stay done. Ends by asking for an interface rebuild, which writes the options, applying the
// worker count and marking the voxel view for a full redraw.
void ShowOptions();
