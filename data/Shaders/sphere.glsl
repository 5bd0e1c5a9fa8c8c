// The shaded sphere marker: a unit sphere moved to Sphere.xyz and scaled by Sphere.w, lit
// from the direction LDir (world space, towards the light) with a soft ambient floor.

// Vertex shader
attribute vec3 Pos;
attribute vec3 Normal;
attribute vec2 TexCoord;
uniform mat4 g_WorldViewProjectionMatrix;
uniform vec4 Sphere;
varying vec3 vNormal;

void main() {
    gl_Position = g_WorldViewProjectionMatrix * vec4(Sphere.xyz + Pos * Sphere.w, 1.0);
    vNormal = Normal;
}

// Fragment shader
uniform vec4 Color;
uniform vec3 LDir;
varying vec3 vNormal;

void main() {
    float d = max(dot(normalize(vNormal), normalize(LDir)), 0.0);
    gl_FragColor = vec4(Color.rgb * (0.35 + 0.65 * d), Color.a);
}
