// Preview meshes of interchange meshes before they become voxels: lit grey by a head light, the
// polygons of "_negative" objects (TexCoord0.x = 1) tinted red.

// Vertex shader
attribute vec3 Pos;
attribute vec3 Normal;
attribute vec2 TexCoord0;
uniform mat4 g_WorldViewProjectionMatrix;
varying vec3 vNormal;
varying float vNegative;

void main() {
    gl_Position = g_WorldViewProjectionMatrix * vec4(Pos, 1.0);
    vNormal = (g_WorldViewProjectionMatrix * vec4(Normal, 0.0)).xyz;
    vNegative = TexCoord0.x;
}

// Fragment shader
varying vec3 vNormal;
varying float vNegative;

void main() {
    float Lit = 0.35 + 0.65 * abs(normalize(vNormal + vec3(0.0, 0.0, 0.0001)).z);
    vec3 Base = mix(vec3(0.75), vec3(0.85, 0.3, 0.3), clamp(vNegative, 0.0, 1.0));
    gl_FragColor = vec4(Base * Lit, 1.0);
}
