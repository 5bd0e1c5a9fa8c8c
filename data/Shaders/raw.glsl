// A flat colour under the main light: the primitive previews, the curve and preset meshes of
// the voxel room and the triangulation display of a voxel object. "Color" is the colour's
// bytes over 255 with its alpha (a faint and a solid pass), except from the triangulation
// display, which scales red, green and blue by 1 / (255 x 1020) and sends alpha 1: no byte
// over 255 is that small but zero, so such a colour is multiplied back here.

// Vertex shader
attribute vec3 Pos;
attribute vec3 Normal;
uniform mat4 g_WorldViewProjectionMatrix;
varying vec3 vNormal;
varying vec3 vClipNormal;

void main() {
    gl_Position = g_WorldViewProjectionMatrix * vec4(Pos, 1.0);
    vNormal = Normal;
    vClipNormal = (g_WorldViewProjectionMatrix * vec4(Normal, 0.0)).xyz;
}

// Fragment shader
uniform vec4 Color;
uniform vec3 LDir;
uniform float LAmbient;
varying vec3 vNormal;
varying vec3 vClipNormal;

void main() {
    float Largest = max(Color.x, max(Color.y, Color.z));
    vec3 Base = clamp(Largest < 0.5 / 255.0 ? Color.xyz * 1020.0 : Color.xyz, 0.0, 1.0);
    vec3 N = length(vNormal) > 0.0 ? normalize(vNormal) : vec3(0.0, 0.0, 1.0);
    float Light;
    if (length(LDir) > 0.0) {
        Light = max(dot(N, normalize(LDir)), 0.0) + LAmbient;
    } else {
        Light = length(vClipNormal) > 0.0 ? 0.2 + 0.7 * abs(normalize(vClipNormal).z) : 0.2;
    }
    gl_FragColor = vec4(Base * Light, Color.w);
}
