/*
 * Runs render tests against real OpenGL in a hidden SDL window and gives them a temporary data
 * folder. A hook set during static initialisation points the engine's default path at that folder,
 * so shaders and fonts that tests write there are found by the engine. Window and backend are made
 * anew for each fixture test, while SDL video and the GL library are loaded once and stay.
 */
#include "tests/comms/render/GLWindow.h"

#include "comms/core/cIO.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/cImageIO.h"
#include "tests/support/TestUtil.h"

#include <cstdlib>
#include <filesystem>

namespace rendertest {

namespace fs = std::filesystem;

const std::string &DataDir() {
    // Local statics are initialised in order and once, so the folder exists before the copy starts
    // and later calls only return its path.
    static pelmtest::TempDir Dir;
    static const bool Copied = [] {
        std::error_code e;
        fs::copy(pelmtest::SourceDir() + "/data", Dir.Path(), fs::copy_options::recursive, e);
        fs::create_directories(Dir.Path() + "/Shaders/Test", e);
        return true;
    }();
    (void)Copied;
    return Dir.Path();
}

namespace {
void UseDataDir(comms::cStr *Folder) { *Folder = DataDir().c_str(); }
// The comma expression installs the hook as a side effect of initialising the constant.
const bool s_HookInstalled = (comms::cMain_OnInitPath = &UseDataDir, true);
} // namespace

void WriteShader(const std::string &Name, const std::string &Text) {
    // A failed ASSERT leaves only this helper; the calling test goes on unless it checks for the
    // failure.
    ASSERT_TRUE(pelmtest::WriteFile(DataDir() + "/Shaders/" + Name + ".glsl", Text));
}

// Only test programs that have the generated fonts (PELM_FONTS_DIR) can install one.
#ifdef PELM_FONTS_DIR
void InstallFont(const std::string &Name) {
    static const bool Registered = (comms::RegisterImageCodecs(), true);
    (void)Registered;
    std::error_code e;
    fs::create_directories(DataDir() + "/Fonts", e);
    for (const char *Ext : {".ff", ".tga"}) {
        fs::copy_file(std::string(PELM_FONTS_DIR) + "/" + Name + Ext, DataDir() + "/Fonts/" + Name + Ext,
                      fs::copy_options::overwrite_existing, e);
        ASSERT_FALSE(e) << Name << Ext << ": " << e.message() << " (build the pelm_fonts target)";
    }
}
#endif

void ExpectMatchesReference(const comms::cImage &Image, const std::string &Name, const std::string &Reference,
                            int MaxDifferent) {
    static const bool Registered = (comms::RegisterImageCodecs(), true);
    (void)Registered;
    const std::string Got = (fs::current_path() / (Name + ".png")).string();
    ASSERT_TRUE(comms::SaveImage(Got.c_str(), Image));
    // Only the presence of the variable counts, not its value. The comparison is skipped in this
    // mode.
    if (getenv("PELM_UPDATE_REFERENCES") != nullptr) {
        ASSERT_TRUE(comms::SaveImage(Reference.c_str(), Image));
        return;
    }
    pelmtest::ExpectPictureMatches(Got, Reference, MaxDifferent);
}

void GLWindow::SetUp() {
    comms::cLog::Init();
    comms::cLog::AnswerDialog = [](const comms::cLog::Dialog &) { return (int)comms::cLog::DialogClosed; };
    // Video and the GL library stay up for the whole process (see the device tests).
    static const bool VideoUp = SDL_Init(SDL_INIT_VIDEO) == 0 && SDL_GL_LoadLibrary(nullptr) == 0;
    ASSERT_TRUE(VideoUp) << SDL_GetError();
    // SDL applies GL attributes when a window is created, so they have to be set first.
    comms::cRenderGL::SetWindowAttributes();
    m_Window = SDL_CreateWindow("test", 0, 0, W, H, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(m_Window, nullptr) << SDL_GetError();
    comms::cRender::SetInstance(new comms::cRenderGL);
    ASSERT_TRUE(comms::cRender::Init(m_Window, 0)) << comms::cLog::GetLog();
    m_Viewer.m_State.Viewport = comms::cRect(0, 0, W, H);
    m_Viewer.Update();
    comms::cRender::SetViewer(&m_Viewer);
}

void GLWindow::TearDown() {
    comms::cRender::Free(true);
    // The viewer is a member of the fixture and dies with it, so the static pointer must not keep
    // its address.
    comms::cRender::s_Viewer = nullptr;
    // TearDown also runs after a SetUp that failed before the window was made.
    if (m_Window != nullptr) {
        SDL_DestroyWindow(m_Window);
    }
}

std::vector<unsigned char> GLWindow::Read() {
    std::vector<unsigned char> p((size_t)W * H * 4);
    EXPECT_TRUE(comms::cRender::ReadScreenPixels(W, H, p.data()));
    return p;
}

uint32_t GLWindow::AtTop(const std::vector<unsigned char> &p, int x, int y) const {
    // The rows are stored bottom up: the top-left pixel (0, 0) is in row 47, at byte 47 * 64 * 4 =
    // 12032.
    const unsigned char *c = &p[((size_t)(H - 1 - y) * W + x) * 4];
    // Alpha is widened to unsigned before the shift, since 255 << 24 does not fit an int. Opaque
    // red gives 0xFF0000FF.
    return c[0] | (c[1] << 8) | (c[2] << 16) | ((uint32_t)c[3] << 24);
}

} // namespace rendertest
