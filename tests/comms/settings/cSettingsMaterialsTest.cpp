// The settings' material services as installed by default: they walk comms::g_Materials and
// run the material texture import.
#include "comms/core/cIO.h"
#include "comms/models/cMaterials.h"
#include "comms/platform/cLog.h"
#include "comms/settings/cSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace comms;

namespace {

// Checks the two default material listings and the import service from outside, through the hooks
// in cSettings_Services. The first test calls the listings with no library and then with a small
// one, built on the spot and published through g_Materials for just those two calls. The second
// swaps the file dialog for a counter and reads the log, so it can tell which import kinds reach
// the dialog. Texts turns a cList into a vector that compares in one expression.
std::vector<std::string> Texts(const cList<cStr> &List) {
    std::vector<std::string> Out;
    for (int i = 0; i < List.Count(); i++) {
        Out.push_back(List[i].ToCharPtr());
    }
    return Out;
}

} // namespace

TEST(SettingsMaterials, ListingsWalkTheInstalledLibrary) {
    cList<cStr> Files, Names;
    cSettings_Services::GetMaterialTextures(&Files);
    cSettings_Services::GetMaterialNames(&Names);
    EXPECT_EQ(Files.Count(), 0) << "no library installed";
    EXPECT_EQ(Names.Count(), 0);

    cMaterials Registry;
    cMaterialsLibrary *Library = new cMaterialsLibrary;
    Registry.Libraries.Add(Library);
    cMaterialsGroup *Rock = new cMaterialsGroup;
    Rock->GroupName = "Rock";
    Library->Groups.Add(Rock);
    cMaterial_Bump *Wet = new cMaterial_Bump;
    Wet->MaterialName = "Wet";
    Wet->DiffuseMap.File = "Textures/Wet_d.dds";
    Rock->Materials.Add(Wet);
    cMaterial_Glass *Ice = new cMaterial_Glass;
    Ice->MaterialName = "Ice";
    Rock->Materials.Add(Ice);
    cMaterial_Decal *Sign = new cMaterial_Decal;
    Sign->MaterialName = "Sign";
    Sign->DecalMap.File = "Textures/Sign.dds";
    Rock->Materials.Add(Sign);

    g_Materials = &Registry;
    cSettings_Services::GetMaterialTextures(&Files);
    cSettings_Services::GetMaterialNames(&Names);
    g_Materials = nullptr;
    // Ice never gets a texture file, yet it still yields an entry, an empty one. The result keeps
    // one entry per material, in the order the materials were added.
    EXPECT_EQ(Texts(Files), (std::vector<std::string>{"Textures/Wet_d.dds", "", "Textures/Sign.dds"}));
    // Each name is the group name, a slash and the material name, so Wet in Rock reads "Rock/Wet".
    EXPECT_EQ(Texts(Names), (std::vector<std::string>{"Rock/Wet", "Rock/Ice", "Rock/Sign"}));
}

TEST(SettingsMaterials, ParticleCommandRunsTheImport) {
    bool (*Old)(const char *, const cList<cStr> &, cStr *, const char *, const char *) = cIO::s_LoadFileDialog;
    static int Opened = 0;
    // A lambda without captures converts to the plain function pointer the hook needs, which is
    // why Opened is static. Returning false plays a cancelled dialog.
    cIO::s_LoadFileDialog = [](const char *, const cList<cStr> &, cStr *, const char *, const char *) {
        Opened++;
        return false;
    };
    cSettings_ImportArgs Args;
    Args.Kind = 5;
    cSettings_Services::MaterialImport(Args);
    EXPECT_EQ(Opened, 1) << "the particle import asks for its image";

    const std::string Before = cLog::GetLog();
    Args.Kind = 9;
    cSettings_Services::MaterialImport(Args);
    EXPECT_EQ(Opened, 1);
    // Only the text added since Before is searched, so an earlier message cannot satisfy the
    // check.
    EXPECT_NE(cLog::GetLog().substr(Before.size()).find("kind 9"), std::string::npos);
    cIO::s_LoadFileDialog = Old;
}
