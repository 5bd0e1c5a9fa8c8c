/*
 * Shows the options box over one OptForm again and again until a closing code comes back, saving
 * or loading preset files in between. The settings are captured before the first showing, so
 * Cancel can read them back. Every exit then runs the same closing steps, whether or not anything
 * changed.
 */
#include "app/MC/voxel/VolumeObject.h"
#include "app/options/AppOptions.h"
#include "app/options/OptForm.h"
#include "app/options/OptionServices.h"
#include "app/reflection/DString.h"
#include "app/reflection/xmlQuote.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cIO.h"

namespace {

// The presets' folder in the write folder, made when missing: the dialogs' starting name.
DString PresetsFolder() {
    const comms::cStr Folder = comms::cIO::ResolveWritePath("OptionsPresets/", true);
    return DString(Folder.ToCharPtr());
}

void SavePreset(OptForm &Form) {
    DString Path = PresetsFolder();
    // A dismissed chooser skips the write, so only a failed write is logged.
    if (OptionServices::ChooseXmlFile(true, Path) && !Form.WriteToFile(Path.cpchar())) {
        comms::CoreError("Options: the preset \"%s\" could not be written", Path.cpchar());
    }
}

void LoadPreset(OptForm &Form) {
    DString Path = PresetsFolder();
    if (OptionServices::ChooseXmlFile(false, Path)) {
        Form.ReadPreset(Path.cpchar());
    }
    OptionServices::NeedRecreate();
}

} // namespace

void ShowOptions() {
    OptForm Form;
    Form.RegisterMembers();
    const bool Small = AppOptions::SmallInterface;
    xmlQuote Snapshot;
    const bool HasSnapshot = Form.Save(Snapshot, &Form);
    if (!HasSnapshot) {
        comms::CoreError("Options: the settings could not be kept for Cancel");
    }
    // Codes 3 and 4 act and show the box again, as does a code such as 2 that has no branch.
    for (;;) {
        const int Pressed = OptionServices::ShowOptionsBox(&Form);
        if (Pressed == 1 || Pressed == 5 || Pressed <= 0) {
            // Only 5 reads the snapshot back, which also covers presets loaded meanwhile; 1, 0 and
            // negative codes leave the settings as they stand.
            if (Pressed == 5 && HasSnapshot) {
                ErrorPager Silent;
                Form.Load(Snapshot, &Form, &Silent);
            }
            break;
        }
        if (Pressed == 3) {
            SavePreset(Form);
        } else if (Pressed == 4) {
            LoadPreset(Form);
        }
    }
    AppOptions::SmallInterface = Small;
    OptionServices::NeedRecreate();
    AppOptions::ApplyWorkerCount(true);
    VolumeObject::WholeDirty = true;
    VolumeObject::RenderStamp++;
}
