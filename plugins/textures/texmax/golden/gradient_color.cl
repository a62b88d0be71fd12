{
float4 hitTexUV = (float4)( 0.0f, 0.0f, 0.0f, 0.0f );
hitTexUV = uvw_hitUVW();
float f = getFunc3( hitTexUV, mtlData );
float4 color1_3 = (float4)(0.0f,0.0f,0.0f,0.0f);
float4 color2_3 = (float4)(0.0f,0.0f,0.0f,0.0f);
float4 color3_3 = (float4)(0.0f,0.0f,0.0f,0.0f);
{
color1_3 = sample_color();
}
{
}
{
}
result = getColor3( f, color1_3, color2_3, color3_3 );
}
