float getFunc3( float4 uvw, __global float *mtlData )
{
float f=0.0f;
f=uvw.y;
float noiseSize = 5.000000;
float noiseAmount = 0.500000;
float noisePhase = 0.250000;
f+=noiseAmount * gradientNoise3( (float4)(uvw.x*noiseSize+1.0f, uvw.y*noiseSize+1.0f, noisePhase, 0.0f), mtlData );
f=clamp(f, 0.0f, 1.0f);
return f;
}
