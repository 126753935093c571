// Vertex program of the "default" material shader: the clip matrix (stored
// column by column, read as rows) times the position; the texture coordinate
// passes through.
cbuffer Transform : register(b0) {
  row_major float4x4 clip_matrix;
};

struct VertexIn {
  float3 position : POSITION;
  float2 texcoord : TEXCOORD0;
};

struct VertexOut {
  float4 position : SV_Position;
  float2 texcoord : TEXCOORD0;
};

VertexOut main(VertexIn input) {
  VertexOut output;
  output.position = mul(float4(input.position, 1.0), clip_matrix);
  output.texcoord = input.texcoord;
  return output;
}
