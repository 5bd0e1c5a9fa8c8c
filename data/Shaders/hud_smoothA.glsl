// One step of the offline render added into the accumulation target: the texel of s_Texture
// times MulF (1/255 for a 16-bit integer target, so that 255 steps fit), the vertex colour
// ignored. Positions are viewport pixels (x right, y down) through the world matrix.

// Vertex shader
attribute vec3 Pos;
attribute vec4 Color;
attribute vec2 TexCoord0;
uniform mat4 g_WorldMatrix;
uniform float g_ViewportInvWidth;
uniform float g_ViewportInvHeight;
varying vec2 vTexCoord;

void main() {
    vec4 p = g_WorldMatrix * vec4(Pos, 1.0);
    vec2 Pixel = p.xy / p.w;
    gl_Position = vec4(Pixel.x * 2.0 * g_ViewportInvWidth - 1.0, 1.0 - Pixel.y * 2.0 * g_ViewportInvHeight, 0.0, 1.0);
    vTexCoord = TexCoord0;
}

// Fragment shader
uniform sampler2D s_Texture;
uniform float MulF;
varying vec2 vTexCoord;

void main() {
    gl_FragColor = texture2D(s_Texture, vTexCoord) * MulF;
}
