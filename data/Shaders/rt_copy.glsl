// Copies texels of an upload image into a render target unchanged: the texture s_Texture at
// TexCoord0 times the vertex colour (white for a copy), alpha included. Drawn with blending off
// and a nearest-point sampler, so each target pixel receives exactly one source texel. With
// SCREEN_SPACE the positions are viewport pixels (x right, y down) through the world matrix.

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
uniform sampler2D s_Texture;
varying vec4 vColor;
varying vec2 vTexCoord;

void main() {
    gl_FragColor = vColor * texture2D(s_Texture, vTexCoord);
}
