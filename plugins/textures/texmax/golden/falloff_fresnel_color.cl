{
float4 dir = (float4)(0.0f, 0.0f, 0.0f, 0.0f);
dir = -rayState->rayViewDir;
float res=0.0f;
float fresnel_ior = 1.600000f;
if( dot(dir,rayState->rayHitNormal) < 0.0f ) { dir=-dir; }
int internal=false;
float4 refractDir=getRefractDir( -dir, rayState->rayHitNormal, fresnel_ior, &internal );
res = getFresnelCoeff(-dir, rayState->rayHitNormal, refractDir, fresnel_ior, fresnel_ior);
float4 resAColor;
float blend = res;
int doClamp = (1 || 1);
if (doClamp) blend=clamp(blend, 0.0f, 1.0f);
float4 color1_5 = (float4)(0.0f, 0.0f, 0.0f, 1.0f), color2_5 = (float4)(1.0f, 1.0f, 1.0f, 1.0f);
 {
color1_5 = sample_color();
}
 {
color2_5 = sample_color();
}
if( fabs(blend)<1e-6f ) {
	resAColor = color1_5; }
else if( fabs(blend-1.0f)<1e-6f ) {
	resAColor = color2_5; }
else {
	resAColor = color1_5*(1.0f-blend)+color2_5*blend; }
result = resAColor;
}
