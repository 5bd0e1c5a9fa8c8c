// The triangulation display of a voxel object as a chess board of the colour and its half,
// under the main light. "Color" arrives scaled by 1 / (255 x 1020) (setShColor), which is
// multiplied back here; the squares are Period object units wide (8 when unset).

// Vertex shader
attribute vec3 Pos;
attribute vec3 Normal;
uniform mat4 g_WorldViewProjectionMatrix;
varying vec3 vPos;
varying vec3 vNormal;
varying vec3 vClipNormal;

void main() {
    gl_Position = g_WorldViewProjectionMatrix * vec4(Pos, 1.0);
    vPos = Pos;
    vNormal = Normal;
    vClipNormal = (g_WorldViewProjectionMatrix * vec4(Normal, 0.0)).xyz;
}

// Fragment shader
uniform vec4 Color;
uniform vec3 LDir;
uniform float LAmbient;
uniform float Period;
varying vec3 vPos;
varying vec3 vNormal;
varying vec3 vClipNormal;

void main() {
    vec3 Base = clamp(Color.xyz * (255.0 * 1020.0) / 255.0, 0.0, 1.0);
    vec3 N = length(vNormal) > 0.0 ? normalize(vNormal) : vec3(0.0, 0.0, 1.0);
    float Light;
    if (length(LDir) > 0.0) {
        Light = max(dot(N, normalize(LDir)), 0.0) + LAmbient;
    } else {
        Light = length(vClipNormal) > 0.0 ? 0.2 + 0.7 * abs(normalize(vClipNormal).z) : 0.2;
    }
    vec3 Cell = floor(vPos / (Period > 0.0 ? Period : 8.0));
    float Odd = mod(Cell.x + Cell.y + Cell.z, 2.0);
    gl_FragColor = vec4(Base * Light * (1.0 - 0.5 * Odd), 1.0);
}
