// Icons of the on-screen display: the vertex colour times the texture s_Texture at
// TexCoord0, with clear texels left out entirely so that icons drawn over one another keep
// their edges. With SCREEN_SPACE the positions are viewport pixels (x right, y down) through
// the world matrix, as in the 2D interface; with WORLD_SPACE they are world points.

// Vertex shader
attribute vec3 Pos;
attribute vec4 Color;
attribute vec2 TexCoord0;
#ifdef WORLD_SPACE
uniform mat4 g_WorldViewProjectionMatrix;
#else
uniform mat4 g_WorldMatrix;
uniform float g_ViewportInvWidth;
uniform float g_ViewportInvHeight;
#endif
varying vec4 vColor;
varying vec2 vTexCoord;

void main() {
#ifdef WORLD_SPACE
    gl_Position = g_WorldViewProjectionMatrix * vec4(Pos, 1.0);
#else
    vec4 p = g_WorldMatrix * vec4(Pos, 1.0);
    vec2 Pixel = p.xy / p.w;
    gl_Position = vec4(Pixel.x * 2.0 * g_ViewportInvWidth - 1.0, 1.0 - Pixel.y * 2.0 * g_ViewportInvHeight, 0.0, 1.0);
#endif
    vColor = Color;
    vTexCoord = TexCoord0;
}

// Fragment shader
uniform sampler2D s_Texture;
varying vec4 vColor;
varying vec2 vTexCoord;

void main() {
    vec4 c = vColor * texture2D(s_Texture, vTexCoord);
    if (c.a <= 0.0) {
        discard;
    }
    gl_FragColor = c;
}
