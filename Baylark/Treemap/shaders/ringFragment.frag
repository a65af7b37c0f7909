#version 440
layout(location = 0) in vec2 local;
layout(location = 1) in vec2 mapPoint;
layout(location = 2) flat in vec4 vColor;
layout(location = 3) flat in vec4 vStyle;
layout(location = 4) flat in vec2 halfSize;

layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
  mat4 qt_Matrix;
  float qt_Opacity;
  vec4 frame;
};

float roundedBox(vec2 p, vec2 half_, float radius) {
  vec2 q = abs(p) - half_ + radius;
  return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - radius;
}

float mapCoverage(float px) {
  vec2 half_ = frame.xy * 0.5;
  float d = roundedBox(mapPoint - half_, half_, min(16.0, min(half_.x, half_.y)));
  return clamp(0.5 - d * px, 0.0, 1.0);
}

// A stroke of the ring width along the inside of the cell's rounded edge.
void main() {
  float px = frame.z;
  float width = min(vStyle.y, min(halfSize.x, halfSize.y));
  float radius = min(vStyle.x, min(halfSize.x, halfSize.y));
  float outer = roundedBox(local, halfSize, radius);
  float inner = roundedBox(local, halfSize - width, max(radius - width, 0.0));
  float coverage = clamp(0.5 - outer * px, 0.0, 1.0) * clamp(0.5 + inner * px, 0.0, 1.0) *
                   mapCoverage(px);
  float alpha = vColor.a * coverage * qt_Opacity;
  fragColor = vec4(vColor.rgb * alpha, alpha);
}
