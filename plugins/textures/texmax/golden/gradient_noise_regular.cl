float gradientNoise5( float4 p, __global float *mtlData )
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
int noisePermOffset = 0;
int noiseGradOffset = 256;
res=(float) PerlinNoise_noise( &noiseParams, p, mtlData, noisePermOffset, noiseGradOffset );
float noiseLow = 0.000000;
float noiseHigh = 1.000000;
float noiseSmooth = 0.000000;
res=2.0f*sramp( (res+1.0f)/2.0f, noiseLow, noiseHigh, noiseSmooth)-1.0f;
return res;
}
