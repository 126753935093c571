// Point-light pass pixel program: Blinn-Phong light from the light's position
// in every direction, weakened with distance. Alpha 0: the additive pass adds
// light, never coverage.
#include "phong_common.hlsli"

cbuffer PointLight : register(b0) {
  float3 light_position;
  float light_intensity;
  float3 light_colour;
  float light_constant;
  float3 light_direction;
  float light_linear;
  float light_quadratic;
  float reserved_0;
  float reserved_1;
  float reserved_2;
};

cbuffer View : register(b2) {
  float4 view_position;
};

float4 main(PixelIn input) : SV_Target0 {
  const float3 offset = light_position - input.world_position;
  const float distance = length(offset);
  const float3 to_light = distance > 0.0 ? offset / distance : normalize(input.world_normal);
  const float weakening = attenuation(light_constant, light_linear, light_quadratic, distance);
  const float3 lit = blinn_phong(input, to_light, eye_direction(input, view_position.xyz));
  return float4(light_colour * light_intensity * weakening * lit, 0.0);
}
