#version 440
// A rounded rectangle's soft shadow from its distance field: full inside the shape, easing out
// to nothing `reach` pixels beyond its edge. One pass, no blur.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
  mat4 qt_Matrix;
  float qt_Opacity;
  float width;
  float height;
  vec2 shape;
  float corner;
  float reach;
  vec4 color;
};

float roundedBoxDistance(vec2 p, vec2 halfSize, float radius) {
  vec2 q = abs(p) - halfSize + radius;
  return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - radius;
}

void main() {
  vec2 p = (qt_TexCoord0 - 0.5) * vec2(width, height);
  float d = roundedBoxDistance(p, shape * 0.5, corner);
  float fade = 1.0 - smoothstep(0.0, 1.0, clamp(d / reach, 0.0, 1.0));
  fragColor = color * (fade * fade * qt_Opacity);
}
