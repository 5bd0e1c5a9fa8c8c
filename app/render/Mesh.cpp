/*
 * Holds mesh geometry in heap arrays and hands it to cRender, either straight from memory or
 * through uploaded buffers. A caller sizes a mesh with create, fills the arrays it requests, sets
 * the counts and the shader, then renders. Counts are set apart from the allocated sizes, so
 * CountsFit compares the two before arrays are drawn or uploaded. A StaticMesh render moves staged
 * arrays into buffers and frees them, so later renders work from the buffer ids alone. The shared
 * flags decide whether a buffer id may be freed here.
 */
#include "app/render/Mesh.h"
#include "comms/core/cVec3.h"
#include "comms/platform/cLog.h"

#include <cstring>
#include <new>

using comms::cLog;
using comms::cRender;
using comms::cTopology;

namespace {

bool StageOk(int Stage) {
    if (Stage >= 0 && Stage < 8) {
        return true;
    }
    cLog::Warning("Mesh texture stage %d is outside 0..7", Stage);
    return false;
}

// For a count of zero or less the result is still a non-null one-element block, with *Allocated
// left at 0. The getters thus see the array as present and do not allocate again, while CountsFit
// refuses a positive count against it.
template <class T> T *Allocate(int Count, int *Allocated) {
    *Allocated = 0;
    if (Count <= 0) {
        return new (std::nothrow) T[1];
    }
    T *p = new (std::nothrow) T[static_cast<size_t>(Count)];
    if (p == nullptr) {
        cLog::Warning("Out of memory for a mesh array of %d elements", Count);
        return nullptr;
    }
    *Allocated = Count;
    return p;
}

} // namespace

BaseMesh::BaseMesh() = default;

BaseMesh::~BaseMesh() {
    FreeArrays();
    m_NVert = m_NInd = m_MaxVert = 0;
    for (int i = 0; i < 8; i++) {
        m_Textures[i] = -1;
        m_Samplers[i] = -1;
    }
    FreeBuffers();
}

// The capacities drop to 0 together with the pointers, because CountsFit and SelfCheck read them
// as the true size of the blocks.
void BaseMesh::FreeArrays() {
    delete[] m_Vertices;
    delete[] m_Indices16;
    delete[] m_Indices32;
    m_Vertices = nullptr;
    m_Indices16 = nullptr;
    m_Indices32 = nullptr;
    m_AllocVert = m_AllocInd16 = m_AllocInd32 = 0;
}

// Reads the shared flags but does not reset them; a borrowed id is only forgotten here.
void BaseMesh::FreeBuffers() {
    if (!m_SharedIB) {
        if (m_IB16 != -1) {
            cRender::FreeIndexBuffer(m_IB16);
        }
        if (m_IB32 != -1) {
            cRender::FreeIndexBuffer(m_IB32);
        }
    }
    if (!m_SharedVB && m_VB != -1) {
        cRender::FreeVertexBuffer(m_VB);
    }
    m_VB = m_IB16 = m_IB32 = -1;
}

void BaseMesh::create(int MaxVert, int MaxInd, int VertexFormatID) {
    // A second create must not strand what the first made; borrowed buffers stay with their owner.
    FreeArrays();
    FreeBuffers();
    // Cleared only after FreeBuffers has read them. Clearing them earlier would make a borrowed
    // buffer look owned and free it under its lender.
    m_SharedVB = m_SharedIB = false;
    m_VertexSize = cRender::GetVertexSize(VertexFormatID);
    m_MaxVert = MaxVert;
    m_MaxInd = MaxInd;
    if (MaxVert != 0) {
        getVertexData();
        if (m_Vertices != nullptr) {
            // Uses the allocated count, not MaxVert, so the one-element block of an empty
            // allocation is left untouched.
            memset(m_Vertices, 0xCD, static_cast<size_t>(m_AllocVert) * static_cast<size_t>(m_VertexSize));
        }
    }
    m_NInd = m_NVert = 0;
    m_VertexFormat = VertexFormatID;
    // With the shader back at -1, the next setShader looks the samplers up again even for the id
    // used before.
    m_Shader = -1;
}

uint8_t *BaseMesh::getVertexData() {
    if (m_Vertices == nullptr) {
        // Multiplied in 64 bits so that a large mesh is refused instead of wrapping to a small
        // allocation. For example, 100,000,000 vertices of 32 bytes give 3,200,000,000, which is
        // above 0x7FFFFFFF.
        const long long Bytes = static_cast<long long>(m_MaxVert) * m_VertexSize;
        if (Bytes > 0x7FFFFFFFLL) {
            cLog::Warning("Mesh vertex array of %lld bytes refused", Bytes);
            return nullptr;
        }
        int Allocated = 0;
        m_Vertices = Allocate<uint8_t>(static_cast<int>(Bytes), &Allocated);
        // Turns bytes back into whole vertices: 100 vertices of 32 bytes allocate 3200 bytes and
        // give 100. A vertex size of 0 would otherwise divide by zero.
        m_AllocVert = m_VertexSize > 0 ? Allocated / m_VertexSize : 0;
    }
    return m_Vertices;
}

