// The voxel shadow map: positions through ShadowTM (object to light space, orthographic); the
// light-space depth (0.25 .. 0.75 for the fitted scene) is written packed into the four bytes of
// the colour target, which the voxel shaders unpack.

// Vertex shader
attribute vec3 Pos;
attribute vec3 Normal;
uniform mat4 ShadowTM;
varying float vDepth;

void main() {
    gl_Position = ShadowTM * vec4(Pos, 1.0);
    vDepth = gl_Position.z / gl_Position.w;
}

// Fragment shader
varying float vDepth;

void main() {
    vec4 Packed = fract(clamp(vDepth, 0.0, 0.999999) * vec4(1.0, 255.0, 65025.0, 16581375.0));
    Packed -= Packed.yzww * vec4(1.0 / 255.0, 1.0 / 255.0, 1.0 / 255.0, 0.0);
    gl_FragColor = Packed;
}
