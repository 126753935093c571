// Flat-colour pixel program of the overlay pass and of picking: one colour
// from the constant block, unchanged, so k/255 lands in an 8-bit target as k.
cbuffer colors : register(b0) {
  float4 _12_objectColor;
};

float4 main(float2 texcoord : TEXCOORD2) : SV_Target0 {
  return _12_objectColor;
}
