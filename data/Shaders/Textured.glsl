// World-space textured quads (billboards): the texture times c_Modulator.

// Vertex shader
attribute vec3 Pos;
attribute vec2 TexCoord;
uniform mat4 g_WorldViewProjectionMatrix;
varying vec2 vTexCoord;

void main() {
    gl_Position = g_WorldViewProjectionMatrix * vec4(Pos, 1.0);
    vTexCoord = TexCoord;
}

// Fragment shader
uniform sampler2D s_Sampler;
uniform vec4 c_Modulator;
varying vec2 vTexCoord;

void main() {
    gl_FragColor = texture2D(s_Sampler, vTexCoord) * c_Modulator;
}
