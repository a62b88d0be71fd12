float getNoise6( NoiseParams *noiseParams, float4 uvw, __global float *mtlData )
{
float4 p = uvw * (1.0f / 1.000000f);
float levels=3.000000f;
float smWidth=0.0f;
float phase=0.000000;
int filter = 0;
if (levels<(1.0f-4.0f)) { return 0.502615f; }
else
{
float lev=levels;
if (lev<1.0f) lev=1.0f;
float res=0.0f;
		float sum=0.0f;
		float f=1.0f;
		float l;
		for (l=lev; l >= 1.0f; l-=1.0f, f*=2.0f) sum+=noise4(noiseParams, p*f,phase, mtlData, 0, 256)/f;
		if (l>0.0f) sum+=l*noise4( noiseParams, p*f, phase, mtlData, 0, 256)/f;
		res=0.5f*(sum+1.0f);
if (0.000000<1.000000)
	if (res<0.000000) res = 0.0f;
	else if (res>1.000000) res  = 1.0f;
	else res = (res-0.000000)/(1.000000-0.000000);
res = clamp(res, 0.0f, 1.0f);
return res;
}
}
