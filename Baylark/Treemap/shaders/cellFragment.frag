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

// Signed distance to a rounded box centred at the origin; negative inside.
float roundedBox(vec2 p, vec2 half_, float radius) {
  vec2 q = abs(p) - half_ + radius;
  return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - radius;
}

// The map itself is clipped to a rounded rectangle of 16 points.
float mapCoverage(float px) {
  vec2 half_ = frame.xy * 0.5;
  float d = roundedBox(mapPoint - half_, half_, min(16.0, min(half_.x, half_.y)));
  return clamp(0.5 - d * px, 0.0, 1.0);
}

void main() {
  float px = frame.z;
  float radius = min(vStyle.x, min(halfSize.x, halfSize.y));
  float d = roundedBox(local, halfSize, radius);
  float coverage = clamp(0.5 - d * px, 0.0, 1.0) * mapCoverage(px);

  vec3 rgb = vColor.rgb;
  // A one-and-a-half pixel rim: leaf cells (edge weight 1.2) get a light edge, container
  // frames a slightly deeper one; the inside keeps the shaded colour exactly.
  float rim = 1.0 - clamp((-d * px - 0.5) / 1.5, 0.0, 1.0);
  rgb = mix(rgb, vec3(1.0), rim * (vStyle.y - 1.0) * 0.5);
  rgb = mix(rgb, rgb * 0.88, rim * vStyle.w);
  // A leaf under the pointer lifts toward white.
  rgb = mix(rgb, vec3(1.0), 0.16 * vStyle.z);

  // The blend is premultiplied source-over: colour must be scaled by its alpha here, or a
  // fading cell would add its full colour and glow instead of fading.
  float alpha = vColor.a * coverage * qt_Opacity;
  fragColor = vec4(rgb * alpha, alpha);
}
