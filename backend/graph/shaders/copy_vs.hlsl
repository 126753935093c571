// Copy quad vertex program: clip position = the position transformed by the
// matrix rows of `mvp`; the texture coordinate passes through.
struct MVP {
  float4x4 mvp;
};

cbuffer mvp : register(b0) {
  MVP mvp;
};

struct VertexIn {
  float4 position : POSITION;
  float2 texcoord : TEXCOORD0;
};

struct VertexOut {
  float4 position : SV_POSITION;
  float2 texcoord : TEXCOORD0;
};

VertexOut main(VertexIn input) {
  VertexOut output;
  output.position = mul(input.position, mvp.mvp);
  output.texcoord = input.texcoord;
  return output;
}
