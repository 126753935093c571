// Flat-colour vertex program of the overlay pass and of picking: the position
// times the clip matrix, which the CPU stores column by column and the
// program reads as rows, so the product from the left is M x (x, y, z, 1).
// The texture coordinate passes through as TEXCOORD2.
cbuffer MvpBuffer : register(b0) {
  row_major float4x4 _19_mvp;
};

struct VertexIn {
  float3 position : POSITION;
  float2 texcoord : TEXCOORD0;
};

struct VertexOut {
  float2 texcoord : TEXCOORD2;
  float4 position : SV_Position;
};

VertexOut main(VertexIn input) {
  VertexOut output;
  output.texcoord = input.texcoord;
  output.position = mul(float4(input.position, 1.0), _19_mvp);
  return output;
}
