float4 getColor3( float f, float4 color1, float4 color2, float4 color3 )
{
	float4 c0 = (float4)(0.0f,0.0f,0.0f,0.0f);
	float4 c1 = (float4)(1.0f,1.0f,1.0f,1.0f);
	float middle = 0.400000f;
	if( f < middle )
	{
		f *= 1.0f / middle;
		c0 = color3;
		c1 = color2;
	}
	else if( f>middle)
	{
		f = (f-middle)/(1.0f-middle);
		c0 = color2;
		c1 = color1;
	}
	else
	{
		return color2;
	}
	float4 resColor;
	if( f < 1e-6f ) { resColor = c0;
 }
	else if( f > (1.0f-1e-6f) ) { resColor = c1;
 }
	else { resColor = c0*(1.0f-f) + c1*f; }
	return resColor;
}
