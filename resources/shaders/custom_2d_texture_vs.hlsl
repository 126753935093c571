// The UI's vertices: screen-space positions through the UI projection, with
// their colour and texture coordinate.
cbuffer Projection : register(b0) {
  float4x4 projection;
};

struct VSInput {
  float2 position : POSITION;
  float4 colour : COLOR0;
  float2 uv : TEXCOORD0;
};

struct VSOutput {
  float4 position : SV_POSITION;
  float4 colour : COLOR0;
  float2 uv : TEXCOORD0;
};

VSOutput main(VSInput input) {
  VSOutput output;
  output.position = mul(projection, float4(input.position, 0.0, 1.0));
  output.colour = input.colour;
  output.uv = input.uv;
  return output;
}
