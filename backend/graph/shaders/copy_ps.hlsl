// Colour copy: the source texel at the interpolated coordinate, alpha included.
Texture2D<float4> txDiffuse : register(t0);
SamplerState samLinear : register(s1);

float4 main(float4 position : SV_POSITION, float2 texcoord : TEXCOORD0) : SV_Target0 {
  return txDiffuse.Sample(samLinear, texcoord);
}
