// The clustered mesh's faces in the viewport: the checker texture s_Sampler0 repeated
// TileFactor times over the unit UV square, times the vertex colour (the island's colour and
// opacity), lit from LDir (towards the light) on the packed face normal in Specular (127 c + 128
// per byte), both sides alike. The normal is the face's at every corner, so the light is
// reckoned per vertex. Transform places the mirror copy (row vectors, as every matrix here);
// Opc scales its opacity (0, never set, counts as 1). Requested with WORLD_SPACE: positions are
// world points.

// Vertex shader
attribute vec3 Pos;
attribute vec2 TexCoord;
attribute vec4 Color;
attribute vec4 Specular;
uniform mat4 g_WorldViewProjectionMatrix;
uniform mat4 Transform;
uniform float TileFactor;
uniform vec3 LDir;
uniform float LAmbient;
varying vec4 vColor;
varying vec2 vTexCoord;

void main() {
    gl_Position = g_WorldViewProjectionMatrix * (Transform * vec4(Pos, 1.0));
    vec3 N = (Transform * vec4(Specular.xyz * (255.0 / 127.0) - 128.0 / 127.0, 0.0)).xyz;
    N = length(N) > 0.0 ? normalize(N) : vec3(0.0, 0.0, 1.0);
    float Light = length(LDir) > 0.0 ? clamp(0.35 + 0.65 * abs(dot(N, normalize(LDir))) + LAmbient, 0.0, 1.0) : 1.0;
    vColor = vec4(Color.rgb * Light, Color.a);
    vTexCoord = TexCoord * TileFactor;
}

// Fragment shader
uniform sampler2D s_Sampler0;
uniform float Opc;
varying vec4 vColor;
varying vec2 vTexCoord;

void main() {
    vec4 c = vColor * texture2D(s_Sampler0, vTexCoord);
    gl_FragColor = vec4(c.rgb, c.a * (Opc > 0.0 ? Opc : 1.0));
}
