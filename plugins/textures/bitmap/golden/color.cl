// TexBitmap 66: BEGIN "color"
float4 hitTexUV = (float4)( 0.0f, 0.0f, 0.0f, 0.0f );
hitTexUV = uvwgen_hitUVW();
result = read_imagef( bitmapImage0, texLinearSampler, (float2)( hitTexUV.x, hitTexUV.y ) );
// TexBitmap 66: END "color"
