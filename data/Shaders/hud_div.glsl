// The average of the offline render's accumulation target: the colour of s_Texture times
// MulFactor (the lightness over the step count) and its alpha times MulFactorAlpha, for a
// premultiplied-over blend onto the background. Positions are viewport pixels (x right,
// y down) through the world matrix.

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
uniform float MulFactor;
uniform float MulFactorAlpha;
varying vec2 vTexCoord;

void main() {
    vec4 t = texture2D(s_Texture, vTexCoord);
    gl_FragColor = vec4(t.rgb * MulFactor, t.a * MulFactorAlpha);
}
