// One icon of an icon strip on a 2D interface rectangle (viewport pixels, y down). A
// disabled icon (c_Disabled 1) is grey and half transparent; a hot one (c_Hot 1) is
// brightened. c_Alpha scales the icon's alpha.

// Vertex shader
attribute vec3 Pos;
attribute vec2 TexCoord;
uniform mat4 g_WorldMatrix;
uniform float g_ViewportInvWidth;
uniform float g_ViewportInvHeight;
varying vec2 vTexCoord;

void main() {
    vec4 p = g_WorldMatrix * vec4(Pos, 1.0);
    vec2 Pixel = p.xy / p.w;
    gl_Position = vec4(Pixel.x * 2.0 * g_ViewportInvWidth - 1.0, 1.0 - Pixel.y * 2.0 * g_ViewportInvHeight, 0.0, 1.0);
    vTexCoord = TexCoord;
}

// Fragment shader
uniform sampler2D s_Decal;
uniform float c_Disabled;
uniform float c_Hot;
uniform float c_Alpha;
varying vec2 vTexCoord;

void main() {
    vec4 c = texture2D(s_Decal, vTexCoord);
    float Grey = dot(c.rgb, vec3(0.299, 0.587, 0.114));
    c.rgb = mix(c.rgb, vec3(Grey), c_Disabled);
    c.a *= 1.0 - 0.5 * c_Disabled;
    c.rgb = mix(c.rgb, c.rgb * 0.6 + vec3(0.4), c_Hot);
    c.a *= c_Alpha;
    gl_FragColor = c;
}
