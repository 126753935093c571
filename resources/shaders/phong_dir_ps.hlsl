// Directional-light pass pixel program: Blinn-Phong light arriving along the
// light's direction everywhere, not weakened with distance. Alpha 0: the
// additive pass adds light, never coverage.
#include "phong_common.hlsli"

cbuffer DirLight : register(b0) {
  float3 light_position;
  float light_intensity;
  float3 light_direction;
  float reserved_0;
  float3 light_colour;
  float reserved_1;
  float reserved_2;
};

cbuffer View : register(b4) {
  float4 view_position;
};

float4 main(PixelIn input) : SV_Target0 {
  const float3 to_light = length(light_direction) > 0.0 ? normalize(-light_direction) : float3(0.0, 0.0, 1.0);
  const float3 lit = blinn_phong(input, to_light, eye_direction(input, view_position.xyz));
  return float4(light_colour * light_intensity * lit, 0.0);
}
