// Depth copy: the source's first channel becomes the fragment's depth; the
// colour target receives zeros.
Texture2D<float4> txDiffuse : register(t0);
SamplerState samLinear : register(s1);

struct PixelOut {
  float4 colour : SV_Target0;
  float depth : SV_Depth;
};

PixelOut main(float4 position : SV_POSITION, float2 texcoord : TEXCOORD0) {
  PixelOut output;
  output.colour = float4(0, 0, 0, 0);
  output.depth = txDiffuse.Sample(samLinear, texcoord).r;
  return output;
}
