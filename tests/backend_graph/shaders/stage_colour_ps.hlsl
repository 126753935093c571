// The vertex stage's colour plus the pixel stage's own block 0.
cbuffer PixelBlock : register(b0) {
  float4 pixel_colour;
};

float4 main(float4 position : SV_POSITION, float4 colour : COLOR0, float2 texcoord : TEXCOORD0) : SV_Target0 {
  return colour + pixel_colour;
}
