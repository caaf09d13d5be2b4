/*
 * Holds the GLSL text for lit meshes, the sky, 2D overlays and a full-screen copy as raw strings,
 * which the program must complete and compile. The mesh and sky shaders compute in linear light
 * and convert to sRGB in their last line, so a target that encodes on write would brighten the
 * result twice. The stretch and overlay shaders therefore work on values that are already encoded.
 * Paired stages are linked by the names and types of their varyings, so a change to an output in
 * one string needs the same change in its partner.
 */
#pragma once
// GLSL sources shared by GL 3.3 core and GLES 3.0: the back end prepends the
// version line (and precision statements on GLES) and the variant defines.
namespace eng::render_internal {

// SKINNED is tested first, so it wins over INSTANCED, and it ignores uModel: the bone matrices
// must already lead to world space. Each bone is one row of uBoneTex, its four texels being the
// matrix columns, and adding 0.5 before truncation keeps an index that arrives as 2.9999 on row 3.
// The four weights must sum to 1, since vWorld takes world.xyz without dividing by w. Normals
// leave here unnormalised; the fragment stage normalises them. The instance matrices fill
// locations 8 to 14, within the 16 attributes that GL guarantees.
inline const char* kMainVS = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUV;
layout(location = 3) in vec4 aColor;
layout(location = 4) in vec4 aBones;
layout(location = 5) in vec4 aWeights;
// The base and emission colours come as attributes: constant for a plain draw,
// per vertex in a static batch merging several colours, per instance in an
// instanced draw. The base colour rides with the vertex colour (one varying
// fewer for the rasteriser to set up per triangle); the emission is flat.
layout(location = 6) in vec4 aBaseColor;  // linear rgb, alpha
layout(location = 7) in vec3 aEmission;   // linear
#ifdef INSTANCED
layout(location = 8) in mat4 aModel;       // locations 8 to 11
layout(location = 12) in mat3 aNormalMat;  // locations 12 to 14
#endif
uniform mat4 uModel;
uniform mat3 uNormalMat;
uniform mat4 uViewProj;
uniform vec4 uTexST;
#ifdef SKINNED
uniform sampler2D uBoneTex;
mat4 Bone(float i) {
  int b = int(i + 0.5);
  return mat4(texelFetch(uBoneTex, ivec2(0, b), 0), texelFetch(uBoneTex, ivec2(1, b), 0),
              texelFetch(uBoneTex, ivec2(2, b), 0), texelFetch(uBoneTex, ivec2(3, b), 0));
}
#endif
out vec3 vWorld;
out vec3 vNormal;
out vec2 vUV;
out vec4 vColor;             // vertex colour times base colour, linear
flat out vec3 vEmission;
vec3 ToLinear(vec3 c) {
  return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(vec3(0.04045), c));
}
void main() {
#ifdef SKINNED
  mat4 s = Bone(aBones.x) * aWeights.x + Bone(aBones.y) * aWeights.y +
           Bone(aBones.z) * aWeights.z + Bone(aBones.w) * aWeights.w;
  vec4 world = s * vec4(aPos, 1.0);
  vNormal = mat3(s) * aNormal;
#elif defined(INSTANCED)
  vec4 world = aModel * vec4(aPos, 1.0);
  vNormal = aNormalMat * aNormal;
#else
  vec4 world = uModel * vec4(aPos, 1.0);
  vNormal = uNormalMat * aNormal;
#endif
  vEmission = aEmission;
  vWorld = world.xyz;
  vUV = aUV * uTexST.xy + uTexST.zw;
  vColor = vec4(ToLinear(aColor.rgb), aColor.a) * aBaseColor;
  gl_Position = uViewProj * world;
}
)";

