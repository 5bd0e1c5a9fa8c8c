// A voxel surface's normal picture drawn on the screen: stage 0 holds normals packed as
// 0.5 + 0.5 * n in camera axes (x right, y up, z toward the viewer), shown as grey lit by the
// mesh's light; alpha 0 where no surface was drawn. Positions are viewport pixels (x right,
// y down) through the world matrix.

// Vertex shader
attribute vec3 Pos;
attribute vec4 Color;
attribute vec2 TexCoord0;
uniform mat4 g_WorldMatrix;
uniform float g_ViewportInvWidth;
uniform float g_ViewportInvHeight;
varying vec4 vColor;
varying vec2 vTexCoord;

void main() {
    vec4 p = g_WorldMatrix * vec4(Pos, 1.0);
    vec2 Pixel = p.xy / p.w;
    gl_Position = vec4(Pixel.x * 2.0 * g_ViewportInvWidth - 1.0, 1.0 - Pixel.y * 2.0 * g_ViewportInvHeight, 0.0, 1.0);
    vColor = Color;
    vTexCoord = TexCoord0;
}

// Fragment shader
uniform sampler2D s_Sampler0;
uniform vec3 LDirScreen;
uniform float LDiffuse;
uniform float LAmbient;
varying vec4 vColor;
varying vec2 vTexCoord;

void main() {
    vec4 Packed = texture2D(s_Sampler0, vTexCoord);
    vec3 N = Packed.xyz * 2.0 - 1.0;
    N = length(N) > 0.01 ? normalize(N) : vec3(0.0, 0.0, 1.0);
    // LDirScreen points toward the light with z along the view: turn z toward the viewer.
    vec3 L = length(LDirScreen) > 0.0 ? normalize(LDirScreen * vec3(1.0, 1.0, -1.0)) : vec3(0.0, 0.0, 1.0);
    float Shade = LAmbient + max(dot(N, L), 0.0) * LDiffuse;
    gl_FragColor = vec4(vec3(0.8 * Shade), Packed.w) * vColor;
}
