float4 hitTexUV = (float4)( 0.0f, 0.0f, 0.0f, 0.0f );
hitTexUV = uvw_hitUVW();
NoiseParams noiseParams;
NoiseParams_set(
&noiseParams,
1.000000f,1.000000f,2.000000f,1.000000f,1.000000f,
3,1,
1.000000f,1.000000f,1.000000f,
0,
0.500000f,0.000000f
);
float res = getNoise5( &noiseParams, hitTexUV, mtlData );
float4 resAColor = (float4)(res,res,res,1.0f);
float blend = res;
float4 color1_5 = (float4)(0.0f, 0.0f, 0.0f, 1.0f), color2_5 = (float4)(1.0f, 1.0f, 1.0f, 1.0f);
 {
color1_5 = sample_color();
}
if( fabs(blend)<1e-6f ) {
	resAColor = color1_5; }
else if( blend>(1.0f-1e-6f) ) {
	resAColor = color2_5; }
else {
	resAColor = color1_5*(1.0f-blend)+color2_5*blend; }
result = resAColor;
