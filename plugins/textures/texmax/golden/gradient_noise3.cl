float gradientNoise3( float4 p, __global float *mtlData )
{
float res = 0.0f;
NoiseParams noiseParams;
NoiseParams_set(
&noiseParams,
1.000000f,1.000000f,2.000000f,1.000000f,1.000000f,
3,1,
1.000000f,1.000000f,1.000000f,
0,
0.500000f,0.000000f
);
float noiseIterations = 2.500000;
int noisePermOffset = 0;
int noiseGradOffset = 256;
float l,f = 1.0f;
for (l=noiseIterations; l>=1.0f; l-=1.0f, f*=2.0f) res+=(float) PerlinNoise_noise( &noiseParams, p*f, mtlData, noisePermOffset, noiseGradOffset )/f;
if (l>0.0f) res+=l*(float) PerlinNoise_noise( &noiseParams, p*f, mtlData, noisePermOffset, noiseGradOffset )/f;
float noiseLow = 0.200000;
float noiseHigh = 0.800000;
float noiseSmooth = 0.150000;
res=2.0f*sramp( (res+1.0f)/2.0f, noiseLow, noiseHigh, noiseSmooth)-1.0f;
return res;
}
