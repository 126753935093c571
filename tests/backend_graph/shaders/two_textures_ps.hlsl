// Red from the texture in slot t0, green from the one in slot t1.
Texture2D<float4> first : register(t0);
Texture2D<float4> second : register(t1);
SamplerState point_sampler : register(s0);

float4 main(float4 position : SV_POSITION, float4 colour : COLOR0, float2 texcoord : TEXCOORD0) : SV_Target0 {
  return float4(first.Sample(point_sampler, texcoord).r, second.Sample(point_sampler, texcoord).g, 0, 1);
}
