// The shadow map pass of the paint mesh over position, normal and texture coordinates: the
// depth seen from the light.

// Vertex shader
attribute vec3 Pos;
uniform mat4 g_WorldViewProjectionMatrix;
varying float vDepth;

void main() {
    gl_Position = g_WorldViewProjectionMatrix * vec4(Pos, 1.0);
    vDepth = gl_Position.z / max(gl_Position.w, 0.0001) * 0.5 + 0.5;
}

// Fragment shader
varying float vDepth;

void main() {
    gl_FragColor = vec4(vDepth, vDepth, vDepth, 1.0);
}
