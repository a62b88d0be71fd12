{
float4 dir = (float4)(0.0f, 0.0f, 0.0f, 0.0f);
dir = -rayState->rayViewDir;
float res=0.0f;
float fresnel_ior = 1.600000f;
if( dot(dir,rayState->rayHitNormal) < 0.0f ) { dir=-dir; }
int internal=false;
float4 refractDir=getRefractDir( -dir, rayState->rayHitNormal, fresnel_ior, &internal );
res = getFresnelCoeff(-dir, rayState->rayHitNormal, refractDir, fresnel_ior, fresnel_ior);
float4 bumpvec_5 = rayState->rayHitNormal;
float4 bumpvec1_5 = rayState->rayHitNormal;
float4 bumpvec2_5 = rayState->rayHitNormal;
{
bumpvec1_5 = sample_bumpVector();
}
{
bumpvec2_5 = sample_bumpVector();
}
float blend = res;
int doClamp = (1 || 1);
if (doClamp) blend=clamp(blend, 0.0f, 1.0f);
if( fabs(blend)<1e-6f ) {
	bumpvec_5 = bumpvec1_5; }
else if( fabs(blend-1.0f)<1e-6f ) {
	bumpvec_5 = bumpvec2_5; }
else {
	bumpvec_5 = bumpvec1_5*(1.0f-blend)+bumpvec2_5*blend; }
result = bumpvec_5;
}
