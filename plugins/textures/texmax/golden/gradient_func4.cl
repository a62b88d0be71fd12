float getFunc4( float4 uvw, __global float *mtlData )
{
float f=0.0f;
float u=uvw.x-0.5f;
float v=uvw.y-0.5f;
f=sqrt(u*u+v*v)*2.0f;
if (f>1.0f) f=1.0f;
return f;
}
