// The fill's live preview over the visible surface: stage 0 holds the new colour of every
// screen pixel, stage 1 its normal encoded as 127 * n + 128 (128, 128, 128 where nothing
// tilts it). Shaded with the mesh's light; where no surface was grabbed the colour's alpha
// is 0 and nothing shows. Positions are viewport pixels (x right, y down).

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
uniform sampler2D s_Sampler1;
uniform vec3 LDirScreen;
uniform float LDiffuse;
uniform float LAmbient;
varying vec4 vColor;
varying vec2 vTexCoord;

void main() {
    vec4 Color = texture2D(s_Sampler0, vTexCoord);
    vec3 Offset = (texture2D(s_Sampler1, vTexCoord).xyz * 255.0 - 128.0) / 127.0;
    // The encoded normal tilts the view's normal; untilted it faces the viewer.
    vec3 N = normalize(vec3(Offset.xy, 1.0));
    vec3 L = length(LDirScreen) > 0.0 ? normalize(LDirScreen * vec3(1.0, 1.0, -1.0)) : vec3(0.0, 0.0, 1.0);
    float Shade = LAmbient + max(dot(N, L), 0.0) * LDiffuse;
    gl_FragColor = vec4(Color.xyz * Shade, Color.w) * vColor;
}
