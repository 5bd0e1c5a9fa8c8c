// For the theme and control tests: the generated interface fonts made readable through the
// default source's write folder, and a recording backend that keeps, per draw, the shader
// and the gradient constants in force, the solid fill colours and the text colours.
#pragma once

#include "comms/core/cIO.h"
#include "comms/core/cStr.h"
#include "comms/render/cRender.h"
#include "comms/render/cVertex.h"

#include "tests/comms/render/RecordingStub.h"
#include "tests/support/TestUtil.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace themerig {

// Fonts copied from the build's generated fonts (Overrides: name -> a replacement .ff file's
// bytes, for damaged fonts).
class FontFolder {
public:
    // Fills the temporary folder first and switches the default source to it last. The switch is
    // global, so nested instances must end in reverse order for each to restore the right folder.
    explicit FontFolder(const std::vector<std::string> &Names,
                        const std::map<std::string, std::string> &Overrides = {}) {
        namespace fs = std::filesystem;
        // Passing an error code keeps the filesystem calls from throwing. It is not looked at, so
        // a font that cannot be copied is simply absent from the folder.
        std::error_code e;
        fs::create_directories(m_Dir.Path() + "/Fonts", e);
        for (const std::string &Name : Names) {
            for (const char *Ext : {".ff", ".tga"}) {
                fs::copy_file(std::string(PELM_FONTS_DIR) + "/" + Name + Ext, m_Dir.Path() + "/Fonts/" + Name + Ext,
                              fs::copy_options::overwrite_existing, e);
            }
        }
        // Runs after the copying so that the replacement wins. Only the .ff file is replaced; a
        // copied .tga of the same name stays.
        for (const auto &o : Overrides) {
            pelmtest::WriteFile(m_Dir.Path() + "/Fonts/" + o.first + ".ff", o.second);
        }
        m_Old = comms::cIO::GetDefaultSourceWriteFolder();
        comms::cIO::SetDefaultSourceWriteFolder(m_Dir.Path().c_str());
    }
    // The body runs before the members are destroyed, so the old folder is back in force before
    // m_Dir goes.
    ~FontFolder() { comms::cIO::SetDefaultSourceWriteFolder(m_Old.ToCharPtr()); }

private:
    pelmtest::TempDir m_Dir;
    comms::cStr m_Old;
};

struct Draw {
    std::string Shader;                         // "RadialGradientUI", "SolidUI", "Font"...
    std::map<std::string, comms::cVec4> Consts; // gradient constants (floats in x)
    unsigned Color = 0;                         // first vertex colour of a solid fill or text
    int Vertices = 0;
    // Consts is filled only for "RadialGradientUI" draws; on other draws, or if the constant was
    // never set, at() throws std::out_of_range.
    comms::cColor Center() const {
        const comms::cVec4 &v = Consts.at("c_CenterColor");
        return comms::cColor(v.x, v.y, v.z, v.w);
    }
    float Const(const char *Name) const { return Consts.at(Name).x; }
};

// Shader and constant calls only update the current state; DrawIndexed copies that state into a
// new Draw, so later changes do not reach draws already recorded.
class Recorder : public RecordingStub {
public:
    int ScreenW = 640, ScreenH = 480;
    std::vector<Draw> Draws;

    void GetScreenSize(int *w, int *h) override { *w = ScreenW, *h = ScreenH; }
    int GetShaderID(const char *Name, int Format, const char *Defines) override {
        const int id = RecordingStub::GetShaderID(Name, Format, Defines);
        // Kept so that SetShader, which gets only the id, can find the name again.
        m_ShaderNames[id] = Name;
        return id;
    }
    // The id is the name's index in m_ConstNames: the first request gets 0, the second 1. Asking
    // twice for a name gives two ids, but both lead to one entry in m_Consts, whichever shader
    // asked.
    int GetShaderConstID(int, const char *Name) override {
        m_ConstNames.push_back(Name);
        return (int)m_ConstNames.size() - 1;
    }
    void SetShader(int id) override {
        RecordingStub::SetShader(id);
        // An id that was never handed out gives an empty name, and count() keeps the lookup from
        // inserting it.
        m_Shader = m_ShaderNames.count(id) ? m_ShaderNames[id] : "";
    }
    void SetShaderConst(int id, float v) override { Keep(id, comms::cVec4(v, 0, 0, 0)); }
    void SetShaderConst(int id, const comms::cVec2 &v) override { Keep(id, comms::cVec4(v.x, v.y, 0, 0)); }
    void SetShaderConst(int id, const comms::cVec4 &v) override { Keep(id, v); }
    void DrawIndexed(comms::cTopology::Enum t, const void *Vertices, int VertexCount, const void *Indices,
                     int IndexCount, int IndexSize) override {
        RecordingStub::DrawIndexed(t, Vertices, VertexCount, Indices, IndexCount, IndexSize);
        Draw d;
        d.Shader = m_Shader;
        d.Vertices = VertexCount;
        if (m_Shader == "RadialGradientUI") {
            // Constants are not cleared between draws, so one set for an earlier draw shows up
            // here until it is set again.
            d.Consts = m_Consts;
        } else if ((m_Shader == "SolidUI" || m_Shader == "Font") && VertexCount > 0) {
            // Reads four bytes at offset 12 of the first vertex, so it depends on the vertex
            // layout and must follow any change to it. With no vertices nothing is read and Color
            // stays 0.
            d.Color = *reinterpret_cast<const uint32_t *>(static_cast<const char *>(Vertices) + 12);
        }
        Draws.push_back(d);
    }
    // Returns copies in drawing order; the match is on the exact name.
    std::vector<Draw> Of(const std::string &Shader) const {
        std::vector<Draw> r;
        for (const Draw &d : Draws) {
            if (d.Shader == Shader) {
                r.push_back(d);
            }
        }
        return r;
    }

private:
    void Keep(int id, const comms::cVec4 &v) {
        // Ids outside the list, such as a negative one, are ignored.
        if (id >= 0 && id < (int)m_ConstNames.size()) {
            m_Consts[m_ConstNames[id]] = v;
        }
    }
    std::map<int, std::string> m_ShaderNames;
    std::vector<std::string> m_ConstNames;
    std::map<std::string, comms::cVec4> m_Consts;
    std::string m_Shader;
};

} // namespace themerig