uint16_t *BaseMesh::getIndices() {
    if (m_Indices16 == nullptr) {
        m_Indices16 = Allocate<uint16_t>(m_MaxInd, &m_AllocInd16);
    }
    return m_Indices16;
}

uint32_t *BaseMesh::getIndices4() {
    if (m_Indices32 == nullptr) {
        m_Indices32 = Allocate<uint32_t>(m_MaxInd, &m_AllocInd32);
    }
    return m_Indices32;
}

void BaseMesh::setTexture(int TextureID, int Stage) {
    if (StageOk(Stage)) {
        m_Textures[Stage] = TextureID;
    }
}

int BaseMesh::getTexture(int Stage) const { return StageOk(Stage) ? m_Textures[Stage] : -1; }

void BaseMesh::setShader(int ShaderID) {
    // The lookup by name runs only when the id changes, so setting the same shader again costs
    // nothing.
    if (ShaderID != m_Shader) {
        int Misses = 0;
        for (int i = 0; i < 8; i++) {
            // Misses are counted in total, not in a row. If samplers 1 and 3 are missing, 0 and 2
            // keep their ids and 4 to 7 become -1 without a lookup.
            if (Misses >= 2) {
                m_Samplers[i] = -1;
                continue;
            }
            char Name[24];
            snprintf(Name, sizeof Name, "s_Sampler%d", i);
            m_Samplers[i] = cRender::GetSamplerID(ShaderID, Name);
            if (m_Samplers[i] == -1) {
                Misses++;
            }
        }
    }
    m_Shader = ShaderID;
}

// A null array passes whatever the count, since after an upload the counts describe the buffers
// and there is no block left to overrun.
bool BaseMesh::CountsFit(const char *Who) const {
    const bool VertOk = m_NVert <= m_AllocVert || m_Vertices == nullptr;
    const bool Ind16Ok = m_NInd <= m_AllocInd16 || m_Indices16 == nullptr;
    const bool Ind32Ok = m_NInd <= m_AllocInd32 || m_Indices32 == nullptr;
    if (VertOk && Ind16Ok && Ind32Ok) {
        return true;
    }
    cLog::Warning("%s: %d vertices and %d indices exceed the arrays (%d vertices, %d indices)", Who, m_NVert, m_NInd,
                  m_AllocVert, m_AllocInd32 > m_AllocInd16 ? m_AllocInd32 : m_AllocInd16);
    return false;
}

void BaseMesh::BindShaderAndTextures() {
    cRender::SetShader(m_Shader);
    for (int i = 0; i < 8; i++) {
        if (m_Samplers[i] >= 0 && m_Textures[i] >= 0) {
            cRender::SetTexture(m_Samplers[i], m_Textures[i]);
        }
    }
}

void BaseMesh::render() {
    const bool HasIndices = m_Indices32 != nullptr || m_Indices16 != nullptr;
    // Only point lists are drawn without indices; other topologies need one of the index arrays.
    // When both exist, the 32-bit one is drawn.
    if (m_Shader == -1 || m_Vertices == nullptr || (!HasIndices && m_Topology != cTopology::PointList)) {
        return;
    }
    if (!CountsFit("Mesh draw refused")) {
        return;
    }
    BindShaderAndTextures();
    if (m_Topology == cTopology::PointList) {
        cRender::DrawArrays(m_Topology, m_Vertices, m_NVert);
    } else if (m_Indices32 != nullptr) {
        cRender::DrawIndexed(m_Topology, m_Vertices, m_NVert, m_Indices32, m_NInd, 4);
    } else {
        cRender::DrawIndexed(m_Topology, m_Vertices, m_NVert, m_Indices16, m_NInd, 2);
    }
}

void BaseMesh::SelfCheck() {
    int Errors = 0;
    const int NVert = m_NVert < m_AllocVert ? m_NVert : m_AllocVert;
    // Positions are read as three floats at the start of each vertex, hence the minimum size of 12
    // bytes. The count is cut to the allocated vertices so that a count set too high cannot read
    // past the block.
    for (int i = 0; m_Vertices != nullptr && m_VertexSize >= 12 && i < NVert; i++) {
        float p[3];
        memcpy(p, m_Vertices + static_cast<size_t>(i) * static_cast<size_t>(m_VertexSize), sizeof p);
        const float Length = comms::cVec3(p[0], p[1], p[2]).Length();
        // Written as a negated range so that NaN, which fails both comparisons, is reported as
        // well.
        if (!(Length > 0.1f && Length < 600.0f)) {
            cLog::Message("Bad vertex: ID=%d (%f,%f,%f)", i, p[0], p[1], p[2]);
            Errors++;
        }
    }
    // Goes by the index capacity, not m_NInd, so slots beyond the indices in use are tested too.
    // The cut to the allocated size matters because setMaxInd can raise m_MaxInd without growing
    // the block.
    const int N32 = m_MaxInd < m_AllocInd32 ? m_MaxInd : m_AllocInd32;
    for (int i = 0; m_Indices32 != nullptr && i < N32; i++) {
        // Compared in 64 bits, since an index such as 0xFFFFFFFF would turn negative as an int and
        // pass.
        if (static_cast<long long>(m_Indices32[i]) >= m_NVert) {
            cLog::Message("Bad index 32: pos=%d of %d Vert=%d of %d", i, m_MaxInd, static_cast<int>(m_Indices32[i]),
                          m_NVert);
            Errors++;
        }
    }
    const int N16 = m_MaxInd < m_AllocInd16 ? m_MaxInd : m_AllocInd16;
    for (int i = 0; m_Indices16 != nullptr && i < N16; i++) {
        if (static_cast<int>(m_Indices16[i]) >= m_NVert) {
            cLog::Message("Bad index 16: pos=%d of %d Vert=%d of %d", i, m_MaxInd, static_cast<int>(m_Indices16[i]),
                          m_NVert);
            Errors++;
        }
    }
    if (Errors > 0) {
        cLog::Message("%d errors found. NV=%d,NI=%d", Errors, m_NVert, m_MaxInd);
    }
}

