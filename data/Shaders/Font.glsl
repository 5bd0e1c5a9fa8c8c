// Bitmap-font text: glyph quads in viewport pixels (x right, y down) through the world
// matrix, the vertex colour taking its coverage from the glyph texture's alpha (the glyph
// texture is white).

// Vertex shader
attribute vec3 Pos;
attribute vec4 Color;
attribute vec2 TexCoord;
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
    vTexCoord = TexCoord;
}

// Fragment shader
uniform sampler2D s_Glyphs;
varying vec4 vColor;
varying vec2 vTexCoord;

void main() {
    gl_FragColor = vec4(vColor.rgb, vColor.a * texture2D(s_Glyphs, vTexCoord).a);
}
