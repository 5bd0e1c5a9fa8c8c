// The voxel depth pre-pass for a perspective viewer: the window depth of every voxel surface into
// the colour target, which voxel shaders read through DepthSampler.

// Vertex shader
attribute vec3 Pos;
attribute vec3 Normal;
uniform mat4 g_WorldViewProjectionMatrix;

void main() {
    gl_Position = g_WorldViewProjectionMatrix * vec4(Pos, 1.0);
}

// Fragment shader
void main() {
    gl_FragColor = vec4(gl_FragCoord.z, gl_FragCoord.z, gl_FragCoord.z, 1.0);
}
