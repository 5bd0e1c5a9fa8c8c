// Voxel surface display meshes: a grey surface lit by a head light, position and normal only.

// Vertex shader
attribute vec3 Pos;
attribute vec3 Normal;
uniform mat4 g_WorldViewProjectionMatrix;
varying vec3 vNormal;

void main() {
    gl_Position = g_WorldViewProjectionMatrix * vec4(Pos, 1.0);
    // The normal's direction in clip space is enough for a light along the view axis.
    vNormal = (g_WorldViewProjectionMatrix * vec4(Normal, 0.0)).xyz;
}

// Fragment shader
varying vec3 vNormal;

void main() {
    float l = length(vNormal) > 0.0 ? abs(normalize(vNormal).z) : 0.0;
    gl_FragColor = vec4(vec3(0.2 + 0.7 * l), 1.0);
}
