float getNoise5( NoiseParams *noiseParams, float4 uvw, __global float *mtlData )
{
float4 p = uvw * (1.0f / 2.000000f);
float levels=3.000000f;
float smWidth=0.0f;
float phase=0.500000;
int filter = 0;
if (levels<(1.0f-4.0f)) { return 0.108716f; }
else
{
float lev=levels;
if (lev<1.0f) lev=1.0f;
float res=0.0f;
		float sum=0.0f;
		float f=1.0f;
		float ml=3.000000;
		float l;
		for (l=lev; l>=1.0f; l-=1.0f, ml-=1.0f, f*=2.0f) sum+=fabs(noise4(noiseParams, p*f, phase, mtlData, 0, 256))/f;
		if (l>0.0f) sum+=l*fabs(noise4( noiseParams, p*f, phase, mtlData, 0, 256))/f;
		res=sum;
if (0.100000<0.900000)
	if (res<0.100000) res = 0.0f;
	else if (res>0.900000) res  = 1.0f;
	else res = (res-0.100000)/(0.900000-0.100000);
res = clamp(res, 0.0f, 1.0f);
return res;
}
}
