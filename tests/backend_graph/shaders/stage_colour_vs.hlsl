// Passes the quad through and hands the vertex stage's block 0 to the pixel stage.
cbuffer VertexBlock : register(b0) {
  float4 vertex_colour;
};

struct VertexIn {
  float4 position : POSITION;
  float2 texcoord : TEXCOORD0;
};

struct VertexOut {
  float4 position : SV_POSITION;
  float4 colour : COLOR0;
  float2 texcoord : TEXCOORD0;
};

VertexOut main(VertexIn input) {
  VertexOut output;
  output.position = input.position;
  output.colour = vertex_colour;
  output.texcoord = input.texcoord;
  return output;
}
