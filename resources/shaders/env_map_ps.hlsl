// Environment pass pixel program: the cube map in the box's direction, opaque.
TextureCube environment : register(t0);
SamplerState environment_sampler : register(s0);

float4 main(float4 position : SV_Position, float3 direction : TEXCOORD0) : SV_Target0 {
  return float4(environment.Sample(environment_sampler, direction).rgb, 1.0);
}
