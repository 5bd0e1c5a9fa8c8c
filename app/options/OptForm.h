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

    // Factory reset, then a full write.
    void RestoreOptions();
    // Empties the hotkeys and writes the options; the shell adds its defaults at its next build.
    void RestoreHotKeys();
    // Empties the window states, writes the options and asks for an interface rebuild.
    void RestoreWindow();
};