// The cutoff test comes before the DEPTH_ONLY branch, so cut-out holes are missing from the depth
// pass too. SunShadow runs only where ndl is above 0; its normal offset grows from one times
// uShadow.w facing the sun to nearly three times at grazing light, and points outside the map
// count as lit. With a shadow distance of 50 the fade begins at 40. Point lights add unshadowed
// diffuse light only, reaching zero at their range: at 2 m with range 4, f is 0.9375 and att about
// 0.18. Fog from 10 to 50 keeps 0.75 of the surface colour at distance 20.
inline const char* kMainFS = R"(
in vec3 vWorld;
in vec3 vNormal;
in vec2 vUV;
in vec4 vColor;              // vertex colour times base colour, linear
flat in vec3 vEmission;      // linear
out vec4 fragColor;
uniform sampler2D uBaseMap;
uniform float uCutoff;       // < 0: no clipping
uniform float uSmoothness;
uniform int uReceiveShadows;
uniform int uTransparent;
uniform vec3 uCamPos;
uniform vec3 uSunDir;        // towards the sun
uniform vec3 uSunColor;      // linear radiance
uniform vec3 uAmbSky;
uniform vec3 uAmbEquator;
uniform vec3 uAmbGround;
uniform int uPointCount;
uniform vec4 uPointPos[8];   // xyz, range
uniform vec3 uPointColor[8]; // linear colour * intensity
uniform vec4 uFog;           // start, end, on, -
uniform vec3 uFogColor;      // linear
#ifndef DEPTH_ONLY
uniform highp sampler2DShadow uShadowMap;
#endif
uniform mat4 uShadowVP;
uniform vec4 uShadow;        // on, strength, 1 / map size, normal offset (m)
uniform vec4 uShadowSphere;  // camera position, shadow distance: shadows fade out towards it
vec3 ToSrgb(vec3 c) {
  c = clamp(c, 0.0, 1.0);
  return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
}
#ifndef DEPTH_ONLY
float SunShadow(vec3 world, vec3 n, float ndl) {
  if (uShadow.x < 0.5 || uReceiveShadows == 0) return 1.0;
  // Offset along the normal (more at grazing light) so surfaces do not shadow
  // themselves, without pushing the shadow away from its caster.
  vec3 p = world + n * uShadow.w * (1.0 + 2.0 * (1.0 - ndl));
  vec4 s = uShadowVP * vec4(p, 1.0);
  vec3 c = s.xyz / s.w * 0.5 + 0.5;
  if (c.x <= 0.0 || c.x >= 1.0 || c.y <= 0.0 || c.y >= 1.0 || c.z >= 1.0) return 1.0;
  float t = uShadow.z;
  float sum = 0.0;
  // 3 x 3 taps of the hardware-filtered comparison: soft, even edges.
  for (int y = -1; y <= 1; ++y)
    for (int x = -1; x <= 1; ++x)
      sum += texture(uShadowMap, vec3(c.xy + vec2(float(x), float(y)) * t, c.z));
  float lit = sum / 9.0;
  // Fade out towards the shadow distance from the camera.
  float d = length(world - uShadowSphere.xyz) / uShadowSphere.w;
  lit = mix(lit, 1.0, smoothstep(0.8, 1.0, d));
  return mix(1.0, lit, uShadow.y);
}
#endif
#if !defined(DEPTH_ONLY) && !defined(SKINNED)
// A slow, faint variation over the world's metres, 0..1: textures repeat every
// metre or few, and a wall or a stretch of ground drifting a little in tone
// and sheen keeps the repeat from reading as a grid. Two lookups of a small
// tiling value-noise map (8 cells across, one pattern in red, another in
// green) at unrelated scales, cells of 7 m and 2.3 m, on a projection skewed by
// height so walls vary upwards too: two texture reads a fragment.
uniform sampler2D uVariationMap;
float WorldVariation(vec3 w) {
  vec2 q = vec2(w.x + 0.6 * w.y, w.z - 0.4 * w.y);
  return texture(uVariationMap, q * (1.0 / 56.0)).r * 0.6 + texture(uVariationMap, q * (1.0 / 18.4) + 0.37).g * 0.4;
}
#endif
void main() {
  vec4 base = texture(uBaseMap, vUV) * vColor;
  if (base.a < uCutoff) discard;
#ifdef DEPTH_ONLY
  fragColor = vec4(1.0);
#else
  float smoothness = uSmoothness;
#ifndef SKINNED
  float wv = WorldVariation(vWorld);
  base.rgb *= mix(vec3(0.92, 0.93, 0.95), vec3(1.05, 1.04, 1.02), wv);
  smoothness *= 0.7 + 0.6 * wv;
#endif
  vec3 n = normalize(vNormal);
  if (!gl_FrontFacing) n = -n;
  vec3 v = normalize(uCamPos - vWorld);
  vec3 amb = n.y >= 0.0 ? mix(uAmbEquator, uAmbSky, n.y) : mix(uAmbEquator, uAmbGround, -n.y);
  float ndl = max(dot(n, uSunDir), 0.0);
  float sh = ndl > 0.0 ? SunShadow(vWorld, n, ndl) : 1.0;
  vec3 h = normalize(uSunDir + v);
  float power = exp2(2.0 + 9.0 * smoothness);
  float shine = pow(max(dot(n, h), 0.0), power) * smoothness * 0.35 * (power + 8.0) / 25.0;
  vec3 light = amb + uSunColor * ndl * sh;
  vec3 specular = uSunColor * shine * ndl * sh;
  for (int i = 0; i < 8; ++i) {
    if (i >= uPointCount) break;
    vec3 d = uPointPos[i].xyz - vWorld;
    float dist2 = dot(d, d);
    float r = uPointPos[i].w;
    float f = clamp(1.0 - (dist2 * dist2) / (r * r * r * r), 0.0, 1.0);
    float att = f * f / (1.0 + dist2);
    vec3 l = d * inversesqrt(max(dist2, 1e-6));
    light += uPointColor[i] * att * max(dot(n, l), 0.0);
  }
  vec3 col = base.rgb * light + specular + vEmission;
  if (uFog.z > 0.5) {
    float dist = length(vWorld - uCamPos);
    float f = clamp((uFog.y - dist) / max(uFog.y - uFog.x, 1e-3), 0.0, 1.0);
    col = mix(uFogColor, col, f);
  }
  fragColor = vec4(ToSrgb(col), uTransparent != 0 ? base.a : 1.0);
#endif
}
)";

