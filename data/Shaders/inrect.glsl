// The colour picker's shapes: positions are unit coordinates of the picker's rectangle (x
// right, y down, 0..1), mapped between the clip-space corners LT (left top) and RB (right
// bottom); the vertex colours are modulated by the kind's background texture.

// Vertex shader
attribute vec3 Pos;
attribute vec4 Color;
attribute vec2 TexCoord0;
uniform vec4 LT;
uniform vec4 RB;
varying vec4 vColor;
varying vec2 vTexCoord;

void main() {
    gl_Position = vec4(mix(LT.x, RB.x, Pos.x), mix(LT.y, RB.y, Pos.y), 0.0, 1.0);
    vColor = Color;
    vTexCoord = Pos.xy;
}

// Fragment shader
uniform sampler2D s_Texture;
varying vec4 vColor;
varying vec2 vTexCoord;

void main() {
    gl_FragColor = vColor * texture2D(s_Texture, vTexCoord);
}
