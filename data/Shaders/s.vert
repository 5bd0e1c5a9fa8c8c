#define saturate(x) clamp(x, 0.0, 1.0)
#define lerp mix
#define VIEW_ALL
#define SHADOW
attribute vec3 Pos;
attribute vec2 TexCoord;
attribute vec4 N;
uniform mat4 g_WorldViewProjectionMatrix;
uniform mat4 ShadowTM;
uniform float depK1;
uniform float depK2;
varying vec3 vNormal;
varying vec2 vTexCoord;
varying vec4 vScreen;
varying vec4 vShadow;

void main() {
    gl_Position = g_WorldViewProjectionMatrix * vec4(Pos, 1.0);
    // Bytes hold 127 * n + 128.
    vNormal = (N.xyz * 255.0 - 128.0) / 127.0;
    vTexCoord = TexCoord;
    vScreen = vec4(gl_Position.xy, gl_Position.w * depK2 + depK1, 1.0);
#ifdef SHADOW
    vShadow = ShadowTM * vec4(Pos, 1.0);
#else
    vShadow = vec4(0.0);
#endif
}