// Builds one oversized triangle from gl_VertexID alone: vertices 0, 1 and 2 land on (-1,-1),
// (3,-1) and (-1,3), covering the screen without a vertex buffer or a diagonal seam. Setting z
// equal to w puts it at depth 1, the far plane, so when it is depth-tested against a buffer
// cleared to 1 the comparison must accept equality.
inline const char* kSkyVS = R"(
out vec2 vNdc;
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
  vNdc = p;
  gl_Position = vec4(p, 1.0, 1.0);
}
)";

// Unprojects the pixel on the far plane and subtracts the camera position to get the view
// direction, so uInvViewProj and uCamPos must belong to the same camera. The SKY_ names are not
// declared in this string and have to be defined ahead of it. Clamping the cosine with max keeps
// pow away from negative bases, where GLSL leaves it undefined. The haze is mixed in last, so it
// also veils the sun's disc when that is low; at d.y = 0 its share is exactly SKY_HAZE.
inline const char* kSkyFS = R"(
in vec2 vNdc;
out vec4 fragColor;
uniform mat4 uInvViewProj;
uniform vec3 uCamPos;
uniform vec3 uZenith;
uniform vec3 uHorizon;
uniform vec3 uGround;
uniform vec3 uSunDir;      // towards the sun
uniform vec3 uSunColor;
uniform float uSunCos;     // cosine of the disc's angular radius
uniform vec4 uFog;
uniform vec3 uFogColor;
vec3 ToSrgb(vec3 c) {
  c = clamp(c, 0.0, 1.0);
  return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
}
void main() {
  vec4 w = uInvViewProj * vec4(vNdc, 1.0, 1.0);
  vec3 d = normalize(w.xyz / w.w - uCamPos);
  vec3 col;
  // The sky's formula and numbers are those of render/sky.h (SKY_*).
  if (d.y >= 0.0) col = mix(uHorizon, uZenith, pow(d.y, SKY_UP_POWER));
  else col = mix(uHorizon, uGround, pow(min(-d.y * SKY_DOWN_SCALE, 1.0), SKY_DOWN_POWER));
  float c = dot(d, uSunDir);
  // A soft glow around the sun and the disc itself.
  col += uSunColor * (pow(max(c, 0.0), SKY_GLOW_TIGHT_POWER) * SKY_GLOW_TIGHT +
                      pow(max(c, 0.0), SKY_GLOW_WIDE_POWER) * SKY_GLOW_WIDE);
  col = mix(col, vec3(1.0, 0.98, 0.92) * 1.6, smoothstep(uSunCos - 0.00004, uSunCos + 0.00004, c));
  // The haze over the horizon is the fog's colour.
  if (uFog.z > 0.5) col = mix(col, uFogColor, exp(-abs(d.y) * SKY_HAZE_FALLOFF) * SKY_HAZE);
  fragColor = vec4(ToSrgb(col), 1.0);
}
)";

