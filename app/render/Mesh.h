// The application's drawable meshes: a vertex array in a registered vertex format, 16- or
// 32-bit indices, a topology, a shader with up to eight textures. BaseMesh draws from memory;
// StaticMesh uploads its arrays (staging copies) into render buffers on the next render and
// draws from there. Several StaticMesh can share one vertex buffer: a mesh that borrows a
// buffer holds no array of it and never frees it. Render thread only.
#pragma once

#include "comms/render/cRender.h"

#include <cstdint>

class BaseMesh {
public:
    BaseMesh();
    virtual ~BaseMesh();
    BaseMesh(const BaseMesh &) = delete;
    BaseMesh &operator=(const BaseMesh &) = delete;

    // Sizes the mesh; the vertex array (when MaxVert > 0) is filled with 0xCD. Arrays and
    // buffers the mesh owns are released first; textures and samplers are kept.
    void create(int MaxVert, int MaxInd, int VertexFormatID);
    // The arrays, allocated on first request (not cleared).
    uint8_t *getVertexData();
    uint16_t *getIndices();
    uint32_t *getIndices4();

    int getNVert() const { return m_NVert; }
    void setNVert(int n) { m_NVert = n; }
    int getNInd() const { return m_NInd; }
    void setNInd(int n) { m_NInd = n; }
    int getNPri() const { return m_NPri; }
    void setNPri(int n) { m_NPri = n; }
    int getMaxVert() const { return m_MaxVert; }
    void setMaxVert(int n) { m_MaxVert = n; }
    int getMaxInd() const { return m_MaxInd; }
    void setMaxInd(int n) { m_MaxInd = n; }
    void setTopology(comms::cTopology::Enum t) { m_Topology = t; }
    int getShader() const { return m_Shader; }
    // Stages 0 to 7; others are refused with a log line (getTexture answers -1).
    void setTexture(int TextureID, int Stage);
    int getTexture(int Stage) const;
    // Looks up "s_Sampler0".."s_Sampler7" of a new shader; the search stops at the second
    // missing one.
    void setShader(int ShaderID);

    virtual void render();
    // Logs vertices outside 0.1..600 from the origin and indices past the vertex count.
    void SelfCheck();
    // For a mesh kept past a backend restart: its buffers went with the old backend, so they
    // are forgotten, never freed (their ids may name the new backend's buffers).
    void ForgetBuffers() { m_VB = m_IB16 = m_IB32 = -1; }

protected:
    // Whether the counts fit the capacities; logs and answers false when they do not.
    bool CountsFit(const char *Who) const;
    void FreeArrays();
    void FreeBuffers();
    void BindShaderAndTextures();

    comms::cTopology::Enum m_Topology = comms::cTopology::TriangleList;
    bool m_SharedVB = false;
    bool m_SharedIB = false;
    int m_VertexSize = 0;
    int m_VB = -1;
    int m_IB16 = -1;
    int m_IB32 = -1;
    int m_VertexFormat = 0;
    int m_MaxVert = 0, m_MaxInd = 0;
    int m_NInd = 0, m_NVert = 0;
    int m_NPri = 0;
    uint8_t *m_Vertices = nullptr;
    uint16_t *m_Indices16 = nullptr;
    uint32_t *m_Indices32 = nullptr;
    int m_Shader = -1;
    int m_Textures[8] = {};
    int m_Samplers[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    // Elements actually allocated in each array: setMaxVert and setMaxInd change the
    // capacities callers read, never the blocks.
    int m_AllocVert = 0, m_AllocInd16 = 0, m_AllocInd32 = 0;
};

class StaticMesh : public BaseMesh {
public:
    // Uploads the staging arrays into buffers and frees them.
    void unlock();
    // Overwrites the uploaded vertex buffer in place with NVert vertices of the mesh's format:
    // only when NVert is the mesh's count, the buffer its own and nothing is staged; otherwise
    // false with nothing changed (the caller makes the mesh anew).
    bool UpdateVertices(const void *Data, int NVert);
    void render() override;
    // Borrow another mesh's buffer: the own one is freed, the borrowed one never is.
    void SetSharedVB(int BufferID);
    void SetSharedIB(int BufferID);
    int GetVB() const { return m_VB; }
    int GetIB() const { return m_IB32; }
};
