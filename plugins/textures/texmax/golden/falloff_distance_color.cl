{
float4 dir = (float4)(0.0f, 0.0f, 0.0f, 0.0f);
dir = (float4)(0.0f, 1.0f, 0.0f, 0.0f);
float res=0.0f;
float nearDist = 2.500000;
float farDist = 100.000000;
float4 camPos = (float4)( renderData->camPos[0], renderData->camPos[1], renderData->camPos[2], 0.0f );
res = length( rayState->rayHitPoint - camPos );
res=(res-farDist)/(nearDist-farDist);
float4 resAColor;
float blend = res;
int doClamp = (0 || 0);
if (doClamp) blend=clamp(blend, 0.0f, 1.0f);
float4 color1_6 = (float4)(0.0f, 0.0f, 0.0f, 1.0f), color2_6 = (float4)(1.0f, 1.0f, 1.0f, 1.0f);
 {
color2_6 = sample_color();
}
if( fabs(blend)<1e-6f ) {
	resAColor = color1_6; }
else if( fabs(blend-1.0f)<1e-6f ) {
	resAColor = color2_6; }
else {
	resAColor = color1_6*(1.0f-blend)+color2_6*blend; }
result = resAColor;
}
