// The colour of texture t0 at the interpolated texture coordinate.
Texture2D txDiffuse : register(t0);
SamplerState samLinear : register(s0);

struct PSInput {
  float4 position : SV_POSITION;
  float2 uv : TEXCOORD0;
};

float4 main(PSInput input) : SV_Target0 {
  return txDiffuse.Sample(samLinear, input.uv);
}