// Positions are in the units of uScreen with the origin at the top left and y pointing down, hence
// the flipped sign for y. On an 800 by 600 screen, (0,0) maps to (-1,1), (400,300) to the centre
// and (800,600) to (1,-1).
inline const char* kOverlayVS = R"(
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUV;
layout(location = 2) in vec4 aColor;
uniform vec2 uScreen;
out vec2 vUV;
out vec4 vColor;
void main() {
  vUV = aUV;
  vColor = aColor;
  gl_Position = vec4(aPos.x / uScreen.x * 2.0 - 1.0, 1.0 - aPos.y / uScreen.y * 2.0, 0.0, 1.0);
}
)";

// Coverage is expanded before the encoding step, which leaves its white unchanged. The vertex
// colour multiplies after encoding, so it acts as an sRGB value, unlike the linear colours of the
// mesh shader. Colour is not multiplied by alpha here, so coverage textures need straight-alpha
// blending.
inline const char* kOverlayFS = R"(
in vec2 vUV;
in vec4 vColor;
out vec4 fragColor;
uniform sampler2D uTex;
uniform int uEncode;   // the texture was linearised by sampling: encode it back
uniform int uCoverage; // a one-channel texture: red is the coverage of white
vec3 ToSrgb(vec3 c) {
  c = clamp(c, 0.0, 1.0);
  return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
}
void main() {
  vec4 t = texture(uTex, vUV);
  if (uCoverage != 0) t = vec4(1.0, 1.0, 1.0, t.r);
  if (uEncode != 0) t.rgb = ToSrgb(t.rgb);
  fragColor = t * vColor;
}
)";

// The 3D frame drawn smaller, stretched over the whole screen: one triangle
// past the screen's corners, filtered linearly, its pixels copied as they are.
inline const char* kStretchVS = R"(
out vec2 vUV;
void main() {
  vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
  vUV = p * 0.5 + 0.5;
  gl_Position = vec4(p, 0.0, 1.0);
}
)";

// A triangle with two slanted edges across the viewport (for telling whether
// a framebuffer really multisamples), drawn with the stretch program's
// fragment shader.
inline const char* kSlantVS = R"(
out vec2 vUV;
void main() {
  vec2 p = vec2(gl_VertexID == 1 ? 1.0 : -1.0, gl_VertexID == 2 ? 1.0 : (gl_VertexID == 1 ? -0.25 : -1.0));
  vUV = vec2(0.5);
  gl_Position = vec4(p, 0.0, 1.0);
}
)";

// Also serves the slanted triangle, whose vUV is 0.5 at every vertex: all its fragments read the
// same point of uTex, so only edge coverage can vary the result. Adding an sRGB conversion here
// would encode the finished frame a second time.
inline const char* kStretchFS = R"(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uTex;
void main() { fragColor = texture(uTex, vUV); }
)";

}  // namespace eng::render_internal
