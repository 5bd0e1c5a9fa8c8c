// What face deletion (PolyMesh::DeleteFacesGroup, DeleteUnused) tells the layers above it: the
// UV room, the shell and the lists and texture preview of the interface. Each default does
// nothing; the subsystem that owns the widget installs its function at start-up. Main thread
// only.
#pragma once

struct cFaceDeletion_Services {
    // Clears the mesh of the UV room.
    static void (*ClearUVMesh)();
    // Asks the shell to rebuild its interface (PenInterface::NeedRecreate).
    static void (*SetNeedRecreate)();
    // The materials and objects lists changed.
    static void (*OnChangeMtlList)();
    static void (*OnChangeObjList)();
    // When the texture-preview widget exists: destroys it and creates it again with the screen
    // shader, the title key and the texture shown.
    static void (*CreateTexPreview)(const char *Shader, const char *TitleKey, int Texture);
    // Puts every entry back to its default.
    static void ResetAll();
};
