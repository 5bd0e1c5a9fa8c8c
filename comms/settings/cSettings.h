// comms::cSettings: the engine's settings, one reflected object that is also a widget on
// layer 4. As a reflected object it is edited in the class explorer as "Settings" and stored
// in "Xmls/Settings.xml"; as a widget it applies, every frame, what needs a running effect
// (the frame-rate display, the clock's time scale, the explorer at start-up). Its buttons run
// maintenance commands: reload or precompile shaders, save the log, import a particle texture,
// list the unused resources of the data folder.
//
// One instance, comms::g_Settings, made by cSettings_Init and living until the process ends
// (the widget host owns it). The parts of other subsystems it uses (class explorer, frame-rate
// display, material library and import) are reached through cSettings_Services.
//
// Main thread only.
#pragma once

#include "comms/class/cColorEdit.h"
#include "comms/core/cList.h"
#include "comms/core/cStr.h"
#include "comms/render/cWidget.h"

namespace comms {

// The scene file the settings ask to load at start, and whether its intro runs. Nothing in
// the engine reads them.
extern cStr cMain_LoadSceneXmlFilePn;
extern bool cMain_LoadSceneEnableIntro;

// The clear colour: a colour record that starts grey 0.63.
class cSettings_ClearColor : public cColorEdit {
public:
    cSettings_ClearColor() { CallCtor(this); }
    ~cSettings_ClearColor() override { CallDtor(this); }

    COMMS_MEMBER_TYPE(cSettings_ClearColor, "cSettings_ClearColor")
    bool CheckDirectCasting() override { return true; }
    // Grey 0.63, alpha 1; modulator {1, 0, 2}.
    void CustomCtor() override;
    // No members of its own: those of cColorEdit, recorded as its parent.
    void RegisterMembers() override;
};

// The arguments of the material texture import.
struct cSettings_ImportArgs {
    int Kind = 0;
    bool Flags[4] = {};
    float Strength = 0;
    bool Flag5 = false;
    void *Refs[3] = {};
    bool LastFlag = false;
};

struct cSettings_Services {
    // Opens the class explorer when closed, closes it when open. Default: nothing.
    static void (*ToggleClassExplorer)();
    // Adds Object to the class explorer under Name bound to File, which loads it; false when
    // there is no explorer (the default), and the caller then reads the file itself.
    static bool (*AddObject)(const char *Name, cClass *Object, const char *File);
    // Takes Object out of the class explorer before it is destroyed. Default: nothing.
    static void (*RemoveObject)(cClass *Object);
    // A new frame-rate display at a corner and offset; null when there is none (the default).
    static cWidget *(*NewFpsDisplay)(int Corner, int x, int y);
    // The material library's texture import (cMaterial_Import; Kind is the import kind, Flags
    // the four flags in their order there, Refs the three slots). Default: that import; a kind
    // it does not know logs that it is unavailable.
    static void (*MaterialImport)(const cSettings_ImportArgs &Args);
    // Appends the texture files every material of comms::g_Materials refers to. Default: that.
    static void (*GetMaterialTextures)(cList<cStr> *Files);
    // Appends "group/material" for every material of comms::g_Materials. Default: that.
    static void (*GetMaterialNames)(cList<cStr> *Names);
    // Puts every entry back to the default it was defined with.
    static void ResetAll();
};

class cSettings : public cClass, public cWidget {
public:
    cSettings();
    ~cSettings() override;

    // The registry's boilerplate.
    const char *GetClassName() override { return "cSettings"; }
    cClass *new_element() override;
    cOneClassStorage *GetClassStorage() override;
    bool CheckDirectCasting() override { return true; }
    // Time scale 1 in 0..2, explorer at start-up off, multithreading on, no frame-rate display,
    // scene request not made; fills "cSettings_Platform" and "cSettings_Resources".
    void CustomCtor() override;
    // Frees the frame-rate display.
    void CustomDtor() override;
    void RegisterMembers() override;

    // Every frame: the explorer at the first frame, the frame-rate display, the time scale,
    // and once the scene request.
    void OnRender() override;
    // Ctrl + "~" shows the log and is consumed; anything else is not.
    bool OnButtonDown(int Code) override;

    // Requests "MenuSceneXmlFile" again, without its intro; nothing when it is empty.
    void ReturnToMenuScene();

    // Buttons.
    void GenFont();
    void SaveLogToFile();
    void ReloadShaders();
    void ImportParticle();
    void ListUnused();
    void PrecompileShaders();

    // The listings: each adds one log message (60 "-", then the report) and shows the log.
    void ListUnusedTextures();
    void ListUnusedMaterials();
    // Files under "Models" with the extension (case ignored) that no scene file under
    // "Xmls/Scene" names between ">" and "<".
    void ListUnusedResources(const char *Label, const char *Extension);

    enum Platform { PC = 0, Xbox360 = 1 };
    enum Resources { Materials = 0, Textures = 1, Models = 2, Anims = 3, Cameras = 4, BSP = 5 };

    bool FullScreen = false;
    bool ShowGrid = false;
    bool Wireframe = false;
    bool ShowFps = false;
    bool ShowClassExplorerOnStartup = false;
    bool ControlViewerWithGamepad = false;
    bool Multithreading = true;
    cSettings_ClearColor ClearColor;
    // {value, minimum, maximum}.
    float TimeScale[3] = {1, 0, 2};
    cStr MenuSceneXmlFile;
    int ResourcesIndex = 0;
    int PlatformIndex = 0;

    // The frame-rate display's widget id, -1 when none.
    int FpsDisplayID = -1;
    bool MenuSceneRequested = false;
};

extern cSettings *g_Settings;

// Start-up: the member types, the class's prototype, g_Settings added to the class explorer
// as "Settings" bound to "Xmls/Settings.xml" (read directly while there is no explorer), and
// added to widget layer 4. Later calls do nothing.
void cSettings_Init();
// The members other layers read; false while there is no settings object.
bool cSettings_ShowGrid();
bool cSettings_Wireframe();
bool cSettings_FullScreen();

} // namespace comms
