/*
 * Holds the engine's settings object, applies it while the program runs and reports resources that
 * nothing refers to. cSettings_Init registers the class, creates g_Settings, has it filled from
 * its XML file and hands it to the widget host; from then on OnRender carries the values into the
 * fps display, the timer and the first scene request. Work that belongs to other modules goes
 * through the cSettings_Services table, whose entries can be replaced. The reports compare files
 * or library names with what scenes, materials or models mention, and end in one log message. They
 * only list and delete nothing.
 */
#include "comms/settings/cSettings.h"
#include "comms/core/cHookRegistry.h"

#include "comms/class/cEnum.h"
#include "comms/core/cFile.h"
#include "comms/core/cIO.h"
#include "comms/main/cMacDialogs.h"
#include "comms/models/cMaterials.h"
#include "comms/models/cModel.h"
#include "comms/platform/cInput.h"
#include "comms/platform/cLog.h"
#include "comms/platform/cTimer.h"
#include "comms/render/cRender.h"
#include "comms/widgets/cWidgets.h"

#include <new>
#include <string>

namespace comms {

// A scene request is left here as a path: OnRender writes the first one with the intro enabled,
// ReturnToMenuScene later ones with it disabled.
cStr cMain_LoadSceneXmlFilePn;
bool cMain_LoadSceneEnableIntro = true;
cSettings *g_Settings = nullptr;

namespace {

void Nothing() {}
// Answering false matters: it makes cSettings_Init read the settings file itself.
bool NoExplorer(const char *, cClass *, const char *) { return false; }
void NotListed(cClass *) {}
cWidget *NoFpsDisplay(int, int, int) { return nullptr; }
// The material library's import with the settings' arguments, field for field.
void ImportMaterialTexture(const cSettings_ImportArgs &Args) {
    // The check comes before the cast below, so a kind outside the enum's range ends in a warning
    // and no import.
    if (Args.Kind < cMaterial::ImportType::Diffuse || Args.Kind > cMaterial::ImportType::Particle) {
        cLog::Warning("Material import (kind %d) is unavailable", Args.Kind);
        return;
    }
    cMaterial_ImportArgs a;
    a.Type = cMaterial::ImportType::Enum(Args.Kind);
    a.DiffuseMapKeepAlpha = Args.Flags[0];
    a.DiffuseMapMipMaps = Args.Flags[1];
    a.NormalMapKeepAlpha = Args.Flags[2];
    a.NormalMapInvertGreen = Args.Flags[3];
    a.HeightMapScaleZ = Args.Strength;
    a.HeightMapSaveHeightAsAlpha = Args.Flag5;
    // These casts are unchecked: a pointer set in Refs has to be a cImageSwatchFile, in the order
    // diffuse, normal, other.
    a.DiffuseMap = static_cast<cImageSwatchFile *>(Args.Refs[0]);
    a.NormalMap = static_cast<cImageSwatchFile *>(Args.Refs[1]);
    a.OtherMap = static_cast<cImageSwatchFile *>(Args.Refs[2]);
    a.Imported = Args.LastFlag;
    cMaterial_Import(&a);
}

// Calls Visit with every material of every group of the installed library.
template <class F> void ForEachMaterial(F Visit) {
    if (g_Materials == nullptr) {
        return;
    }
    for (int l = 0; l < g_Materials->Libraries.Count(); l++) {
        const cMaterialsLibrary *Library = g_Materials->Libraries[l];
        // The null test sits in the loop condition, so a missing library, and likewise a missing
        // group below, is passed over without ending the walk.
        for (int g = 0; Library != nullptr && g < Library->Groups.Count(); g++) {
            const cMaterialsGroup *Group = Library->Groups[g];
            for (int m = 0; Group != nullptr && m < Group->Materials.Count(); m++) {
                if (cMaterial *Material = Group->Materials[m]) {
                    Visit(*Group, Material);
                }
            }
        }
    }
}

void MaterialTextures(cList<cStr> *Files) {
    ForEachMaterial([Files](const cMaterialsGroup &, cMaterial *Material) { Material->ListTextureFiles(Files); });
}

void MaterialNames(cList<cStr> *Names) {
    // Builds "Group/Name", the form ListUnusedMaterials brings the names in model meshes to before
    // comparing.
    ForEachMaterial([Names](const cMaterialsGroup &Group, cMaterial *Material) {
        cStr Name = Group.GroupName;
        Name.Append("/");
        Name.Append(Material->MaterialName.ToCharPtr());
        Names->Add(Name);
    });
}

// Input codes of "~" and Control.
const int TildeCode = 51, ControlCode = 48;

// True from the settings' start-up (cSettings_Init) to the first OnRender of any settings
// object, so that each program started in the process opens the explorer when asked.
bool s_Startup = true;

bool ContainsPath(const cList<cStr> &List, const cStr &Path) {
    for (int i = 0; i < List.Count(); i++) {
        if (cStr::EqualsPath(&List[i], &Path)) {
            return true;
        }
    }
    return false;
}

bool ContainsNoCase(const cList<cStr> &List, const cStr &Name) {
    for (int i = 0; i < List.Count(); i++) {
        if (cStr::CompareNoCase(List[i].ToCharPtr(), Name.ToCharPtr()) == 0) {
            return true;
        }
    }
    return false;
}

// A line end, the heading, then a line end and the path of each file. The paths are
// appended as they are, never read as a format.
cStr Block(const cStr &Heading, const cList<cStr> &Files) {
    cStr Text("\n");
    Text.Append(Heading.ToCharPtr());
    for (int i = 0; i < Files.Count(); i++) {
        Text.Append("\n");
        Text.Append(Files[i].ToCharPtr());
    }
    return Text;
}

// One log message: 60 "-", then the report; then the log is shown.
void Report(const cStr &Body) {
    cStr Text;
    for (int i = 0; i < 60; i++) {
        Text.Append("-");
    }
    Text.Append(Body.ToCharPtr());
    // The text goes in as an argument, since a percent sign in a file name would otherwise be read
    // as a format.
    cLog::Message("%s", Text.ToCharPtr());
    cLog::Show();
}

// The lines of a file; "\r\n" and a lone "\n" both end a line.
void ReadLines(const char *Path, cList<cStr> *Lines) {
    // Emptied before loading, so that a file that cannot be read gives no lines instead of those
    // of the file before it.
    Lines->Clear();
    cFile File;
    if (!cIO::LoadFile(Path, &File, false)) {
        return;
    }
    const std::string Text(reinterpret_cast<const char *>(File.GetBytes()), (size_t)File.GetSize());
    size_t Start = 0;
    // The <= lets the text after the last line end count as a line, even an empty one: "a\n" gives
    // "a" and "", and an empty file gives one empty line. For "a\r\nb" Start goes 0, 3, 5 and the
    // loop ends past size 4.
    while (Start <= Text.size()) {
        size_t End = Text.find('\n', Start);
        if (End == std::string::npos) {
            End = Text.size();
        }
        size_t Stop = End;
        if (Stop > Start && Text[Stop - 1] == '\r') {
            Stop--;
        }
        // Embedded zero bytes end the line's text.
        Lines->Add(cStr(Text.substr(Start, Stop - Start).c_str()));
        Start = End + 1;
    }
}

// Removes from Files every path that Line names as element text after the extension's first
// occurrence: the text between the nearest ">" before it and each "<" after it.
void RemoveNamedIn(const cStr &Line, const char *Extension, cList<cStr> *Files) {
    const int Match = Line.IndexOf(Extension, 0, Line.Length(), true);
    if (Match < 0) {
        return;
    }
    const char *s = Line.ToCharPtr();
    // Walks back to the end of the opening tag. In "<File>Models/a.cModel</File>" it stops at the
    // ">" after File, and the first "<" after the match closes the name "Models/a.cModel". Without
    // a ">" Open ends at -1 and the name starts at the beginning of the line.
    int Open = Match;
    while (Open >= 0 && s[Open] != '>') {
        Open--;
    }
    for (int Close = Match; Close < Line.Length(); Close++) {
        if (s[Close] != '<') {
            continue;
        }
        const cStr Named(std::string(s + Open + 1, (size_t)(Close - Open - 1)).c_str());
        // Runs backwards because RemoveAt shifts the later entries down; going forwards would skip
        // the one after each removal. It does not stop at the first hit, so duplicates go too.
        for (int i = Files->Count() - 1; i >= 0; i--) {
            if (cStr::EqualsPath(&(*Files)[i], &Named)) {
                Files->RemoveAt(i);
            }
        }
    }
}

} // namespace

// The first four rows default to functions that do nothing, the last three to the working
// implementations above.
#define PELM_SETTINGS_SERVICES_ENTRIES(X, T)          \
    X(T, ToggleClassExplorer, Nothing, Hook)          \
    X(T, AddObject, NoExplorer, Hook)                 \
    X(T, RemoveObject, NotListed, Hook)               \
    X(T, NewFpsDisplay, NoFpsDisplay, Hook)           \
    X(T, MaterialImport, ImportMaterialTexture, Seam) \
    X(T, GetMaterialTextures, MaterialTextures, Seam) \
    X(T, GetMaterialNames, MaterialNames, Seam)
PELM_HOOK_TABLE(cSettings_Services, PELM_SETTINGS_SERVICES_ENTRIES)

// ---- cSettings_ClearColor ----

void cSettings_ClearColor::CustomCtor() {
    Color = cColor(0.63f, 0.63f, 0.63f, 1.0f);
    Modulator[0] = 1;
    Modulator[1] = 0;
    Modulator[2] = 2;
}

void cSettings_ClearColor::RegisterMembers() {
    if (NeedsMemberRegistration()) {
        cClass_RegParent(this, cClass_GetClassMember<cColorEdit>(nullptr, "cColorEdit"));
    }
}

// ---- cSettings ----

cSettings::cSettings() { CallCtor(static_cast<cClass *>(this)); }

cSettings::~cSettings() {
    // The explorer would go on showing the members of a freed object.
    cSettings_Services::RemoveObject(this);
    CallDtor(static_cast<cClass *>(this));
    // Other settings objects, such as the prototype in cSettings_Init, die without touching the
    // global.
    if (g_Settings == this) {
        g_Settings = nullptr;
    }
}

cClass *cSettings::new_element() { return new (std::nothrow) cSettings; }

cOneClassStorage *cSettings::GetClassStorage() {
    static cOneClassStorage *Cache = nullptr;
    return cClass_CachedStorage(Cache, GetClassName());
}

void cSettings::CustomCtor() {
    // Element 0 is the value in use: OnRender passes it to the timer.
    TimeScale[0] = 1;
    TimeScale[1] = 0;
    TimeScale[2] = 2;
    ShowClassExplorerOnStartup = false;
    Multithreading = true;
    FpsDisplayID = -1;
    MenuSceneRequested = false;

    // The enums are looked up by name and shared by all settings objects, so each is emptied
    // before it is filled; otherwise a second object would add the same entries again.
    cEnum *Platforms = cEnums::Get("cSettings_Platform");
    Platforms->Clear();
    Platforms->Add("PC", PC);
    Platforms->Add("Xbox 360", Xbox360);
    cEnum *Kinds = cEnums::Get("cSettings_Resources");
    Kinds->Clear();
    Kinds->Add("Materials", Materials);
    Kinds->Add("Textures", Textures);
    Kinds->Add("Models", Models);
    Kinds->Add("Anims", Anims);
    Kinds->Add("Cameras", Cameras);
    Kinds->Add("BSP", BSP);
}

void cSettings::CustomDtor() {
    // -1 stands for no display. The ID is set back after freeing so that the widget is not freed a
    // second time.
    if (FpsDisplayID != -1) {
        cWidgets::FreeWidget(FpsDisplayID, true);
        FpsDisplayID = -1;
    }
}

void cSettings::RegisterMembers() {
    if (!NeedsMemberRegistration()) {
        return;
    }
    // FpsDisplayID and MenuSceneRequested are left out of the registration: they describe the
    // running program, not a setting.
    RegValue("_cBool", &FullScreen, "FullScreen");
    RegValue("_cBool", &ShowGrid, "ShowGrid");
    RegValue("_cBool", &Wireframe, "Wireframe");
    RegValue("_cBool", &ShowFps, "ShowFps");
    RegValue("_cBool", &ShowClassExplorerOnStartup, "ShowClassExplorerOnStartup");
    RegValue("_cBool", &ControlViewerWithGamepad, "ControlViewerWithGamepad");
    RegValue("_cBool", &Multithreading, "Multithreading");
    RegComposite(ClearColor, "ClearColor");
    RegValue("_cSliderRangedF", TimeScale, "TimeScale");
    RegMethod(&cSettings::GenFont, "&cSettings::GenFont");
    RegMethod(&cSettings::SaveLogToFile, "&cSettings::SaveLogToFile");
    RegMethod(&cSettings::ReloadShaders, "&cSettings::ReloadShaders");
    RegValue("_cXmlFile", &MenuSceneXmlFile, "MenuSceneXmlFile");
    RegMethod(&cSettings::ImportParticle, "&cSettings::ImportParticle");
    RegSeparator();
    RegEnum(&ResourcesIndex, "Resources", "cSettings_Resources");
    RegMethod(&cSettings::ListUnused, "&cSettings::ListUnused");
    RegSeparator();
    RegEnum(&PlatformIndex, "Platform", "cSettings_Platform");
    RegMethod(&cSettings::PrecompileShaders, "&cSettings::PrecompileShaders");
}

void cSettings::OnRender() {
    if (s_Startup) {
        // Looks at g_Settings and not at this object, since another settings object may be the
        // first to render. The flag falls even when the explorer is not wanted, so switching the
        // option on later has no effect until the next start-up.
        if (g_Settings != nullptr && g_Settings->ShowClassExplorerOnStartup) {
            cSettings_Services::ToggleClassExplorer();
        }
        s_Startup = false;
    }
    // Compares the wish with what exists on every frame, so flipping ShowFps takes effect at the
    // next render without a change handler.
    if (!ShowFps && FpsDisplayID != -1) {
        cWidgets::FreeWidget(FpsDisplayID, true);
        FpsDisplayID = -1;
    } else if (ShowFps && FpsDisplayID == -1) {
        if (cWidget *Display = cSettings_Services::NewFpsDisplay(0, 10, -10)) {
            FpsDisplayID = cWidgets::AddWidget(Display, 4);
            // The host refused the widget, so it still belongs to this code and is deleted here.
            // The ID stays -1, and the next frame tries again.
            if (FpsDisplayID == -1) {
                delete Display;
            }
        }
    }
    // Set again every frame: an edited value takes hold at once, and a scale set elsewhere lasts
    // only until the next render.
    cTimer::SetTimeScale(TimeScale[0]);
    if (!MenuSceneRequested) {
        if (!MenuSceneXmlFile.IsEmpty()) {
            cMain_LoadSceneXmlFilePn = MenuSceneXmlFile;
            cMain_LoadSceneEnableIntro = true;
        }
        // Set even when the path is empty, so a path entered later does not load a scene by
        // itself; ReturnToMenuScene can still request it.
        MenuSceneRequested = true;
    }
}

bool cSettings::OnButtonDown(int Code) {
    // Consumed only with Control held; a plain press returns false and goes on to other widgets.
    if (Code == TildeCode && cInput::IsDown(ControlCode)) {
        cLog::Show();
        return true;
    }
    return false;
}

void cSettings::ReturnToMenuScene() {
    // With no menu scene configured, a request already waiting is left as it is.
    if (!MenuSceneXmlFile.IsEmpty()) {
        cMain_LoadSceneXmlFilePn = MenuSceneXmlFile;
        cMain_LoadSceneEnableIntro = false;
    }
}

void cSettings::GenFont() {}

void cSettings::SaveLogToFile() { cLog::SaveToFile("Log.txt"); }

void cSettings::ReloadShaders() { cRender::ReloadShaders(); }

void cSettings::ImportParticle() {
    cSettings_ImportArgs Args;
    Args.Kind = 5;
    // As the default import reads them, the first two flags keep the diffuse alpha and build mip
    // maps, the other two concern the normal map and stay off. Strength is the height scale, and
    // Flag5 saves the height as alpha.
    Args.Flags[0] = Args.Flags[1] = true;
    Args.Flags[2] = Args.Flags[3] = false;
    Args.Strength = 1.0f;
    Args.Flag5 = true;
    Args.LastFlag = false;
    cSettings_Services::MaterialImport(Args);
}

void cSettings::ListUnused() {
    switch (ResourcesIndex) {
    case Materials: ListUnusedMaterials(); break;
    case Textures: ListUnusedTextures(); break;
    case Models: ListUnusedResources("Models", "cModel"); break;
    case Anims: ListUnusedResources("Anims", "cAnim"); break;
    case Cameras: ListUnusedResources("Cameras", "cCamera"); break;
    case BSP: ListUnusedResources("BSP", "cBSP"); break;
    default: break;
    }
}

void cSettings::PrecompileShaders() {
    // A platform index without an entry may give no name; the question is then asked with empty
    // quotes, as appending null is avoided below.
    const char *Name = cEnums::Get("cSettings_Platform")->Get((unsigned int)PlatformIndex);
    cStr Question("Are you sure you want to precompile shaders for \"");
    Question.Append(Name != nullptr ? Name : "");
    Question.Append("\" platform ?");
    if (cMessageBox::YesNo("Confirm Precompile Shaders", Question.ToCharPtr())) {
        cRender::PrecompileShaders(PlatformIndex);
    }
}

// Starts from every file with the extension under Models and strikes off those a scene names; what
// is left is reported. With a and b on disk and a scene naming a, the report counts 1 and lists b.
// Only files under Xmls/Scene are read, so a resource named solely elsewhere shows up as unused.
void cSettings::ListUnusedResources(const char *Label, const char *Extension) {
    cList<cStr> Files;
    cIO::SearchFilesRecursive("Models", &Files, Extension);
    cList<cStr> Scenes, Lines;
    cIO::SearchFilesRecursive("Xmls/Scene", &Scenes, "xml");
    // Stops early once no candidate is left, which saves reading the remaining scenes.
    for (int s = 0; s < Scenes.Count() && Files.Count() > 0; s++) {
        ReadLines(Scenes[s].ToCharPtr(), &Lines);
        for (int l = 0; l < Lines.Count(); l++) {
            RemoveNamedIn(Lines[l], Extension, &Files);
        }
    }
    Report(Block(cStr::Format("Unused %s (%d):", Label, Files.Count()), Files));
}

void cSettings::ListUnusedTextures() {
    cList<cStr> Used, Files, Reserved, Unused;
    cSettings_Services::GetMaterialTextures(&Used);
    cIO::SearchFilesRecursive("Textures", &Files);
    static const char *const ReservedFiles[] = {"Textures/WindowsStandard/ToolBar.bmp", "Textures/Blue_n.dds",
                                                "Textures/DiffuseWarp.dds", "Textures/White_d.dds"};
    static const char *const ReservedFolders[] = {"Textures/Particles/", "Textures/Water/"};
    for (int i = 0; i < Files.Count(); i++) {
        const cStr &File = Files[i];
        // Tested before the reserved names, so a reserved texture that some material uses appears
        // in neither list.
        if (ContainsPath(Used, File)) {
            continue;
        }
        bool IsReserved = false;
        for (const char *r : ReservedFiles) {
            IsReserved = IsReserved || cStr::ComparePath(File.ToCharPtr(), r) == 0;
        }
        const cStr Folder = File.GetFilePath();
        for (const char *r : ReservedFolders) {
            // The whole folder is compared, not a prefix, so a texture in a deeper folder below
            // Particles or Water is not reserved.
            IsReserved = IsReserved || cStr::ComparePath(Folder.ToCharPtr(), r) == 0;
        }
        (IsReserved ? Reserved : Unused).Add(File);
    }
    cStr Body = Block(cStr::Format("Reserved textures (%d):", Reserved.Count()), Reserved);
    Body.Append("\n");
    Body.Append(Block(cStr::Format("Unused textures (%d):", Unused.Count()), Unused).ToCharPtr());
    Report(Body);
}

// Works in two passes: the first collects the material names used by the meshes of every model
// that loads, the second sorts the library's names into used, reserved and unused. Case is ignored
// in both.
void cSettings::ListUnusedMaterials() {
    cList<cStr> Used, Models, Names, Reserved, Unused;
    cIO::SearchFilesRecursive("Models", &Models, "cModel");
    for (int m = 0; m < Models.Count(); m++) {
        // Declared inside the loop so that each file starts from a fresh model and the previous
        // one is released before the next is loaded.
        cModel Model;
        // A model that fails to load contributes no names, so materials used by it alone are
        // reported as unused.
        if (!cIO::LoadModel(Models[m].ToCharPtr(), &Model)) {
            continue;
        }
        for (int i = 0; i < Model.Meshes.Count(); i++) {
            cStr Name = Model.Meshes[i].MaterialName;
            if (Name.IsEmpty()) {
                continue;
            }
            // Model meshes name materials "Group.Name", "Group_Name" or "Group/Name".
            Name.ReplaceAny("._\\", '/');
            // Many meshes share a material; keeping one entry each shortens the linear search made
            // for every library name below.
            if (!ContainsNoCase(Used, Name)) {
                Used.Add(Name);
            }
        }
    }
    cSettings_Services::GetMaterialNames(&Names);
    for (int i = 0; i < Names.Count(); i++) {
        if (ContainsNoCase(Used, Names[i])) {
            continue;
        }
        (cStr::CompareNoCase(Names[i].ToCharPtr(), "Import/Uv") == 0 ? Reserved : Unused).Add(Names[i]);
    }
    cStr Body = Block(cStr::Format("Reserved materials (%d):", Reserved.Count()), Reserved);
    Body.Append("\n");
    Body.Append(Block(cStr::Format("Unused materials (%d):", Unused.Count()), Unused).ToCharPtr());
    Report(Body);
}

void cSettings_Init() {
    // A second call changes nothing while the settings object lives; once it has been deleted, the
    // call builds a new one.
    if (g_Settings != nullptr) {
        return;
    }
    cClassTypes::Init();
    // The class is registered from a temporary object before the real one is made. Its destructor
    // leaves g_Settings alone, which is still null here.
    if (cSettings *Prototype = new (std::nothrow) cSettings) {
        cClass_RegClass<cSettings>(Prototype, nullptr);
        delete Prototype;
    }
    s_Startup = true;
    g_Settings = new (std::nothrow) cSettings;
    if (g_Settings == nullptr) {
        cLog::Warning("No memory for the engine settings");
        return;
    }
    // An explorer that accepts the object is given the file path along with it, and nothing is
    // read here; otherwise the settings are read directly.
    if (!cSettings_Services::AddObject("Settings", g_Settings, "Xmls/Settings.xml")) {
        g_Settings->SafeReadFromFile("Xmls/Settings.xml");
    }
    // On failure the object stays in g_Settings, so the queries below go on answering from it, but
    // the host neither renders it nor sends it input.
    if (cWidgets::AddWidget(g_Settings, 4) == -1) {
        cLog::Warning("The engine settings found no place on their widget layer");
    }
}

// These queries may be called before cSettings_Init or after the object is gone; they answer false
// then.
bool cSettings_ShowGrid() { return g_Settings != nullptr && g_Settings->ShowGrid; }
bool cSettings_Wireframe() { return g_Settings != nullptr && g_Settings->Wireframe; }
bool cSettings_FullScreen() { return g_Settings != nullptr && g_Settings->FullScreen; }

} // namespace comms