// ---- StaticMesh

void StaticMesh::unlock() {
    // The upload sizes come from the counts, so set them before this call. On refusal the staged
    // arrays stay as they are.
    if (!CountsFit("Mesh upload refused")) {
        return;
    }
    if (m_Indices16 != nullptr) {
        if (m_IB16 != -1) {
            cRender::FreeIndexBuffer(m_IB16);
        }
        m_IB16 = m_NInd > 0 ? cRender::AddIndexBuffer(m_Indices16, m_NInd, 2) : -1;
        delete[] m_Indices16;
        m_Indices16 = nullptr;
        m_AllocInd16 = 0;
    }
    if (m_Indices32 != nullptr) {
        // A borrowed buffer stays with its owner; the upload gives the mesh its own.
        if (m_IB32 != -1 && !m_SharedIB) {
            cRender::FreeIndexBuffer(m_IB32);
        }
        m_SharedIB = false;
        m_IB32 = m_NInd > 0 ? cRender::AddIndexBuffer(m_Indices32, m_NInd, 4) : -1;
        delete[] m_Indices32;
        m_Indices32 = nullptr;
        m_AllocInd32 = 0;
    }
    if (m_Vertices != nullptr) {
        if (m_VB != -1 && !m_SharedVB) {
            cRender::FreeVertexBuffer(m_VB);
        }
        // Cleared so that the new buffer counts as the mesh's own and is freed with it.
        m_SharedVB = false;
        m_VB = m_NVert > 0 ? cRender::AddVertexBuffer(m_Vertices, m_NVert * m_VertexSize) : -1;
        delete[] m_Vertices;
        m_Vertices = nullptr;
        m_AllocVert = 0;
    }
}

bool StaticMesh::UpdateVertices(const void *Data, int NVert) {
    // Staged vertices rule out an update because the next render would upload them over it; a
    // borrowed buffer does because other meshes draw from it.
    if (Data == nullptr || NVert <= 0 || NVert != m_NVert || m_VB == -1 || m_SharedVB || m_Vertices != nullptr) {
        return false;
    }
    return cRender::UpdateVertexBuffer(m_VB, Data, NVert * m_VertexSize);
}

void StaticMesh::render() {
    if (!CountsFit("Mesh draw refused")) {
        return;
    }
    unlock();
    // With shader -1 the draw still goes ahead, leaving the shader and textures to the caller,
    // unlike BaseMesh::render.
    if (m_Shader != -1) {
        BindShaderAndTextures();
    }
    // Line lists are drawn straight from the vertices even when the mesh has an index buffer.
    if (m_Topology == cTopology::LineList || (m_IB32 == -1 && m_IB16 == -1)) {
        if (m_VB != -1) {
            cRender::SetVertexBuffer(m_VB, 0);
        }
        if (m_NVert > 0) {
            cRender::DrawArrays(m_Topology, 0, -1);
        }
        return;
    }
    if (m_VB != -1) {
        cRender::SetVertexBuffer(m_VB, 0);
    }
    if (m_IB32 != -1) {
        cRender::SetIndexBuffer(m_IB32);
    }
    if (m_IB16 != -1) {
        cRender::SetIndexBuffer(m_IB16);
    }
    if (m_NInd > 0) {
        cRender::DrawIndexed(m_Topology, 0, m_NInd);
    }
}

// The borrower must still set its own vertex count, as render draws no unindexed mesh with a count
// of 0. Vertices staged afterwards end the borrowing at the next unlock.
void StaticMesh::SetSharedVB(int BufferID) {
    if (!m_SharedVB && m_VB != -1) {
        cRender::FreeVertexBuffer(m_VB);
    }
    m_VB = BufferID;
    m_SharedVB = true;
}

// A borrowed index buffer takes the 32-bit slot; m_IB16 is not touched.
void StaticMesh::SetSharedIB(int BufferID) {
    if (!m_SharedIB && m_IB32 != -1) {
        cRender::FreeIndexBuffer(m_IB32);
    }
    m_IB32 = BufferID;
    m_SharedIB = true;
}
