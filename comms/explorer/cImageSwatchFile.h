// comms::cImageSwatchFile: a reflected image file name whose texture is loaded while the
// name is set, with a read-only description of that texture. Only File is saved; the texture
// follows File at every OnProcess: loaded when missing, freed when File is emptied or renamed
// (a change of letter case alone keeps it). A file that cannot be loaded empties File, so it
// is not retried every frame.
//
// Main thread only (it makes and frees textures).
#pragma once

#include "comms/class/cClassTypes.h"

namespace comms {

class cImageSwatchFile : public cClass {
public:
    cImageSwatchFile() { CallCtor(this); }
    ~cImageSwatchFile() override { CallDtor(this); }

    COMMS_MEMBER_TYPE(cImageSwatchFile, "cImageSwatchFile")
    bool CheckDirectCasting() override { return true; }
    // No texture.
    void CustomCtor() override;
    // Frees the texture.
    void CustomDtor() override;
    void RegisterMembers() override;
    // Brings the texture in line with File (see above).
    void OnProcess() override;
    // " - " and File, or "" without a file; sets *IsSet to true.
    using cClass::ToString;
    cStr ToString(bool *IsSet) override;

    // Info becomes "W[ x H[ x D]], format, dimension, N|No mipmaps" of the texture; empty
    // without one.
    void FillInfo();
    // Loads File anew even when its name did not change.
    void Refresh();
    // Frees the texture; Image becomes -1.
    void FreeTexture();

    // Texture id, -1 for none.
    int Image = -1;
    cStr File;
    cStr Info;
    // The name the texture was loaded from.
    cStr m_LoadedFile;
};

} // namespace comms
